// Programs whose functions share temporaries, taken through the function
// passes in pipeline order and run against the original by the
// interpreter on random inputs, then lowered to SPIR-V and validated.

#include <set>

#include <gtest/gtest.h>

#include "irkit/interp/differential.h"
#include "irkit/ir/validator.h"
#include "irkit/passes/consume_as_lowering.h"
#include "irkit/passes/function_cleanup/function_cleanup_pass.h"
#include "irkit/passes/pass_test.h"
#include "irkit/passes/remove_unused_pass.h"
#include "irkit/passes/ssa_construction.h"
#include "irkit/spirv/spirv_test_utils.h"

using namespace irkit::ir;
namespace interp = irkit::test::interp;
using irkit::test::IrProgram;
using irkit::test::parseIr;
using irkit::test::printIr;

namespace {

// One program of the suite. The functions text holds the callees and %main, and it can name the
// declarations that program() puts in front of it.
struct DifferentialCase {
  const char* name;
  const char* functions;

  // GoogleTest finds this overload by argument lookup and uses it to show the parameter in failure
  // messages; without it the struct would be printed as raw bytes.
  friend void PrintTo(const DifferentialCase& c, std::ostream* os) { *os << c.name; }
};

// A vertex shader with a u32x4 input, two outputs and four temporaries of
// different types; %main, the entry, is written by each case.
std::string program(const DifferentialCase& c) {
  // The declarations come first and the case's functions are appended, so a case refers to inputs,
  // temporaries and constants by these names. EntryPoint names %main before it is defined, so each
  // case has to define a function of that name. A case that needs no parameter leaves %pu and %pf
  // unused.
  return std::string(R"(
    %ep = EntryPoint void %main 2
    %in = DclInput u32x4 %ep 0 0
    %ou = DclOutput u32 %ep 0 0
    %of = DclOutput f32 %ep 1 0
    %tu = DclTmp u32 %ep
    %ti = DclTmp i32 %ep
    %tf = DclTmp f32 %ep
    %tv = DclTmp u32x2 %ep
    %c0 = Constant u32 0
    %c1 = Constant u32 1
    %c2 = Constant u32 2
    %c3 = Constant u32 3
    %c7 = Constant u32 7
    %i5 = Constant i32 5
    %f1 = Constant f32 1.0
    %f2 = Constant f32 2.0
    %f3 = Constant f32 0.5
    %v0 = Constant u32x2 3 4
    %pair = Constant {f32,u32} 1.5 9
    %pu = DclParam u32
    %pf = DclParam f32
  )") + c.functions;
}

// The temporaries that more than one function, or code outside any, reads
// or writes.
std::set<SsaDef> sharedTemporaries(const Builder& builder) {
  // Maps each temporary to the functions that access it. A null def in the set stands for code
  // outside any function.
  std::map<SsaDef, std::set<SsaDef>> users;
  SsaDef function;
  for (const Op& op : builder.getCode()) {
    // Ops are visited in code order, so the last Function seen encloses the current op until its
    // FunctionEnd resets the def to null.
    if (op.getOpCode() == OpCode::Function)
      function = op.getDef();
    else if (op.getOpCode() == OpCode::FunctionEnd)
      function = SsaDef();
    else if (op.getOpCode() == OpCode::TmpLoad || op.getOpCode() == OpCode::TmpStore)
      users[op.getOperandDef(0)].insert(function);
  }
  std::set<SsaDef> shared;
  for (const auto& [tmp, functions] : users) {
    // One access outside a function is enough to count as shared. In PassThroughChain the set of
    // %tu is {%g, %main}, so it is shared although %f between them never touches it.
    if (functions.size() > 1 || functions.contains(SsaDef()))
      shared.insert(tmp);
  }
  return shared;
}

// Accesses of shared temporaries left in functions other than the entry.
std::string sharedAccessesOutsideEntries(const Builder& builder, const std::set<SsaDef>& shared) {
  // The result is text rather than a flag, so a failed comparison with the empty string lists each
  // offending access and its function.
  std::stringstream found;
  SsaDef function;
  bool isEntry = false;
  for (const Op& op : builder.getCode()) {
    if (op.getOpCode() == OpCode::Function) {
      function = op.getDef();
      isEntry = false;
      // A function is an entry if an EntryPoint is among its users. All users have to be looked
      // at, because calls and ParamLoads refer to a function as well. The flag is cleared at each
      // Function op, so an entry does not excuse the functions after it.
      for (SsaDef use : builder.getUses(function))
        isEntry |= builder.getOp(use).getOpCode() == OpCode::EntryPoint;
    } else if ((op.getOpCode() == OpCode::TmpLoad || op.getOpCode() == OpCode::TmpStore) && !isEntry
            && shared.contains(op.getOperandDef(0))) {
      // The entry may go on using the shared temporaries, so its accesses are not reported.
      found << op.getDef() << " in " << function << "; ";
    }
  }
  return found.str();
}

class IrkitFunctionCleanupDifferential : public testing::TestWithParam<DifferentialCase> { };

// The checks follow the order of the passes, and each stage works on the output of the one before.
// The results are compared twice, after type resolution and after the cleanup, which narrows down
// the pass that changed them.
TEST_P(IrkitFunctionCleanupDifferential, KeepsResultsThroughThePipeline) {
  IrProgram reference = parseIr(program(GetParam()));
  // Everything later is measured against this program, so a malformed case ends the test here
  // instead of showing up as a difference caused by a pass.
  ASSERT_TRUE(Validator(reference.builder).collectBlockFormErrors().empty());
  // The unmodified program has to run to the end for seeds 1 to 20. A case that the interpreter
  // cannot execute would make the later comparisons meaningless.
  for (uint64_t seed = 1; seed <= 20; seed++) {
    interp::RunResult result = interp::run(reference.builder, interp::makeRandomEnvironment(reference.builder, seed));
    ASSERT_EQ(interp::Status::Ok, result.status) << result.message;
  }

  // The passes rewrite the builder in place, so they get a copy and the reference stays as parsed.
  Builder candidate = reference.builder;
  // Collected before the first pass, while the callees still name the original temporaries.
  // Private copies made by the pass have other defs and are not in this set, so accesses to them
  // are not reported below.
  std::set<SsaDef> shared = sharedTemporaries(candidate);
  // With no shared temporary the check after type resolution would hold trivially, so such a case
  // is rejected.
  ASSERT_FALSE(shared.empty());

  // The return value tells success, not change. After a refusal there is no converted program to
  // check, hence the assertion.
  ASSERT_TRUE(FunctionCleanupPass::runTypeResolvePass(candidate));
  EXPECT_EQ("", sharedAccessesOutsideEntries(candidate, shared)) << printIr(candidate);
  // Compared before any other pass runs, so a difference found here comes from type resolution
  // alone.
  EXPECT_EQ("", irkit::test::compareOnRandomInputs(reference.builder, candidate));

  // From here on the program is transformed several times without a comparison, up to the
  // validator and interpreter checks below.
  SsaConstruction::runPass(candidate);
  // The parameter pass returns true as long as it changed something, and one change can enable
  // another in the next run. The loop ends at the first run without a change. The body sees run
  // values 0 to 7 for the first eight changing runs, and a ninth one fails, so a pass that never
  // settles cannot hang the test.
  for (uint32_t run = 0; FunctionCleanupPass::runParameterPass(candidate); run++)
    ASSERT_LT(run, 8u);
  RemoveUnusedPass::runPass(candidate);

  // Block form is checked before the program is interpreted, and the printed program is attached
  // to the failure.
  EXPECT_TRUE(Validator(candidate).collectBlockFormErrors().empty()) << printIr(candidate);
  EXPECT_EQ("", irkit::test::compareOnRandomInputs(reference.builder, candidate));

  // This changes the candidate after the last interpreter comparison, so its effect is judged only
  // by lowering to SPIR-V and validating the words.
  ConsumeAsLowering::runLowerPass(candidate);
  irkit::test::Lowering lowering = irkit::test::lowerProgram(candidate);
  // The words are only worth validating if lowering succeeded, so a failure stops here.
  ASSERT_TRUE(lowering.succeeded) << printIr(candidate);
  EXPECT_TRUE(irkit::test::passesSpirvVal(lowering.words)) << printIr(candidate);
}

// Each case writes an input-dependent value into a temporary in %main, lets callees change it and
// stores the result to an output, since only outputs make a lost or misplaced update visible. In
// SiblingsAndAnIgnoredResult an input of 1 becomes 4 in %f, 8 in %g and 11 in the second %f; a
// skipped or reordered call gives another number. In StructReturnGainsAMember an input of 4
// becomes 7, and adding the old member 9 gives 16, so mixed-up members show as well.
const DifferentialCase Cases[] = {
  // The E/F example with an input-dependent value.
  { "VoidCalleeOneTemporary", R"(
      %f = Function void
      %fl = Label void 0
      %v = TmpLoad f32 %tf
      %w = FMul f32 %v %f2
      TmpStore void %tf %w
      Return void
      FunctionEnd void
      %main = Function void
      %entry = Label void 0
      %a = InputLoad u32 %in %c0
      %af = ConvertItoF f32 %a
      TmpStore void %tf %af
      FunctionCall void %f
      %r = TmpLoad f32 %tf
      OutputStore void %of null %r
      Return void
      FunctionEnd void
    )" },

  // Two temporaries, one read as f32: a struct return of two members; the
  // callee also keeps an old parameter.
  { "TwoTemporariesAndAParameter", R"(
      %f = Function void %pu
      %fl = Label void 0
      %p = ParamLoad u32 %f %pu
      %u = TmpLoad u32 %tu
      %s = IAdd u32 %u %p
      TmpStore void %tu %s
      %x = TmpLoad u32 %tv
      %xf = ConsumeAs f32 %x
      %y = FAdd f32 %xf %f1
      %yc = ConsumeAs u32 %y
      TmpStore void %tv %yc
      Return void
      FunctionEnd void
      %main = Function void
      %entry = Label void 0
      %a = InputLoad u32 %in %c0
      %b = InputLoad u32 %in %c1
      TmpStore void %tu %a
      %bf = ConvertItoF f32 %b
      %bc = ConsumeAs u32 %bf
      TmpStore void %tv %bc
      FunctionCall void %f %b
      %r = TmpLoad u32 %tu
      OutputStore void %ou null %r
      %q = TmpLoad u32 %tv
      %qf = ConsumeAs f32 %q
      OutputStore void %of null %qf
      Return void
      FunctionEnd void
    )" },

  // A function returning f32 that also changes a signed temporary.
  { "ValueReturnAndTemporary", R"(
      %f = Function f32 %pf
      %fl = Label void 0
      %p = ParamLoad f32 %f %pf
      %i = TmpLoad i32 %ti
      %j = IAdd i32 %i %i5
      TmpStore void %ti %j
      %h = FMul f32 %p %f3
      Return f32 %h
      FunctionEnd void
      %main = Function void
      %entry = Label void 0
      %a = InputLoad u32 %in %c0
      %ai = ConsumeAs i32 %a
      TmpStore void %ti %ai
      %af = ConvertItoF f32 %a
      %r = FunctionCall f32 %f %af
      OutputStore void %of null %r
      %k = TmpLoad i32 %ti
      %ku = ConsumeAs u32 %k
      OutputStore void %ou null %ku
      Return void
      FunctionEnd void
    )" },

  // A struct-returning function gains a third member.
  { "StructReturnGainsAMember", R"(
      %f = Function {f32,u32}
      %fl = Label void 0
      %u = TmpLoad u32 %tu
      %s = IAdd u32 %u %c3
      TmpStore void %tu %s
      Return {f32,u32} %pair
      FunctionEnd void
      %main = Function void
      %entry = Label void 0
      %a = InputLoad u32 %in %c2
      TmpStore void %tu %a
      %r = FunctionCall {f32,u32} %f
      %r0 = CompositeExtract f32 %r %c0
      %r1 = CompositeExtract u32 %r %c1
      %mu = TmpLoad u32 %tu
      %sum = IAdd u32 %mu %r1
      OutputStore void %ou null %sum
      OutputStore void %of null %r0
      Return void
      FunctionEnd void
    )" },

  // entry -> F -> G where only the entry and G touch the temporary.
  { "PassThroughChain", R"(
      %g = Function void
      %gl = Label void 0
      %u = TmpLoad u32 %tu
      %s = IMul u32 %u %c3
      TmpStore void %tu %s
      Return void
      FunctionEnd void
      %f = Function u32 %pu
      %fl = Label void 0
      %p = ParamLoad u32 %f %pu
      FunctionCall void %g
      %q = IAdd u32 %p %c1
      Return u32 %q
      FunctionEnd void
      %main = Function void
      %entry = Label void 0
      %a = InputLoad u32 %in %c0
      %b = InputLoad u32 %in %c1
      TmpStore void %tu %a
      %r = FunctionCall u32 %f %b
      %mu = TmpLoad u32 %tu
      %sum = IAdd u32 %mu %r
      OutputStore void %ou null %sum
      Return void
      FunctionEnd void
    )" },

  // A call inside a counted loop of the entry.
  { "CallInALoop", R"(
      %f = Function void
      %fl = Label void 0
      %u = TmpLoad u32 %tu
      %s = IAdd u32 %u %u
      %t = IAdd u32 %s %c1
      TmpStore void %tu %t
      Return void
      FunctionEnd void
      %main = Function void
      %entry = Label void 0
      %a = InputLoad u32 %in %c0
      TmpStore void %tu %a
      TmpStore void %ti %i5
      Branch void %header
      %header = Label void %merge %continue 2
      Branch void %body
      %body = Label void %inner 1
      FunctionCall void %f
      %i = TmpLoad i32 %ti
      %n = ISub i32 %i %i5
      TmpStore void %ti %n
      %one = ConsumeAs i32 %c1
      %done = SLt bool %n %one
      BranchConditional void %done %exit %inner
      %exit = Label void 0
      Branch void %merge
      %inner = Label void 0
      Branch void %continue
      %continue = Label void 0
      Branch void %header
      %merge = Label void 0
      %r = TmpLoad u32 %tu
      OutputStore void %ou null %r
      Return void
      FunctionEnd void
    )" },

  // A call in one arm of a branch; the callee returns early on one path.
  { "CallInABranchWithEarlyReturns", R"(
      %f = Function f32
      %fl = Label void %fm 1
      %u = TmpLoad u32 %tu
      %odd = IAnd u32 %u %c1
      %isOdd = INe bool %odd %c0
      BranchConditional void %isOdd %early %fm
      %early = Label void 0
      %d = IAdd u32 %u %c7
      TmpStore void %tu %d
      Return f32 %f1
      %fm = Label void 0
      %e = IMul u32 %u %c2
      TmpStore void %tu %e
      Return f32 %f2
      FunctionEnd void
      %main = Function void
      %entry = Label void %merge 1
      %a = InputLoad u32 %in %c0
      %b = InputLoad u32 %in %c1
      TmpStore void %tu %a
      TmpStore void %tf %f3
      %big = ULt bool %c3 %b
      BranchConditional void %big %then %merge
      %then = Label void 0
      %r = FunctionCall f32 %f
      TmpStore void %tf %r
      Branch void %merge
      %merge = Label void 0
      %x = TmpLoad u32 %tu
      %y = TmpLoad f32 %tf
      OutputStore void %ou null %x
      OutputStore void %of null %y
      Return void
      FunctionEnd void
    )" },

  // Nested calls: F calls G twice, G calls H; different temporaries at each
  // level, and the vector temporary crosses as u32x2.
  { "NestedCalls", R"(
      %h = Function void
      %hl = Label void 0
      %v = TmpLoad u32x2 %tv
      %w = IAdd u32x2 %v %v0
      TmpStore void %tv %w
      Return void
      FunctionEnd void
      %g = Function void
      %gl = Label void 0
      %u = TmpLoad u32 %tu
      %s = IAdd u32 %u %c7
      TmpStore void %tu %s
      FunctionCall void %h
      Return void
      FunctionEnd void
      %f = Function void
      %fl = Label void 0
      FunctionCall void %g
      %x = TmpLoad f32 %tf
      %y = FAdd f32 %x %f2
      TmpStore void %tf %y
      FunctionCall void %g
      Return void
      FunctionEnd void
      %main = Function void
      %entry = Label void 0
      %a = InputLoad u32 %in %c0
      %b = InputLoad u32 %in %c1
      TmpStore void %tu %a
      %bf = ConvertItoF f32 %b
      TmpStore void %tf %bf
      %vv = CompositeConstruct u32x2 %a %b
      TmpStore void %tv %vv
      FunctionCall void %f
      %ru = TmpLoad u32 %tu
      %rv = TmpLoad u32x2 %tv
      %rv1 = CompositeExtract u32 %rv %c1
      %sum = IAdd u32 %ru %rv1
      OutputStore void %ou null %sum
      %rf = TmpLoad f32 %tf
      OutputStore void %of null %rf
      Return void
      FunctionEnd void
    )" },

  // A u32 temporary read and written as f32 bits inside the callee.
  { "ReinterpretedTemporary", R"(
      %f = Function void
      %fl = Label void 0
      %u = TmpLoad u32 %tu
      %x = ConsumeAs f32 %u
      %y = FMul f32 %x %f3
      %yu = ConsumeAs u32 %y
      TmpStore void %tu %yu
      Return void
      FunctionEnd void
      %main = Function void
      %entry = Label void 0
      %a = InputLoad u32 %in %c0
      %af = ConvertItoF f32 %a
      %au = ConsumeAs u32 %af
      TmpStore void %tu %au
      FunctionCall void %f
      %r = TmpLoad u32 %tu
      %rf = ConsumeAs f32 %r
      OutputStore void %of null %rf
      Return void
      FunctionEnd void
    )" },

  // Two siblings share one temporary; the second one also has a value
  // result that nobody reads and a parameter it never loads.
  { "SiblingsAndAnIgnoredResult", R"(
      %f = Function void
      %fl = Label void 0
      %u = TmpLoad u32 %tu
      %s = IAdd u32 %u %c3
      TmpStore void %tu %s
      Return void
      FunctionEnd void
      %g = Function u32 %pu
      %gl = Label void 0
      %u2 = TmpLoad u32 %tu
      %s2 = IMul u32 %u2 %c2
      TmpStore void %tu %s2
      Return u32 %s2
      FunctionEnd void
      %main = Function void
      %entry = Label void 0
      %a = InputLoad u32 %in %c0
      TmpStore void %tu %a
      FunctionCall void %f
      %ignored = FunctionCall u32 %g %a
      FunctionCall void %f
      %r = TmpLoad u32 %tu
      OutputStore void %ou null %r
      Return void
      FunctionEnd void
    )" },
};

// The case name becomes the test name suffix, so it must be unique within the array and consist of
// characters GoogleTest accepts, which excludes spaces and dashes.
INSTANTIATE_TEST_SUITE_P(Programs, IrkitFunctionCleanupDifferential, testing::ValuesIn(Cases),
  [](const testing::TestParamInfo<DifferentialCase>& info) { return info.param.name; });

}
