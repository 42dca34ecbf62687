#include <gtest/gtest.h>

#include "irkit/passes/cfg_cleanup_pass.h"
#include "irkit/passes/cfg_pass_test.h"

using namespace irkit::ir;
using irkit::test::PassCase;
using irkit::test::parseIr;
using irkit::test::printIr;
using irkit::test::normalizeIr;

namespace {

std::optional<bool> runCleanupOnce(Builder& builder) {
  return CfgCleanupPass::runPass(builder);
}

// The pipeline repeats the pass while it reports progress.
std::optional<bool> runCleanupToFixedPoint(Builder& builder) {
  bool progress = false;
  for (uint32_t i = 0; i < 32 && CfgCleanupPass::runPass(builder); i++)
    progress = true;
  return progress;
}

class IrkitCfgCleanupPass : public testing::TestWithParam<PassCase> { };

TEST_P(IrkitCfgCleanupPass, LeavesTheGolden) {
  irkit::test::expectBlockFormCase(GetParam(), runCleanupToFixedPoint);
}

// Each case's input is in block form; %c and %d are conditions no rule can
// fold.
const PassCase CfgCleanupCases[] = {
  // Nothing to do: false, and the IR untouched.
  { .name = "NothingToDo", .input = R"(
      %ep = EntryPoint void %main 1
      %u = Undef bool
      %main = Function void
      %entry = Label void %merge 1
      %c = BNot bool %u
      BranchConditional void %c %then %merge
      %then = Label void 0
      Barrier void 2 2 1
      Branch void %merge
      %merge = Label void 0
      Return void
      FunctionEnd void
    )", .golden = "" },

  // An uncalled function goes with every op that names it.
  { .name = "UncalledFunction", .input = R"(
      %ep = EntryPoint void %main 1
      DebugName void %f "f"
      %main = Function void
      %entry = Label void 0
      Return void
      FunctionEnd void
      %f = Function void
      %fentry = Label void 0
      Return void
      FunctionEnd void
    )", .golden = R"(
      %1 = EntryPoint void %3 1
      %3 = Function void
      %4 = Label void 0
      %5 = Return void
      %6 = FunctionEnd void
    )" },

  // Its ParamLoads name the function, and one of them is still named by a
  // call when the function's uses go.
  { .name = "UncalledFunctionPassesItsParameter", .input = R"(
      %ep = EntryPoint void %main 1
      %p = DclParam u32
      %q = DclParam u32
      %main = Function void
      %entry = Label void 0
      %c1 = Constant u32 1
      %call = FunctionCall void %g %c1
      Return void
      FunctionEnd void
      %f = Function void %p
      %fentry = Label void 0
      %v = ParamLoad u32 %f %p
      %fcall = FunctionCall void %g %v
      Return void
      FunctionEnd void
      %g = Function void %q
      %gentry = Label void 0
      Return void
      FunctionEnd void
    )", .golden = R"(
      %1 = EntryPoint void %4 1
      %2 = DclParam u32
      %3 = DclParam u32
      %6 = Constant u32 1
      %4 = Function void
      %5 = Label void 0
      %7 = FunctionCall void %16 %6
      %8 = Return void
      %9 = FunctionEnd void
      %16 = Function void %3
      %17 = Label void 0
      %18 = Return void
      %19 = FunctionEnd void
    )" },

  // A dead block's call was the last call of a function listed earlier:
  // the final drain of the same run removes the function.
  { .name = "LastCallOfEarlierFunction", .input = R"(
      %ep = EntryPoint void %main 1
      %f = Function void
      %fentry = Label void 0
      Return void
      FunctionEnd void
      %main = Function void
      %entry = Label void 0
      Return void
      %dead = Label void 0
      %call = FunctionCall void %f
      Return void
      FunctionEnd void
    )", .golden = R"(
      %1 = EntryPoint void %6 1
      %6 = Function void
      %7 = Label void 0
      %8 = Return void
      %12 = FunctionEnd void
    )" },

  // The same with the function listed later: the walk removes it when it
  // gets there.
  { .name = "LastCallOfLaterFunction", .input = R"(
      %ep = EntryPoint void %main 1
      %main = Function void
      %entry = Label void 0
      Return void
      %dead = Label void 0
      %call = FunctionCall void %f
      Return void
      FunctionEnd void
      %f = Function void
      %fentry = Label void 0
      Return void
      FunctionEnd void
    )", .golden = R"(
      %1 = EntryPoint void %2 1
      %2 = Function void
      %3 = Label void 0
      %4 = Return void
      %8 = FunctionEnd void
    )" },

  // A dead block's values read as Undefs of their types wherever they
  // are still used; two values of one type share one Undef.
  { .name = "DeadBlockValuesBecomeUndef", .input = R"(
      %ep = EntryPoint void %main 1
      %one = Constant u32 1
      %main = Function void
      %entry = Label void 0
      %sum = IAdd u32 %a %b
      Return void
      %dead = Label void 0
      %a = IAdd u32 %one %one
      %b = IMul u32 %one %one
      Return void
      FunctionEnd void
    )", .golden = R"(
      %1 = EntryPoint void %3 1
      %2 = Constant u32 1
      %7 = Undef u32
      %3 = Function void
      %4 = Label void 0
      %5 = IAdd u32 %7 %7
      %6 = Return void
      %11 = FunctionEnd void
    )" },

  // A dead block's branch with both targets equal queues its target twice;
  // it goes once.
  { .name = "DeadBranchWithEqualTargets", .input = R"(
      %ep = EntryPoint void %main 1
      %u = Undef bool
      %main = Function void
      %entry = Label void 0
      Return void
      %dead = Label void 0
      BranchConditional void %u %next %next
      %next = Label void 0
      Return void
      FunctionEnd void
    )", .golden = R"(
      %1 = EntryPoint void %3 1
      %2 = Undef bool
      %3 = Function void
      %4 = Label void 0
      %5 = Return void
      %10 = FunctionEnd void
    )" },

  // A loop header only its own back edge reaches goes, and its loop with
  // it: the continue block's branch becomes Unreachable first.
  { .name = "LoopReachedOnlyByItsBackEdge", .input = R"(
      %ep = EntryPoint void %main 1
      %main = Function void
      %entry = Label void 0
      Return void
      %header = Label void %merge %continue 2
      Branch void %body
      %body = Label void 0
      Branch void %continue
      %continue = Label void 0
      Branch void %header
      %merge = Label void 0
      Return void
      FunctionEnd void
    )", .golden = R"(
      %1 = EntryPoint void %2 1
      %2 = Function void
      %3 = Label void 0
      %4 = Return void
      %13 = FunctionEnd void
    )" },

  // A dead merge block shrinks to a block holding only Unreachable, which
  // the header now names; a dead continue block of a live loop stays.
  { .name = "DeadMergeAndContinueBlocks", .input = R"(
      %ep = EntryPoint void %main 1
      %main = Function void
      %entry = Label void 0
      Branch void %header
      %header = Label void %merge %continue 2
      Branch void %body
      %body = Label void 0
      Return void
      %continue = Label void 0
      Branch void %header
      %merge = Label void 0
      Barrier void 2 2 1
      Return void
      FunctionEnd void
    )", .golden = R"(
      %1 = EntryPoint void %2 1
      %2 = Function void
      %3 = Label void 0
      %4 = Branch void %5
      %5 = Label void %15 %9 2
      %6 = Branch void %7
      %7 = Label void 0
      %8 = Return void
      %9 = Label void 0
      %10 = Branch void %5
      %15 = Label void 0
      %16 = Unreachable void
      %14 = FunctionEnd void
    )" },

  // A plain block falling straight into a selection header becomes that
  // header.
  { .name = "MergeIntoFallThroughPredecessor", .input = R"(
      %ep = EntryPoint void %main 1
      %u = Undef bool
      %main = Function void
      %entry = Label void 0
      %c = BNot bool %u
      Branch void %header
      %header = Label void %merge 1
      BranchConditional void %c %then %merge
      %then = Label void 0
      Barrier void 2 2 1
      Branch void %merge
      %merge = Label void 0
      Return void
      FunctionEnd void
    )", .golden = R"(
      %1 = EntryPoint void %3 1
      %2 = Undef bool
      %3 = Function void
      %4 = Label void %12 1
      %5 = BNot bool %2
      %8 = BranchConditional void %5 %9 %12
      %9 = Label void 0
      %10 = Barrier void 2 2 1
      %11 = Branch void %12
      %12 = Label void 0
      %13 = Return void
      %14 = FunctionEnd void
    )" },

  // No merge: into a block that two branches enter, into a merge block,
  // into a block whose phi names the predecessor.
  { .name = "NoMergeIntoPredecessor", .input = R"(
      %ep = EntryPoint void %main 1
      %u = Undef bool
      %one = Constant u32 1
      %main = Function void
      %entry = Label void %m1 1
      %c = BNot bool %u
      BranchConditional void %c %a %b
      %a = Label void 0
      Barrier void 2 2 1
      Branch void %join
      %b = Label void 0
      Barrier void 3 3 1
      Branch void %join
      %join = Label void 0
      Barrier void 4 4 1
      Branch void %m1
      %m1 = Label void 0
      Barrier void 5 5 1
      Branch void %far
      %far = Label void 0
      %p = Phi u32 %m1 %one
      Return void
      FunctionEnd void
    )", .golden = "" },

  // A false constant takes the false edge; the true block goes.
  { .name = "ConstantFalseCondition", .input = R"(
      %ep = EntryPoint void %main 1
      %false = Constant bool 0
      %main = Function void
      %entry = Label void %merge 1
      BranchConditional void %false %x %y
      %x = Label void 0
      Barrier void 2 2 1
      Branch void %merge
      %y = Label void 0
      Barrier void 3 3 1
      Branch void %merge
      %merge = Label void 0
      Return void
      FunctionEnd void
    )", .golden = R"(
      %1 = EntryPoint void %3 1
      %2 = Constant bool 0
      %3 = Function void
      %4 = Label void 0
      %10 = Barrier void 3 3 1
      %13 = Return void
      %14 = FunctionEnd void
    )" },

  // Any non-zero 64-bit literal is true.
  { .name = "ConstantWithHighBitsIsTrue", .input = R"(
      %ep = EntryPoint void %main 1
      %true = Constant bool 0x100000000
      %main = Function void
      %entry = Label void %merge 1
      BranchConditional void %true %x %merge
      %x = Label void 0
      Barrier void 2 2 1
      Branch void %merge
      %merge = Label void 0
      Return void
      FunctionEnd void
    )", .golden = R"(
      %1 = EntryPoint void %3 1
      %2 = Constant bool 4294967296
      %3 = Function void
      %4 = Label void 0
      %7 = Barrier void 2 2 1
      %10 = Return void
      %11 = FunctionEnd void
    )" },

  // An empty then-arm with a real else-arm: negated, swapped, and then the
  // empty arm is bypassed.
  { .name = "EmptyThenArm", .input = R"(
      %ep = EntryPoint void %main 1
      %u = Undef bool
      %main = Function void
      %entry = Label void %merge 1
      %c = BNot bool %u
      BranchConditional void %c %then %else
      %then = Label void 0
      Branch void %merge
      %else = Label void 0
      Barrier void 2 2 1
      Branch void %merge
      %merge = Label void 0
      Return void
      FunctionEnd void
    )", .golden = R"(
      %1 = EntryPoint void %3 1
      %2 = Undef bool
      %3 = Function void
      %4 = Label void %12 1
      %5 = BNot bool %2
      %15 = BNot bool %5
      %6 = BranchConditional void %15 %9 %12
      %9 = Label void 0
      %10 = Barrier void 2 2 1
      %11 = Branch void %12
      %12 = Label void 0
      %13 = Return void
      %14 = FunctionEnd void
    )" },

  // Both paths meet at once: the phi becomes a select.
  { .name = "EmptyArmPhiBecomesSelect", .input = R"(
      %ep = EntryPoint void %main 1
      %u = Undef bool
      %x = Constant f32 1.0
      %y = Constant f32 2.0
      %main = Function void
      %entry = Label void %merge 1
      %c = BNot bool %u
      BranchConditional void %c %then %merge
      %then = Label void 0
      Branch void %merge
      %merge = Label void 0
      %p = Phi f32 %then %x %entry %y
      %q = FAdd f32 %p %p
      Return void
      FunctionEnd void
    )", .golden = R"(
      %1 = EntryPoint void %5 1
      %2 = Undef bool
      %3 = Constant f32 1065353216
      %4 = Constant f32 1073741824
      %5 = Function void
      %6 = Label void 0
      %7 = BNot bool %2
      %12 = Select f32 %7 %3 %4
      %13 = FAdd f32 %12 %12
      %14 = Return void
      %15 = FunctionEnd void
    )" },

  // A selection without else on %c followed directly by one on %c: the
  // first then-path jumps to the second's true target.
  { .name = "SameConditionThreaded", .input = R"(
      %ep = EntryPoint void %main 1
      %u = Undef bool
      %main = Function void
      %entry = Label void %second 1
      %c = BNot bool %u
      BranchConditional void %c %a %second
      %a = Label void 0
      Barrier void 2 2 1
      Branch void %second
      %second = Label void %merge 1
      BranchConditional void %c %t %f
      %t = Label void 0
      Barrier void 3 3 1
      Branch void %merge
      %f = Label void 0
      Barrier void 4 4 1
      Branch void %merge
      %merge = Label void 0
      Return void
      FunctionEnd void
    )", .golden = R"(
      %1 = EntryPoint void %3 1
      %2 = Undef bool
      %3 = Function void
      %4 = Label void %18 1
      %5 = BNot bool %2
      %6 = BranchConditional void %5 %7 %15
      %7 = Label void 0
      %8 = Barrier void 2 2 1
      %13 = Barrier void 3 3 1
      %14 = Branch void %18
      %15 = Label void 0
      %16 = Barrier void 4 4 1
      %17 = Branch void %18
      %18 = Label void 0
      %19 = Return void
      %20 = FunctionEnd void
    )" },

  // Two condition defs of equal value are not the same condition.
  { .name = "DifferentConditionsNotThreaded", .input = R"(
      %ep = EntryPoint void %main 1
      %u = Undef bool
      %main = Function void
      %entry = Label void %second 1
      %c = BNot bool %u
      %d = BNot bool %u
      BranchConditional void %c %a %second
      %a = Label void 0
      Barrier void 2 2 1
      Branch void %second
      %second = Label void %merge 1
      BranchConditional void %d %t %f
      %t = Label void 0
      Barrier void 3 3 1
      Branch void %merge
      %f = Label void 0
      Barrier void 4 4 1
      Branch void %merge
      %merge = Label void 0
      Return void
      FunctionEnd void
    )", .golden = "" },

  // Both targets one block: an unconditional branch from a plain block.
  { .name = "EqualTargets", .input = R"(
      %ep = EntryPoint void %main 1
      %u = Undef bool
      %main = Function void
      %entry = Label void 0
      %c = BNot bool %u
      Branch void %header
      %header = Label void %merge 1
      BranchConditional void %c %x %x
      %x = Label void 0
      Barrier void 2 2 1
      Branch void %merge
      %merge = Label void 0
      Return void
      FunctionEnd void
    )", .golden = R"(
      %1 = EntryPoint void %3 1
      %2 = Undef bool
      %3 = Function void
      %4 = Label void 0
      %5 = BNot bool %2
      %10 = Barrier void 2 2 1
      %13 = Return void
      %14 = FunctionEnd void
    )" },

  // The not-taken block is still entered from elsewhere: it stays and only
  // loses the folded block's phi pair.
  { .name = "NotTakenBlockStillEntered", .input = R"(
      %ep = EntryPoint void %main 1
      %u = Undef bool
      %true = Constant bool 1
      %one = Constant u32 1
      %two = Constant u32 2
      %main = Function void
      %entry = Label void %merge 1
      %c = BNot bool %u
      BranchConditional void %c %inner %shared
      %inner = Label void 0
      BranchConditional void %true %x %shared
      %x = Label void 0
      Barrier void 2 2 1
      Branch void %merge
      %shared = Label void 0
      %p = Phi u32 %entry %one %inner %two
      Branch void %merge
      %merge = Label void 0
      Return void
      FunctionEnd void
    )", .golden = R"(
      %1 = EntryPoint void %6 1
      %2 = Undef bool
      %3 = Constant bool 1
      %4 = Constant u32 1
      %5 = Constant u32 2
      %6 = Function void
      %7 = Label void %18 1
      %8 = BNot bool %2
      %9 = BranchConditional void %8 %10 %18
      %10 = Label void 0
      %13 = Barrier void 2 2 1
      %14 = Branch void %18
      %18 = Label void 0
      %19 = Return void
      %20 = FunctionEnd void
    )" },

  // Case 1 goes where the default goes and is dropped.
  { .name = "CaseToDefaultDropped", .input = R"(
      %ep = EntryPoint void %main 1
      %sel = Undef u32
      %c1 = Constant u32 1
      %c2 = Constant u32 2
      %main = Function void
      %entry = Label void %merge 1
      Switch void %sel %d %c1 %d %c2 %x
      %x = Label void 0
      Barrier void 2 2 1
      Branch void %merge
      %d = Label void 0
      Barrier void 3 3 1
      Branch void %merge
      %merge = Label void 0
      Return void
      FunctionEnd void
    )", .golden = R"(
      %1 = EntryPoint void %5 1
      %2 = Undef u32
      %3 = Constant u32 1
      %4 = Constant u32 2
      %5 = Function void
      %6 = Label void %14 1
      %7 = Switch void %2 %11 %4 %8
      %8 = Label void 0
      %9 = Barrier void 2 2 1
      %10 = Branch void %14
      %11 = Label void 0
      %12 = Barrier void 3 3 1
      %13 = Branch void %14
      %14 = Label void 0
      %15 = Return void
      %16 = FunctionEnd void
    )" },

  // Every case goes to the default: a branch from a plain block.
  { .name = "AllCasesToDefault", .input = R"(
      %ep = EntryPoint void %main 1
      %sel = Undef u32
      %c1 = Constant u32 1
      %main = Function void
      %entry = Label void %merge 1
      Switch void %sel %d %c1 %d
      %d = Label void 0
      Barrier void 3 3 1
      Branch void %merge
      %merge = Label void 0
      Return void
      FunctionEnd void
    )", .golden = R"(
      %1 = EntryPoint void %4 1
      %2 = Undef u32
      %3 = Constant u32 1
      %4 = Function void
      %5 = Label void 0
      %8 = Barrier void 3 3 1
      %11 = Return void
      %12 = FunctionEnd void
    )" },

  // A switch that never had a case stays a switch; so does one on a
  // constant selector.
  { .name = "SwitchWithoutCasesAndConstantSelector", .input = R"(
      %ep = EntryPoint void %main 1
      %sel = Undef u32
      %c1 = Constant u32 1
      %main = Function void
      %entry = Label void %merge 1
      Switch void %sel %d
      %d = Label void 0
      Barrier void 3 3 1
      Branch void %merge
      %merge = Label void %merge2 1
      Switch void %c1 %d2 %c1 %x
      %x = Label void 0
      Barrier void 2 2 1
      Branch void %merge2
      %d2 = Label void 0
      Barrier void 3 3 1
      Branch void %merge2
      %merge2 = Label void 0
      Return void
      FunctionEnd void
    )", .golden = "" },

  // Case 1's empty block only leads to case 2's block: the switch goes
  // there directly. Case 3's empty block is named by a phi and stays.
  { .name = "ForwardingCaseBypassed", .input = R"(
      %ep = EntryPoint void %main 1
      %sel = Undef u32
      %c1 = Constant u32 1
      %c2 = Constant u32 2
      %c3 = Constant u32 3
      %main = Function void
      %entry = Label void %merge 1
      Switch void %sel %merge %c1 %t1 %c3 %t3 %c2 %x
      %t1 = Label void 0
      Branch void %x
      %t3 = Label void 0
      Branch void %y
      %x = Label void 0
      Barrier void 2 2 1
      Branch void %y
      %y = Label void 0
      %p = Phi u32 %t3 %c1 %x %c2
      Branch void %merge
      %merge = Label void 0
      Return void
      FunctionEnd void
    )", .golden = R"(
      %1 = EntryPoint void %6 1
      %2 = Undef u32
      %3 = Constant u32 1
      %4 = Constant u32 2
      %5 = Constant u32 3
      %6 = Function void
      %7 = Label void %19 1
      %8 = Switch void %2 %19 %3 %13 %5 %11 %4 %13
      %11 = Label void 0
      %12 = Branch void %16
      %13 = Label void 0
      %14 = Barrier void 2 2 1
      %15 = Branch void %16
      %16 = Label void 0
      %17 = Phi u32 %11 %3 %13 %4
      %18 = Branch void %19
      %19 = Label void 0
      %20 = Return void
      %21 = FunctionEnd void
    )" },

  // Of two empty blocks that lead to the merge block, the second is folded
  // into the first; a forwarding block to elsewhere stays.
  { .name = "OneEmptyBlockToMerge", .input = R"(
      %ep = EntryPoint void %main 1
      %sel = Undef u32
      %c1 = Constant u32 1
      %c2 = Constant u32 2
      %c3 = Constant u32 3
      %main = Function void
      %entry = Label void %merge 1
      Switch void %sel %x %c1 %t1 %c2 %t2 %c3 %t3
      %t1 = Label void 0
      Branch void %merge
      %t2 = Label void 0
      Branch void %merge
      %t3 = Label void 0
      Branch void %x
      %x = Label void 0
      Barrier void 2 2 1
      Branch void %merge
      %merge = Label void 0
      Return void
      FunctionEnd void
    )", .golden = R"(
      %1 = EntryPoint void %6 1
      %2 = Undef u32
      %3 = Constant u32 1
      %4 = Constant u32 2
      %5 = Constant u32 3
      %6 = Function void
      %7 = Label void %18 1
      %8 = Switch void %2 %15 %3 %9 %4 %9 %5 %13
      %9 = Label void 0
      %10 = Branch void %18
      %13 = Label void 0
      %14 = Branch void %15
      %15 = Label void 0
      %16 = Barrier void 2 2 1
      %17 = Branch void %18
      %18 = Label void 0
      %19 = Return void
      %20 = FunctionEnd void
    )" },

  // Two pairs of one case value: the first wins, and the block that only
  // the second named loses the switch block's phi pair.
  { .name = "RepeatedCaseValue", .input = R"(
      %ep = EntryPoint void %main 1
      %sel = Undef u32
      %c1 = Constant u32 1
      %c2 = Constant u32 2
      %main = Function void
      %entry = Label void %merge 1
      Switch void %sel %merge %c1 %x %c1 %y
      %x = Label void 0
      Barrier void 2 2 1
      Branch void %y
      %y = Label void 0
      %p = Phi u32 %entry %c1 %x %c2
      Branch void %merge
      %merge = Label void 0
      Return void
      FunctionEnd void
    )", .golden = R"(
      %1 = EntryPoint void %5 1
      %2 = Undef u32
      %3 = Constant u32 1
      %4 = Constant u32 2
      %5 = Function void
      %6 = Label void %14 1
      %7 = Switch void %2 %14 %3 %8
      %8 = Label void 0
      %9 = Barrier void 2 2 1
      %13 = Branch void %14
      %14 = Label void 0
      %15 = Return void
      %16 = FunctionEnd void
    )" },

  // Where the merge block is the default, empty case blocks that lead to it
  // go where the default goes: the switch becomes a branch.
  { .name = "EmptyCasesToTheDefaultMerge", .input = R"(
      %ep = EntryPoint void %main 1
      %sel = Undef i64
      %cm = Constant i64 -1
      %c0 = Constant i64 0
      %c1 = Constant i64 1
      %main = Function void
      %entry = Label void %merge 1
      Switch void %sel %merge %cm %t %c0 %t %c1 %u
      %t = Label void 0
      Branch void %merge
      %u = Label void 0
      Branch void %merge
      %merge = Label void 0
      Return void
      FunctionEnd void
    )", .golden = R"(
      %1 = EntryPoint void %6 1
      %2 = Undef i64
      %3 = Constant i64 18446744073709551615
      %4 = Constant i64 0
      %5 = Constant i64 1
      %6 = Function void
      %7 = Label void 0
      %14 = Return void
      %15 = FunctionEnd void
    )" },

  // A phi of the merge block tells the empty case block from the default
  // edge: it stays.
  { .name = "EmptyCaseToTheDefaultMergeNamedByAPhi", .input = R"(
      %ep = EntryPoint void %main 1
      %sel = Undef u32
      %c1 = Constant u32 1
      %c2 = Constant u32 2
      %main = Function void
      %entry = Label void %merge 1
      Switch void %sel %merge %c1 %t
      %t = Label void 0
      Branch void %merge
      %merge = Label void 0
      %p = Phi u32 %entry %c1 %t %c2
      Return void
      FunctionEnd void
    )", .golden = "" },
};

INSTANTIATE_TEST_SUITE_P(Cases, IrkitCfgCleanupPass, testing::ValuesIn(CfgCleanupCases),
  irkit::test::PassCaseName());

}

namespace {

const char* const TrueConditionProgram = R"(
    %ep = EntryPoint void %main 1
    %true = Constant bool 1
    %one = Constant u32 1
    %two = Constant u32 2
    %main = Function void
    %entry = Label void %merge 1
    %branch = BranchConditional void %true %x %merge
    %merge = Label void 0
    %p = Phi u32 %x %one %entry %two
    %sum = IAdd u32 %p %p
    Return void
    %x = Label void 0
    Branch void %merge
    FunctionEnd void
  )";

// The rule alone, on a pass object: the header becomes a plain block that
// branches to its true target, and the merge block's phi loses the
// header's pair (here its last but one, so its value takes its place).
TEST(IrkitCfgCleanupPassRules, ConstantTrueConditionOnAPassObject) {
  irkit::test::IrProgram program = parseIr(TrueConditionProgram);
  SsaDef branch = program["branch"];

  CfgCleanupPass pass(program.builder);
  CfgCleanupPass::StepResult step = pass.handleBranchConditional(branch);

  EXPECT_TRUE(step.first);
  EXPECT_EQ(branch, step.second);
  EXPECT_EQ(Op::Branch(program["x"]), program.builder.getOp(branch));
  EXPECT_EQ(Op::Label(), program.builder.getOp(program["entry"]));
  EXPECT_EQ(OpCode(0), program.builder.getOp(program["p"]).getOpCode());
  EXPECT_EQ(program["one"], program.builder.getOp(program["sum"]).getOperandDef(0));
  EXPECT_EQ(std::vector<std::string> { }, irkit::test::collectBlockFormErrors(program.builder));
}

// The whole pass: with the true target placed after the merge block no
// block merge follows, so one run settles it and a second changes nothing.
TEST(IrkitCfgCleanupPassRules, ConstantTrueConditionInOneRun) {
  irkit::test::IrProgram program = parseIr(TrueConditionProgram);
  irkit::test::expectBlockFormResult(program, runCleanupOnce, R"(
      %1 = EntryPoint void %5 1
      %2 = Constant bool 1
      %3 = Constant u32 1
      %4 = Constant u32 2
      %5 = Function void
      %6 = Label void 0
      %7 = Branch void %12
      %8 = Label void 0
      %10 = IAdd u32 %3 %3
      %11 = Return void
      %12 = Label void 0
      %13 = Branch void %8
      %14 = FunctionEnd void
    )", true);
}

// A rewritten op is looked at again in the same run: the negated branch
// loses its empty arm at once.
TEST(IrkitCfgCleanupPassRules, RewrittenBranchIsRevisited) {
  irkit::test::IrProgram program = parseIr(R"(
      %ep = EntryPoint void %main 1
      %u = Undef bool
      %main = Function void
      %entry = Label void %merge 1
      %c = BNot bool %u
      BranchConditional void %c %then %else
      %then = Label void 0
      Branch void %merge
      %else = Label void 0
      Barrier void 2 2 1
      Branch void %merge
      %merge = Label void 0
      Return void
      FunctionEnd void
    )");
  irkit::test::expectBlockFormResult(program, runCleanupOnce, R"(
      %1 = EntryPoint void %3 1
      %2 = Undef bool
      %3 = Function void
      %4 = Label void %12 1
      %5 = BNot bool %2
      %15 = BNot bool %5
      %6 = BranchConditional void %15 %9 %12
      %9 = Label void 0
      %10 = Barrier void 2 2 1
      %11 = Branch void %12
      %12 = Label void 0
      %13 = Return void
      %14 = FunctionEnd void
    )", true);
}

}

namespace {

// A vertex shader whose switch on its input's low two bits picks the value
// it writes; switchOp is the switch, over the targets %x, %y and %d.
std::string switchProgram(const std::string& switchOp) {
  return R"(
      %ep = EntryPoint void %main 2
      %in = DclInput u32x4 %ep 0 0
      %o = DclOutput u32 %ep 0 0
      %c0 = Constant u32 0
      %c1 = Constant u32 1
      %c2 = Constant u32 2
      %c3 = Constant u32 3
      %c5 = Constant u32 5
      %c7 = Constant u32 7
      %c9 = Constant u32 9
      %main = Function void
      %entry = Label void %merge 1
      %v = InputLoad u32 %in %c0
      %sel = IAnd u32 %v %c3
    )" + switchOp + R"(
      %x = Label void 0
      OutputStore void %o null %c5
      Branch void %merge
      %y = Label void 0
      OutputStore void %o null %c7
      Branch void %merge
      %d = Label void 0
      OutputStore void %o null %c9
      Branch void %merge
      %merge = Label void 0
      Return void
      FunctionEnd void
    )";
}

struct SwitchCase {
  const char* name;
  const char* switchOp;

  friend void PrintTo(const SwitchCase& c, std::ostream* os) { *os << c.name; }
};

class IrkitCfgCleanupSwitchValues : public testing::TestWithParam<SwitchCase> { };

// The first pair of a value is the one that runs, also when it goes where
// the default goes and is dropped.
TEST_P(IrkitCfgCleanupSwitchValues, KeepsWhereEachValueGoes) {
  irkit::test::IrProgram program = parseIr(switchProgram(GetParam().switchOp));
  const Builder reference = program.builder;

  runCleanupToFixedPoint(program.builder);
  std::string text = printIr(program.builder);
  EXPECT_EQ(std::vector<std::string> { }, irkit::test::collectBlockFormErrors(program.builder)) << text;
  EXPECT_EQ("", irkit::test::compareOnRandomInputs(reference, program.builder)) << text;
}

const SwitchCase SwitchCases[] = {
  { .name = "RepeatedValueFirstToDefault", .switchOp = "Switch void %sel %d %c1 %d %c1 %x" },
  { .name = "RepeatedValuesAmongOthers", .switchOp = "Switch void %sel %d %c2 %y %c1 %d %c3 %d %c1 %x %c2 %x %c3 %y" },
  { .name = "RepeatedValueFirstToCase", .switchOp = "Switch void %sel %d %c1 %x %c1 %d %c2 %y" },
};

INSTANTIATE_TEST_SUITE_P(Cases, IrkitCfgCleanupSwitchValues, testing::ValuesIn(SwitchCases),
  [](const testing::TestParamInfo<SwitchCase>& info) { return std::string(info.param.name); });

}
