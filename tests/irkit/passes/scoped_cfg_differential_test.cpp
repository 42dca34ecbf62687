// Scoped programs through the control-flow passes in pipeline order, each
// result run against the scoped original by the interpreter on random
// inputs, then lowered to SPIR-V and validated with its structured merges.

#include <gtest/gtest.h>

#include "irkit/interp/differential.h"
#include "irkit/passes/cfg_cleanup_pass.h"
#include "irkit/passes/cfg_pass_test.h"
#include "irkit/passes/convert_scoped_cfg_pass.h"
#include "irkit/passes/scoped_program_generator.h"
#include "irkit/passes/ssa_construction.h"
#include "irkit/spirv/spirv_test_utils.h"

using namespace irkit::ir;
namespace interp = irkit::test::interp;
using irkit::test::printIr;

namespace {

// A vertex shader with four u32 inputs, three outputs, temporaries and
// small constants; the body is scoped code of the entry function.
std::string scopedProgram(const std::string& body) {
  // The body follows the loads in the same function, so it can use the names declared here but
  // must not define them again, and it leaves out the closing FunctionEnd. %n is %a masked with 7,
  // which keeps it in 0 to 7 whatever the random input: 13 gives 5. Loops that count up to %n thus
  // end after a few iterations.
  return R"(
    %ep = EntryPoint void %main 2
    %in = DclInput u32x4 %ep 0 0
    %o0 = DclOutput u32 %ep 0 0
    %o1 = DclOutput u32 %ep 1 0
    %o2 = DclOutput f32 %ep 2 0
    %t0 = DclTmp u32 %ep
    %t1 = DclTmp u32 %ep
    %t2 = DclTmp u32 %ep
    %t3 = DclTmp u32 %ep
    %tf = DclTmp f32 %ep
    %c0 = Constant u32 0
    %c1 = Constant u32 1
    %c2 = Constant u32 2
    %c3 = Constant u32 3
    %c5 = Constant u32 5
    %c7 = Constant u32 7
    %c9 = Constant u32 9
    %f1 = Constant f32 1.0
    %f2 = Constant f32 2.0
    %main = Function void
    %a = InputLoad u32 %in %c0
    %b = InputLoad u32 %in %c1
    %n = IAnd u32 %a %c7
  )" + body + "FunctionEnd void\n";
}

// Shared by the reference check and the comparison, so that both cover the same number of inputs.
// The cost grows with each compared stage, since every comparison uses this many environments.
constexpr uint32_t Environments = 50;

// Every environment the comparison uses runs the reference to its end, so
// no comparison is vacuous.
void expectReferenceRuns(const Builder& reference, uint64_t seed) {
  // A failed assertion returns from this helper at the first environment that does not finish, and
  // its message carries the interpreter's text and the program.
  for (uint32_t i = 0; i < Environments; i++) {
    // This seed formula has to agree with the one behind compareOnRandomEnvironments, or other
    // inputs would be checked than the ones compared. Seed 7 gives 7000021 to 7000070. The large
    // factor keeps the ranges of neighbouring seeds apart, as only 50 values follow each start.
    interp::RunResult result = interp::run(reference, interp::makeRandomEnvironment(reference, seed * 1000003u + i));
    ASSERT_EQ(interp::Status::Ok, result.status) << result.message << "\n" << printIr(reference);
  }
}

// The candidate is measured against the scoped original and not against the stage before it, so a
// result broken by one pass tends to be reported again for the later ones. The first stage named
// in the output is the one to look at.
void expectSameResults(const Builder& reference, const Builder& candidate, uint64_t seed, const char* stage) {
  interp::DifferentialOptions options;
  options.environments = Environments;
  options.seed = seed;
  // An expectation rather than an assertion: the remaining stages still run and report.
  EXPECT_EQ("", interp::compareOnRandomEnvironments(reference, candidate, options)) << "after " << stage;
}

void expectBlockForm(const Builder& builder, const char* stage) {
  // Comparing with an empty list makes GoogleTest print the collected errors themselves, not just
  // that there were some.
  EXPECT_EQ(std::vector<std::string> { }, irkit::test::collectBlockFormErrors(builder))
    << "after " << stage << "\n" << printIr(builder);
}

// Runs the passes in the pipeline's order and compares after each of them.
void checkPipeline(const std::string& text, uint64_t seed) {
  irkit::test::IrProgram program = irkit::test::parseIr(text);
  // Must be a copy taken before the first pass. The passes change program.builder through the
  // reference below, so a reference here would compare the result with itself.
  const Builder reference = program.builder;
  Builder& builder = program.builder;
  // Done once up front, since the reference stays the same for the whole run.
  expectReferenceRuns(reference, seed);

  // The later passes work on block form, so nothing after a refused conversion would be worth
  // checking.
  ASSERT_TRUE(ConvertScopedCfgPass::runPass(builder));
  // The form is checked before the results, here and after the other passes, so malformed blocks
  // are reported ahead of the differences they may cause.
  expectBlockForm(builder, "ConvertScopedCfgPass");
  expectSameResults(reference, builder, seed, "ConvertScopedCfgPass");

  uint32_t runs = 0;
  // Repeats until a run reports no change. The checks sit in the loop body, so they follow each
  // run that did report one.
  while (CfgCleanupPass::runPass(builder)) {
    // Turns a cleanup that keeps reporting changes into a failure instead of a hang: 63 changing
    // runs pass, the 64th fails.
    ASSERT_LT(++runs, 64u) << printIr(builder);
    expectBlockForm(builder, "CfgCleanupPass");
    expectSameResults(reference, builder, seed, "CfgCleanupPass");
  }

  // Replaces the temporaries' loads and stores by values and phis. In FloatTemporaryInIfElse the
  // two arms store 1.0 and 2.0, and the load after them has to yield the one whose arm ran;
  // TemporaryReadBeforeAnyWrite covers paths on which nothing was stored.
  SsaConstruction::runPass(builder);
  expectBlockForm(builder, "SsaConstruction");
  expectSameResults(reference, builder, seed, "SsaConstruction");

  // The optimisation loop: arms that only stored temporaries are empty now
  // and their phis meet the branch rules.
  runs = 0;
  // Alternates the two passes because each can make work for the other: a removed branch can leave
  // a phi trivial, and a removed phi can leave a branch foldable.
  while (true) {
    // Kept in a variable so that the phi pass runs in the same round whatever the cleanup reports.
    // The checks follow in either case, which also covers a run that changes the program but
    // reports no change.
    bool cleaned = CfgCleanupPass::runPass(builder);
    expectBlockForm(builder, "CfgCleanupPass after SSA");
    expectSameResults(reference, builder, seed, "CfgCleanupPass after SSA");

    bool trivial = SsaConstruction::runTrivialPhiPass(builder);
    expectBlockForm(builder, "trivial phis");
    expectSameResults(reference, builder, seed, "trivial phis");

    // Leaves only after a round in which neither pass changed anything; one change is reason
    // enough for another round of both.
    if (!cleaned && !trivial)
      break;
    // Counts just the rounds with a change, under the same limit as the first cleanup loop.
    ASSERT_LT(++runs, 64u) << printIr(builder);
  }

  // Runs once after the loop has settled. No cleanup or trivial-phi run follows, so the phis it
  // places are still there for the lowering.
  SsaConstruction::runLoopExitPhiPass(builder);
  expectBlockForm(builder, "loop-exit phis");
  expectSameResults(reference, builder, seed, "loop-exit phis");

  irkit::test::Lowering lowering = irkit::test::lowerProgram(builder);
  // The words are worth validating only if the lowering succeeded, hence the assertion before the
  // validator runs.
  ASSERT_TRUE(lowering.succeeded) << testing::PrintToString(lowering.errors) << "\n" << printIr(builder);
  // This checks that the module is valid, not what it computes: the last comparison of results is
  // the one after the loop-exit phis.
  EXPECT_TRUE(irkit::test::passesSpirvVal(lowering.words)) << printIr(builder);
}

struct ScopedCase {
  const char* name;
  // Scoped ops without the enclosing function. An opening op names its end op ahead of its
  // definition, and the end names the opening op. Each loop needs an exit that is reached for
  // every input, because the reference has to finish. A loop with a continue must step its counter
  // before it: LoopWithContinue stores %i2 first, and with %n = 5 it skips 1, 3 and 5, adds 2 and
  // 4, and breaks at 6 with a sum of 6.
  const char* body;

  friend void PrintTo(const ScopedCase& c, std::ostream* os) { *os << c.name; }
};

class IrkitScopedCfgDifferential : public testing::TestWithParam<ScopedCase> { };

TEST_P(IrkitScopedCfgDifferential, SameResultsAfterEveryPass) {
  // One fixed seed for the hand-written programs, so a failure repeats with the same inputs.
  checkPipeline(scopedProgram(GetParam().body), 7);
}

// The switch cases depend on how control enters and leaves. In SwitchFallThroughAndDefault
// selector 0 adds 1 and falls into case 1, giving 3; selector 1 gives 2; 2 and 3 take the default,
// 9. In SwitchWithoutDefaultAndRepeatedCase selectors 0 and 1 match nothing and keep 5. In
// SwitchInsideLoop case 0 continues the loop from inside the switch and the default may break it:
// with %n = 5, cases at 1 and 5 add up to 6 before the break at 6.
const ScopedCase ScopedCases[] = {
  { .name = "NestedIfElse", .body = R"(
      %a1 = IAnd u32 %a %c1
      %ca = INe bool %a1 %c0
      %if = ScopedIf void %endif %ca
      %b1 = IAnd u32 %b %c1
      %cb = INe bool %b1 %c0
      %inner = ScopedIf void %innerEnd %cb
      TmpStore void %t0 %c1
      %innerElse = ScopedElse void %inner
      TmpStore void %t0 %c2
      %innerEnd = ScopedEndIf void %inner
      %else = ScopedElse void %if
      TmpStore void %t0 %c3
      %endif = ScopedEndIf void %if
      %v = TmpLoad u32 %t0
      OutputStore void %o0 null %v
    )" },

  { .name = "LoopWithBreak", .body = R"(
      TmpStore void %t0 %c0
      TmpStore void %t1 %c0
      %loop = ScopedLoop void %end
      %i = TmpLoad u32 %t1
      %done = UGe bool %i %n
      %if = ScopedIf void %endif %done
      %break = ScopedLoopBreak void %loop
      %endif = ScopedEndIf void %if
      %s = TmpLoad u32 %t0
      %s2 = IAdd u32 %s %i
      TmpStore void %t0 %s2
      %i2 = IAdd u32 %i %c1
      TmpStore void %t1 %i2
      %end = ScopedEndLoop void %loop
      %r0 = TmpLoad u32 %t0
      %r1 = TmpLoad u32 %t1
      OutputStore void %o0 null %r0
      OutputStore void %o1 null %r1
    )" },

  { .name = "LoopWithContinue", .body = R"(
      TmpStore void %t0 %c0
      TmpStore void %t1 %c0
      %loop = ScopedLoop void %end
      %i = TmpLoad u32 %t1
      %i2 = IAdd u32 %i %c1
      TmpStore void %t1 %i2
      %done = UGt bool %i2 %n
      %if = ScopedIf void %endif %done
      %break = ScopedLoopBreak void %loop
      %endif = ScopedEndIf void %if
      %odd = IAnd u32 %i2 %c1
      %isOdd = INe bool %odd %c0
      %skip = ScopedIf void %skipEnd %isOdd
      %continue = ScopedLoopContinue void %loop
      %skipEnd = ScopedEndIf void %skip
      %s = TmpLoad u32 %t0
      %s2 = IAdd u32 %s %i2
      TmpStore void %t0 %s2
      %end = ScopedEndLoop void %loop
      %r0 = TmpLoad u32 %t0
      OutputStore void %o0 null %r0
    )" },

  { .name = "NestedLoops", .body = R"(
      TmpStore void %t0 %c0
      TmpStore void %t1 %c0
      %outer = ScopedLoop void %outerEnd
      %i = TmpLoad u32 %t1
      %done = UGe bool %i %n
      %if = ScopedIf void %endif %done
      %break = ScopedLoopBreak void %outer
      %endif = ScopedEndIf void %if
      %i2 = IAdd u32 %i %c1
      TmpStore void %t1 %i2
      TmpStore void %t2 %c0
      %inner = ScopedLoop void %innerEnd
      %j = TmpLoad u32 %t2
      %innerDone = UGe bool %j %i
      %if2 = ScopedIf void %endif2 %innerDone
      %break2 = ScopedLoopBreak void %inner
      %endif2 = ScopedEndIf void %if2
      %j2 = IAdd u32 %j %c1
      TmpStore void %t2 %j2
      %s = TmpLoad u32 %t0
      %s2 = IAdd u32 %s %j
      TmpStore void %t0 %s2
      %innerEnd = ScopedEndLoop void %inner
      %odd = IAnd u32 %i %c1
      %isOdd = INe bool %odd %c0
      %if3 = ScopedIf void %endif3 %isOdd
      %continue = ScopedLoopContinue void %outer
      %endif3 = ScopedEndIf void %if3
      %s3 = TmpLoad u32 %t0
      %s4 = IAdd u32 %s3 %c1
      TmpStore void %t0 %s4
      %outerEnd = ScopedEndLoop void %outer
      %r0 = TmpLoad u32 %t0
      OutputStore void %o0 null %r0
    )" },

  { .name = "SwitchFallThroughAndDefault", .body = R"(
      TmpStore void %t0 %c0
      %sel = IAnd u32 %a %c3
      %switch = ScopedSwitch void %end %sel
      %case0 = ScopedSwitchCase void %switch 0
      %x = TmpLoad u32 %t0
      %x2 = IAdd u32 %x %c1
      TmpStore void %t0 %x2
      %case1 = ScopedSwitchCase void %switch 1
      %y = TmpLoad u32 %t0
      %y2 = IAdd u32 %y %c2
      TmpStore void %t0 %y2
      %break = ScopedSwitchBreak void %switch
      %default = ScopedSwitchDefault void %switch
      TmpStore void %t0 %c9
      %end = ScopedEndSwitch void %switch
      %r0 = TmpLoad u32 %t0
      OutputStore void %o0 null %r0
    )" },

  { .name = "SwitchWithoutDefaultAndRepeatedCase", .body = R"(
      TmpStore void %t0 %c5
      %sel = IAnd u32 %a %c3
      %switch = ScopedSwitch void %end %sel
      %case2 = ScopedSwitchCase void %switch 2
      TmpStore void %t0 %c1
      %break = ScopedSwitchBreak void %switch
      %again = ScopedSwitchCase void %switch 2
      TmpStore void %t0 %c2
      %case3 = ScopedSwitchCase void %switch 3
      %break3 = ScopedSwitchBreak void %switch
      %end = ScopedEndSwitch void %switch
      %r0 = TmpLoad u32 %t0
      OutputStore void %o0 null %r0
    )" },

  { .name = "EarlyReturn", .body = R"(
      %a1 = IAnd u32 %a %c1
      %ca = INe bool %a1 %c0
      %if = ScopedIf void %endif %ca
      OutputStore void %o0 null %c5
      Return void
      %endif = ScopedEndIf void %if
      OutputStore void %o0 null %c7
    )" },

  { .name = "ReturnInsideLoop", .body = R"(
      TmpStore void %t1 %c0
      %loop = ScopedLoop void %end
      %i = TmpLoad u32 %t1
      OutputStore void %o1 null %i
      %hit = IEq bool %i %n
      %if = ScopedIf void %endif %hit
      OutputStore void %o0 null %i
      Return void
      %endif = ScopedEndIf void %if
      %i2 = IAdd u32 %i %c1
      TmpStore void %t1 %i2
      %done = UGt bool %i2 %c9
      %if2 = ScopedIf void %endif2 %done
      %break = ScopedLoopBreak void %loop
      %endif2 = ScopedEndIf void %if2
      %end = ScopedEndLoop void %loop
      OutputStore void %o0 null %c9
    )" },

  { .name = "TemporaryReadBeforeAnyWrite", .body = R"(
      %a1 = IAnd u32 %a %c1
      %ca = INe bool %a1 %c0
      %if = ScopedIf void %endif %ca
      TmpStore void %t0 %c5
      %endif = ScopedEndIf void %if
      %v = TmpLoad u32 %t0
      %w = TmpLoad u32 %t3
      OutputStore void %o0 null %v
      OutputStore void %o1 null %w
    )" },

  { .name = "FloatTemporaryInIfElse", .body = R"(
      %ca = ULt bool %a %b
      %if = ScopedIf void %endif %ca
      TmpStore void %tf %f1
      %else = ScopedElse void %if
      TmpStore void %tf %f2
      %endif = ScopedEndIf void %if
      %v = TmpLoad f32 %tf
      OutputStore void %o2 null %v
    )" },

  { .name = "SwitchInsideLoop", .body = R"(
      TmpStore void %t0 %c0
      TmpStore void %t1 %c0
      %loop = ScopedLoop void %end
      %i = TmpLoad u32 %t1
      %i2 = IAdd u32 %i %c1
      TmpStore void %t1 %i2
      %sel = IAnd u32 %i %c3
      %switch = ScopedSwitch void %switchEnd %sel
      %case0 = ScopedSwitchCase void %switch 0
      %continue = ScopedLoopContinue void %loop
      %case1 = ScopedSwitchCase void %switch 1
      %s = TmpLoad u32 %t0
      %s2 = IAdd u32 %s %i
      TmpStore void %t0 %s2
      %switchBreak = ScopedSwitchBreak void %switch
      %default = ScopedSwitchDefault void %switch
      %done = UGe bool %i %n
      %if = ScopedIf void %endif %done
      %break = ScopedLoopBreak void %loop
      %endif = ScopedEndIf void %if
      %switchEnd = ScopedEndSwitch void %switch
      %guard = UGt bool %i %c9
      %if2 = ScopedIf void %endif2 %guard
      %break2 = ScopedLoopBreak void %loop
      %endif2 = ScopedEndIf void %if2
      %end = ScopedEndLoop void %loop
      %r0 = TmpLoad u32 %t0
      OutputStore void %o0 null %r0
    )" },

  // A value made in the loop and used after it leaves through a phi.
  { .name = "LoopValueUsedAfterLoop", .body = R"(
      TmpStore void %t1 %c0
      TmpStore void %t0 %c0
      %loop = ScopedLoop void %end
      %i = TmpLoad u32 %t1
      %v = IMul u32 %i %c3
      TmpStore void %t0 %v
      %done = UGe bool %i %n
      %if = ScopedIf void %endif %done
      %break = ScopedLoopBreak void %loop
      %endif = ScopedEndIf void %if
      %i2 = IAdd u32 %i %c1
      TmpStore void %t1 %i2
      %end = ScopedEndLoop void %loop
      %r0 = TmpLoad u32 %t0
      %r1 = IAdd u32 %r0 %r0
      OutputStore void %o0 null %r0
      OutputStore void %o1 null %r1
    )" },
};

INSTANTIATE_TEST_SUITE_P(Programs, IrkitScopedCfgDifferential, testing::ValuesIn(ScopedCases),
  [] (const testing::TestParamInfo<ScopedCase>& info) { return std::string(info.param.name); });

}

namespace {

// The parameter is a seed, not a program; the program text is generated when the test runs.
class IrkitScopedCfgGenerated : public testing::TestWithParam<uint64_t> { };

TEST_P(IrkitScopedCfgGenerated, SameResultsAfterEveryPass) {
  irkit::test::ScopedProgramGenerator generator(GetParam());
  // The same seed picks the program and its inputs, so the number alone is enough to reproduce a
  // failure.
  checkPipeline(scopedProgram(generator.generate()), GetParam());
}

// The end of the range is exclusive, so the seeds are 1 to 30. With no name function GoogleTest
// numbers the tests from 0, which puts seed 7 under the suffix /6. The explicit uint64_t is needed
// because the generator's type has to match the fixture's parameter.
INSTANTIATE_TEST_SUITE_P(Seeds, IrkitScopedCfgGenerated, testing::Range<uint64_t>(1, 31));

}
