/*
 * Checks three passes on textual IR: construction of SSA form from temporaries, removal of trivial
 * phis, and phis for values that leave a loop. Small adapters give the passes one signature, so
 * that shared helpers can run them and compare the result with a golden. Table cases go through
 * the two parameterized suites; tests that need a change flag, several passes in a row or exactly
 * one run stand alone. Ids in the goldens follow the input's op order, so a gap shows where an op
 * was removed.
 */
#include <gtest/gtest.h>

#include "irkit/passes/cfg_cleanup_pass.h"
#include "irkit/passes/cfg_pass_test.h"
#include "irkit/passes/convert_scoped_cfg_pass.h"
#include "irkit/passes/ssa_construction.h"

using namespace irkit::ir;
using irkit::test::PassCase;
using irkit::test::parseIr;
using irkit::test::printIr;

namespace {

// The empty optional means there is no change flag to compare, unlike in runTrivialPhis.
std::optional<bool> runSsa(Builder& builder) {
  SsaConstruction::runPass(builder);
  return std::nullopt;
}

// Hands on the pass's own report of whether it changed anything. The tests give the expected value
// as the last argument of expectBlockFormResult: true where phis collapse, false where none is
// trivial.
std::optional<bool> runTrivialPhis(Builder& builder) {
  return SsaConstruction::runTrivialPhiPass(builder);
}

// This pass is run on its own, without SSA construction before it, so its inputs have to be
// written with their phis already in place.
std::optional<bool> runLoopExitPhis(Builder& builder) {
  SsaConstruction::runLoopExitPhiPass(builder);
  return std::nullopt;
}

// The fixture holds no state. It exists apart from IrkitSsaLoopExitPhis because each TEST_P ties
// its fixture's cases to one pass, so a case must go into the table of the pass it is meant for.
class IrkitSsaConstruction : public testing::TestWithParam<PassCase> { };

// In LoopIncrement, for example, the header phi %8 takes %14 over the back edge from %22 and the
// constant %3 from the entry block %7. The load after the loop becomes %14 and not the phi,
// because the only branch to the merge block comes from %18, which is reached after the store of
// %14.
TEST_P(IrkitSsaConstruction, LeavesTheGolden) {
  irkit::test::expectBlockFormCase(GetParam(), runSsa);
}

// Entries 0 and 1 are also used by index, in NoLoops and NothingTrivial below, so new cases belong
// at the end. Phi operands are pairs of a block and the value it brings: in IfElseStores, %14 =
// Phi u32 %10 %4 %13 %5 takes constant 1 from the then block %10 and constant 2 from the else
// block %13. The phi's id is that of the second TmpStore, which is gone; likewise the Undef of
// CycleOfSinglePredecessors stands under the id of the removed DclTmp.
const PassCase SsaCases[] = {
  // The load takes the stored value; no phi.
  { .name = "StoreAndLoadInOneBlock", .input = R"(
      %ep = EntryPoint void %main 1
      %t = DclTmp u32 %ep
      %one = Constant u32 1
      %main = Function void
      %entry = Label void 0
      TmpStore void %t %one
      %v = TmpLoad u32 %t
      %sum = IAdd u32 %v %v
      Return void
      FunctionEnd void
    )", .golden = R"(
      %1 = EntryPoint void %4 1
      %3 = Constant u32 1
      %4 = Function void
      %5 = Label void 0
      %8 = IAdd u32 %3 %3
      %9 = Return void
      %10 = FunctionEnd void
    )" },

  // One phi at the merge block, one pair per incoming branch in the order
  // of the merge label's use list.
  { .name = "IfElseStores", .input = R"(
      %ep = EntryPoint void %main 1
      %t = DclTmp u32 %ep
      %u = Undef bool
      %one = Constant u32 1
      %two = Constant u32 2
      %main = Function void
      %entry = Label void %merge 1
      %c = BNot bool %u
      BranchConditional void %c %then %else
      %then = Label void 0
      TmpStore void %t %one
      Branch void %merge
      %else = Label void 0
      TmpStore void %t %two
      Branch void %merge
      %merge = Label void 0
      %v = TmpLoad u32 %t
      %sum = IAdd u32 %v %v
      Return void
      FunctionEnd void
    )", .golden = R"(
      %1 = EntryPoint void %6 1
      %3 = Undef bool
      %4 = Constant u32 1
      %5 = Constant u32 2
      %6 = Function void
      %7 = Label void %16 1
      %8 = BNot bool %3
      %9 = BranchConditional void %8 %10 %13
      %10 = Label void 0
      %12 = Branch void %16
      %13 = Label void 0
      %15 = Branch void %16
      %16 = Label void 0
      %14 = Phi u32 %10 %4 %13 %5
      %18 = IAdd u32 %14 %14
      %19 = Return void
      %20 = FunctionEnd void
    )" },

  // Stored before the branch only: the merge phi has one value on both
  // edges and goes.
  { .name = "StoreBeforeTheBranch", .input = R"(
      %ep = EntryPoint void %main 1
      %t = DclTmp u32 %ep
      %u = Undef bool
      %one = Constant u32 1
      %main = Function void
      %entry = Label void %merge 1
      %c = BNot bool %u
      TmpStore void %t %one
      BranchConditional void %c %then %merge
      %then = Label void 0
      Barrier void 2 2 1
      Branch void %merge
      %merge = Label void 0
      %v = TmpLoad u32 %t
      %sum = IAdd u32 %v %v
      Return void
      FunctionEnd void
    )", .golden = R"(
      %1 = EntryPoint void %5 1
      %3 = Undef bool
      %4 = Constant u32 1
      %5 = Function void
      %6 = Label void %13 1
      %7 = BNot bool %3
      %9 = BranchConditional void %7 %10 %13
      %10 = Label void 0
      %11 = Barrier void 2 2 1
      %12 = Branch void %13
      %13 = Label void 0
      %15 = IAdd u32 %4 %4
      %16 = Return void
      %17 = FunctionEnd void
    )" },

  // A loop incrementing a temporary: a header phi of the value before the
  // loop and the value at the end of the body.
  { .name = "LoopIncrement", .input = R"(
      %ep = EntryPoint void %main 1
      %t = DclTmp u32 %ep
      %zero = Constant u32 0
      %one = Constant u32 1
      %ten = Constant u32 10
      %main = Function void
      %entry = Label void 0
      TmpStore void %t %zero
      Branch void %header
      %header = Label void %merge %continue 2
      Branch void %body
      %body = Label void %inner 1
      %i = TmpLoad u32 %t
      %next = IAdd u32 %i %one
      TmpStore void %t %next
      %done = ULt bool %ten %next
      BranchConditional void %done %exit %inner
      %exit = Label void 0
      Branch void %merge
      %inner = Label void 0
      Branch void %continue
      %continue = Label void 0
      Branch void %header
      %merge = Label void 0
      %final = TmpLoad u32 %t
      %sum = IAdd u32 %final %final
      Return void
      FunctionEnd void
    )", .golden = R"(
      %1 = EntryPoint void %6 1
      %3 = Constant u32 0
      %4 = Constant u32 1
      %5 = Constant u32 10
      %6 = Function void
      %7 = Label void 0
      %9 = Branch void %10
      %10 = Label void %24 %22 2
      %8 = Phi u32 %22 %14 %7 %3
      %11 = Branch void %12
      %12 = Label void %20 1
      %14 = IAdd u32 %8 %4
      %16 = ULt bool %5 %14
      %17 = BranchConditional void %16 %18 %20
      %18 = Label void 0
      %19 = Branch void %24
      %20 = Label void 0
      %21 = Branch void %22
      %22 = Label void 0
      %23 = Branch void %10
      %24 = Label void 0
      %26 = IAdd u32 %14 %14
      %27 = Return void
      %28 = FunctionEnd void
    )" },

  // Loads before any store read Undefs, one per type; the temporaries'
  // names go with them.
  { .name = "LoadsBeforeAnyStore", .input = R"(
      %ep = EntryPoint void %main 1
      %t = DclTmp f32 %ep
      %s = DclTmp f32 %ep
      DebugName void %t "t"
      %main = Function void
      %entry = Label void 0
      %a = TmpLoad f32 %t
      %b = TmpLoad f32 %s
      %sum = FAdd f32 %a %b
      Return void
      FunctionEnd void
    )", .golden = R"(
      %1 = EntryPoint void %5 1
      %3 = Undef f32
      %5 = Function void
      %6 = Label void 0
      %9 = FAdd f32 %3 %3
      %10 = Return void
      %11 = FunctionEnd void
    )" },

  // Unreachable blocks that each have the other as only predecessor: the
  // walk back stops where it repeats a block.
  { .name = "CycleOfSinglePredecessors", .input = R"(
      %ep = EntryPoint void %main 1
      %t = DclTmp u32 %ep
      %main = Function void
      %entry = Label void 0
      Return void
      %a = Label void 0
      Branch void %b
      %b = Label void 0
      %v = TmpLoad u32 %t
      %sum = IAdd u32 %v %v
      Branch void %a
      FunctionEnd void
    )", .golden = R"(
      %1 = EntryPoint void %3 1
      %2 = Undef u32
      %3 = Function void
      %4 = Label void 0
      %5 = Return void
      %6 = Label void 0
      %7 = Branch void %8
      %8 = Label void 0
      %10 = IAdd u32 %2 %2
      %11 = Branch void %6
      %12 = FunctionEnd void
    )" },
};

// gtest needs the generated names to be non-empty and unique within the suite, so two cases must
// not share a name.
INSTANTIATE_TEST_SUITE_P(Cases, IrkitSsaConstruction, testing::ValuesIn(SsaCases),
  irkit::test::PassCaseName());

// A phi of itself and one value is that value; a phi that used it and so
// becomes trivial goes in the same run.
TEST(IrkitSsaConstructionTrivialPhis, ChainsCollapse) {
  // Without its reference to itself, %p has only %one left, so %p is replaced by %one. That turns
  // %q into a phi of the single value %one, which goes as well, and the sum ends up adding the
  // constant to itself. A pass that looked at each phi once, without returning to the users of a
  // removed one, could leave %q behind.
  irkit::test::IrProgram program = parseIr(R"(
      %ep = EntryPoint void %main 1
      %one = Constant u32 1
      %main = Function void
      %entry = Label void 0
      Branch void %header
      %header = Label void %merge %continue 2
      %p = Phi u32 %entry %one %continue %p
      Branch void %continue
      %continue = Label void 0
      Branch void %header
      %merge = Label void 0
      %q = Phi u32 %continue %p
      %sum = IAdd u32 %q %q
      Return void
      FunctionEnd void
    )");
  // The missing ids %7 and %12 are the two phis. Labels and branches stay as they were, including
  // the loop's back edge, since this pass only concerns phis. The final true expects the pass to
  // report a change.
  irkit::test::expectBlockFormResult(program, runTrivialPhis, R"(
      %1 = EntryPoint void %3 1
      %2 = Constant u32 1
      %3 = Function void
      %4 = Label void 0
      %5 = Branch void %6
      %6 = Label void %11 %9 2
      %8 = Branch void %9
      %9 = Label void 0
      %10 = Branch void %6
      %11 = Label void 0
      %13 = IAdd u32 %2 %2
      %14 = Return void
      %15 = FunctionEnd void
    )", true);
}

TEST(IrkitSsaConstructionTrivialPhis, NothingTrivial) {
  // Entry 1 is IfElseStores. Construction leaves it with one phi of two different constants, which
  // has to survive.
  irkit::test::IrProgram program = parseIr(SsaCases[1].input);
  SsaConstruction::runPass(program.builder);
  // The empty golden goes with unchanged IR, as in the loop exit table. The expected false matters
  // to a caller that repeats passes until none reports a change.
  irkit::test::expectBlockFormResult(program, runTrivialPhis, "", false);
}

// Scoped input through conversion, clean-up and SSA: one phi of the two
// stored values, nothing of the temporary left.
TEST(IrkitSsaConstructionPipeline, ScopedIfElseGivesOnePhi) {
  // The condition comes from a shader input, so neither arm is known to be dead and both stored
  // values must reach the load after the endif.
  irkit::test::IrProgram program = parseIr(R"(
      %ep = EntryPoint void %main 1
      %t = DclTmp f32 %ep
      %in = DclInput u32 %ep 0 0 0
      %one = Constant f32 1.0
      %two = Constant f32 2.0
      %zero = Constant u32 0
      %main = Function void
      %x = InputLoad u32 %in null
      %c = IEq bool %x %zero
      %if = ScopedIf void %endif %c
      TmpStore void %t %one
      %else = ScopedElse void %if
      TmpStore void %t %two
      %endif = ScopedEndIf void %if
      %v = TmpLoad f32 %t
      %sum = FAdd f32 %v %v
      FunctionEnd void
    )");

  // Conversion comes first because the later passes work on labels and branches, which the scoped
  // input does not have. The assertion stops the test here if nothing was converted, as the checks
  // below would then say little about SSA construction.
  ASSERT_TRUE(ConvertScopedCfgPass::runPass(program.builder));
  // One clean-up can make another possible, so the pass runs until it reports no change. The loop
  // relies on the pass returning false once there is nothing left to do.
  while (CfgCleanupPass::runPass(program.builder)) { }
  SsaConstruction::runPass(program.builder);

  uint32_t phis = 0;
  for (const Op& op : program.builder.getCode()) {
    EXPECT_NE(OpCode::TmpLoad, op.getOpCode());
    EXPECT_NE(OpCode::TmpStore, op.getOpCode());
    if (op.getOpCode() == OpCode::Phi) {
      phis++;
      // Four operands are two pairs of block and value, one for each arm of the if. A third pair
      // would mean an extra edge into the merge block.
      EXPECT_EQ(4u, op.getOperandCount());
      // The sum used the load before, so it must now use the phi directly. The lookup by name
      // works only while the FAdd keeps the def it got from the parser through all three passes.
      EXPECT_EQ(program["sum"], program.builder.getUses(op.getDef())[0]);
    }
  }
  // Declarations are not part of the code range walked above, so the temporary's own declaration
  // needs a separate check.
  for (const Op& op : program.builder.getDeclarations())
    EXPECT_NE(OpCode::DclTmp, op.getOpCode());

  EXPECT_EQ(1u, phis) << printIr(program.builder);
  EXPECT_EQ(std::vector<std::string> { }, irkit::test::collectBlockFormErrors(program.builder));
}

// Binds its cases to the loop exit pass; like the fixture above it has no state.
class IrkitSsaLoopExitPhis : public testing::TestWithParam<PassCase> { };

TEST_P(IrkitSsaLoopExitPhis, LeavesTheGolden) {
  irkit::test::expectBlockFormCase(GetParam(), runLoopExitPhis);
}

// In ValueUsedAfterLoop the value leaving the loop is %12 and the only branch to the merge block
// %22 comes from %16, so the new phi is %31 = Phi u32 %16 %12. It takes the first id after the 30
// of the input and stands at the top of the merge block, ahead of %23 and %24, which now read it.
// The branch at %25 still tests %14 itself. NoLoops borrows a text that still has a temporary with
// a store and a load, so its golden also shows that this pass leaves those alone.
const PassCase LoopExitCases[] = {
  // Two uses after the loop share one exit phi with a pair per branch into
  // the merge block; uses inside the loop, the header phi's back-edge value
  // and the branch condition used after the loop keep their defs.
  { .name = "ValueUsedAfterLoop", .input = R"(
      %ep = EntryPoint void %main 1
      %zero = Constant u32 0
      %one = Constant u32 1
      %ten = Constant u32 10
      %main = Function void
      %entry = Label void 0
      Branch void %header
      %header = Label void %merge %continue 2
      %i = Phi u32 %entry %zero %continue %next
      Branch void %body
      %body = Label void %inner 1
      %next = IAdd u32 %i %one
      %twice = IAdd u32 %next %next
      %done = ULt bool %ten %next
      BranchConditional void %done %exit %inner
      %exit = Label void 0
      Branch void %merge
      %inner = Label void 0
      Branch void %continue
      %continue = Label void 0
      Branch void %header
      %merge = Label void %after 1
      %a = IAdd u32 %next %one
      %b = IMul u32 %next %one
      BranchConditional void %done %then %after
      %then = Label void 0
      Branch void %after
      %after = Label void 0
      Return void
      FunctionEnd void
    )", .golden = R"(
      %1 = EntryPoint void %5 1
      %2 = Constant u32 0
      %3 = Constant u32 1
      %4 = Constant u32 10
      %5 = Function void
      %6 = Label void 0
      %7 = Branch void %8
      %8 = Label void %22 %20 2
      %9 = Phi u32 %6 %2 %20 %12
      %10 = Branch void %11
      %11 = Label void %18 1
      %12 = IAdd u32 %9 %3
      %13 = IAdd u32 %12 %12
      %14 = ULt bool %4 %12
      %15 = BranchConditional void %14 %16 %18
      %16 = Label void 0
      %17 = Branch void %22
      %18 = Label void 0
      %19 = Branch void %20
      %20 = Label void 0
      %21 = Branch void %8
      %22 = Label void %28 1
      %31 = Phi u32 %16 %12
      %23 = IAdd u32 %31 %3
      %24 = IMul u32 %31 %3
      %25 = BranchConditional void %14 %26 %28
      %26 = Label void 0
      %27 = Branch void %28
      %28 = Label void 0
      %29 = Return void
      %30 = FunctionEnd void
    )" },

  // A phi in the merge block already taking the value stays as it is.
  { .name = "PhiInMergeBlock", .input = R"(
      %ep = EntryPoint void %main 1
      %u = Undef bool
      %one = Constant u32 1
      %main = Function void
      %entry = Label void 0
      Branch void %header
      %header = Label void %merge %continue 2
      Branch void %body
      %body = Label void 0
      %v = IAdd u32 %one %one
      %c = BNot bool %u
      BranchConditional void %c %merge %continue
      %continue = Label void 0
      Branch void %header
      %merge = Label void 0
      %p = Phi u32 %body %v
      %use = IAdd u32 %p %p
      Return void
      FunctionEnd void
    )", .golden = "" },

  // Without loops nothing changes.
  { .name = "NoLoops", .input = SsaCases[0].input, .golden = "" },
};

// Entries are copied out of the table when the suite is instantiated, so the table must be defined
// above this line.
INSTANTIATE_TEST_SUITE_P(Cases, IrkitSsaLoopExitPhis, testing::ValuesIn(LoopExitCases),
  irkit::test::PassCaseName());

// A value of the inner loop used after the outer loop gets its phi at the
// inner loop's merge block only. The pass runs once in the pipeline; a
// second run would see that phi as a value of the outer loop.
TEST(IrkitSsaLoopExitPhisOnce, ValueOfInnerLoopUsedAfterOuterLoop) {
  // The value %v is %14 in the golden, defined in the inner body %13. The inner merge block %19
  // gets %28 = Phi u32 %13 %14, and the sum in the outer merge block %24 reads %28 straight away,
  // although %28 itself lies inside the outer loop.
  irkit::test::IrProgram program = parseIr(R"(
      %ep = EntryPoint void %main 1
      %u = Undef bool
      %one = Constant u32 1
      %main = Function void
      %entry = Label void 0
      Branch void %outer
      %outer = Label void %outerMerge %outerContinue 2
      Branch void %outerBody
      %outerBody = Label void 0
      Branch void %inner
      %inner = Label void %innerMerge %innerContinue 2
      Branch void %innerBody
      %innerBody = Label void 0
      %v = IAdd u32 %one %one
      %c = BNot bool %u
      BranchConditional void %c %innerMerge %innerContinue
      %innerContinue = Label void 0
      Branch void %inner
      %innerMerge = Label void 0
      %d = BNot bool %u
      BranchConditional void %d %outerMerge %outerContinue
      %outerContinue = Label void 0
      Branch void %outer
      %outerMerge = Label void 0
      %use = IAdd u32 %v %v
      Return void
      FunctionEnd void
    )");
  SsaConstruction::runLoopExitPhiPass(program.builder);
  EXPECT_EQ(irkit::test::normalizeIr(R"(
      %1 = EntryPoint void %4 1
      %2 = Undef bool
      %3 = Constant u32 1
      %4 = Function void
      %5 = Label void 0
      %6 = Branch void %7
      %7 = Label void %24 %22 2
      %8 = Branch void %9
      %9 = Label void 0
      %10 = Branch void %11
      %11 = Label void %19 %17 2
      %12 = Branch void %13
      %13 = Label void 0
      %14 = IAdd u32 %3 %3
      %15 = BNot bool %2
      %16 = BranchConditional void %15 %19 %17
      %17 = Label void 0
      %18 = Branch void %11
      %19 = Label void 0
      %28 = Phi u32 %13 %14
      %20 = BNot bool %2
      %21 = BranchConditional void %20 %24 %22
      %22 = Label void 0
      %23 = Branch void %7
      %24 = Label void 0
      %25 = IAdd u32 %28 %28
      %26 = Return void
      %27 = FunctionEnd void
    )"), irkit::test::normalizeIr(printIr(program.builder)));
  // The new phi has to name exactly the blocks that branch to its own block. Only %13 branches to
  // %19, so one pair is enough.
  EXPECT_EQ(std::vector<std::string> { }, irkit::test::collectBlockFormErrors(program.builder));
}

}
