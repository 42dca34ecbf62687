#include <gtest/gtest.h>

#include "irkit/ir/builder.h"
#include "irkit/passes/pass_test.h"
#include "irkit/passes/remove_unused_pass.h"

using namespace irkit::ir;
using irkit::test::PassCase;
using irkit::test::parseIr;

namespace {

std::optional<bool> runRemoveUnused(Builder& builder) {
  RemoveUnusedPass::runPass(builder);
  return std::nullopt;
}

class IrkitRemoveUnusedPass : public testing::TestWithParam<PassCase> { };

TEST_P(IrkitRemoveUnusedPass, LeavesTheGolden) {
  irkit::test::expectPassCase(GetParam(), runRemoveUnused);
}

const PassCase RemoveUnusedCases[] = {
  { .name = "Empty", .input = "", .golden = "" },

  // The chain goes in one run, with the name of its last op and the
  // constant only it read.
  { .name = "ChainWithOnlyDebugUser", .input = R"(
      %ep = EntryPoint void %main 32
      %one = Constant f32 1.0
      %main = Function void
      %entry = Label void 0
      %a = FAdd f32 %one %one
      %b = FMul f32 %a %a
      %c = FSub f32 %b %one
      DebugName void %c "c"
      Return void
      FunctionEnd void
    )", .golden = R"(
      %1 = EntryPoint void %3 32
      %3 = Function void
      %4 = Label void 0
      %9 = Return void
      %10 = FunctionEnd void
    )" },

  // A value loses its readers one at a time, one of them naming it twice;
  // it stays while a live op still reads it, and a constant whose every
  // reader went goes with them.
  { .name = "ReadersCountedOnceEach", .input = R"(
      %ep = EntryPoint void %main 1
      %out = DclOutput u32 %ep 0 0
      %one = Constant u32 1
      %two = Constant u32 2
      %main = Function void
      %entry = Label void 0
      %v = IAdd u32 %one %one
      %a = IMul u32 %v %v
      %b = IAdd u32 %v %two
      %c = ISub u32 %a %b
      OutputStore void %out null %v
      Return void
      FunctionEnd void
    )", .golden = R"(
      %1 = EntryPoint void %5 1
      %2 = DclOutput u32 %1 0 0
      %3 = Constant u32 1
      %5 = Function void
      %6 = Label void 0
      %7 = IAdd u32 %3 %3
      %11 = OutputStore void %2 null %7
      %12 = Return void
      %13 = FunctionEnd void
    )" },

  // Inputs go with their Semantic and name; outputs and transform-feedback
  // declarations stay although nothing writes them.
  { .name = "UnusedDeclarations", .input = R"(
      %ep = EntryPoint void %main 1
      %in = DclInput f32x4 %ep 0 0 0
      Semantic void %in 0 "TEXCOORD"
      DebugName void %in "uv"
      %out = DclOutput f32x4 %ep 0 0
      DclXfb void %out 0 16 0
      %main = Function void
      %entry = Label void 0
      Return void
      FunctionEnd void
    )", .golden = R"(
      %1 = EntryPoint void %7 1
      %5 = DclOutput f32x4 %1 0 0
      %6 = DclXfb void %5 0 16 0
      %7 = Function void
      %8 = Label void 0
      %9 = Return void
      %10 = FunctionEnd void
    )" },

  // A stored temporary stays; one only read into unused values goes with
  // its loads.
  { .name = "Temporaries", .input = R"(
      %ep = EntryPoint void %main 32
      %kept = DclTmp u32 %ep
      %dropped = DclTmp u32 %ep
      %c0 = Constant u32 0
      %main = Function void
      %entry = Label void 0
      TmpStore void %kept %c0
      %a = TmpLoad u32 %dropped
      %b = TmpLoad u32 %dropped
      Return void
      FunctionEnd void
    )", .golden = R"(
      %1 = EntryPoint void %5 32
      %2 = DclTmp u32 %1
      %4 = Constant u32 0
      %5 = Function void
      %6 = Label void 0
      %7 = TmpStore void %2 %4
      %10 = Return void
      %11 = FunctionEnd void
    )" },

  // Calls are removed only to a pure function that ends before them. The
  // first function counts the EntryPoint ahead of it as a side effect.
  { .name = "CallsByCalleePosition", .input = R"(
      %ep = EntryPoint void %main 32
      %c1 = Constant u32 1
      %first = Function u32
      %first_block = Label void 0
      Return void %c1
      FunctionEnd void
      %pure = Function u32
      %pure_block = Label void 0
      %p = IAdd u32 %c1 %c1
      Return void %p
      FunctionEnd void
      %main = Function void
      %entry = Label void 0
      %x = FunctionCall u32 %first
      %y = FunctionCall u32 %pure
      %z = FunctionCall u32 %later
      Return void
      FunctionEnd void
      %later = Function u32
      %later_block = Label void 0
      Return void %c1
      FunctionEnd void
    )", .golden = R"(
      %1 = EntryPoint void %12 32
      %2 = Constant u32 1
      %3 = Function u32
      %4 = Label void 0
      %5 = Return void %2
      %6 = FunctionEnd void
      %7 = Function u32
      %8 = Label void 0
      %9 = IAdd u32 %2 %2
      %10 = Return void %9
      %11 = FunctionEnd void
      %12 = Function void
      %13 = Label void 0
      %14 = FunctionCall u32 %3
      %16 = FunctionCall u32 %19
      %17 = Return void
      %18 = FunctionEnd void
      %19 = Function u32
      %20 = Label void 0
      %21 = Return void %2
      %22 = FunctionEnd void
    )" },

  // A loop phi and the op it feeds only use each other; neither counts as
  // unused. An op reading one value twice removes it once.
  { .name = "CycleAndRepeatedOperand", .input = R"(
      %ep = EntryPoint void %main 32
      %c0 = Constant u32 0
      %c1 = Constant u32 1
      %true = Constant bool 1
      %main = Function void
      %entry = Label void 0
      Branch void %header
      %header = Label void %merge %header 2
      %i = Phi u32 %entry %c0 %header %next
      %next = IAdd u32 %i %c1
      %twice = IMul u32 %c1 %c1
      %square = IMul u32 %twice %twice
      BranchConditional void %true %header %merge
      %merge = Label void 0
      Return void
      FunctionEnd void
    )", .golden = R"(
      %1 = EntryPoint void %5 32
      %2 = Constant u32 0
      %3 = Constant u32 1
      %4 = Constant bool 1
      %5 = Function void
      %6 = Label void 0
      %7 = Branch void %8
      %8 = Label void %14 %8 2
      %9 = Phi u32 %6 %2 %8 %10
      %10 = IAdd u32 %9 %3
      %13 = BranchConditional void %4 %8 %14
      %14 = Label void 0
      %15 = Return void
      %16 = FunctionEnd void
    )" },
};

INSTANTIATE_TEST_SUITE_P(Cases, IrkitRemoveUnusedPass, testing::ValuesIn(RemoveUnusedCases), irkit::test::PassCaseName());

// The removed constant leaves the de-duplication: asking for the same value
// again gives a new op rather than the removed def.
TEST(IrkitRemoveUnusedConstants, RemovedConstantIsMadeAfresh) {
  irkit::test::IrProgram p = parseIr(R"(
    %unused = Constant u32 7
    %ep = EntryPoint void %main 32
    %main = Function void
    %entry = Label void 0
    Return void
    FunctionEnd void
  )");
  SsaDef removed = p["unused"];
  RemoveUnusedPass::runPass(p.builder);
  EXPECT_EQ(OpCode(0), p.builder.getOp(removed).getOpCode());

  SsaDef fresh = p.builder.makeConstantU32(7);
  EXPECT_EQ(OpCode::Constant, p.builder.getOp(fresh).getOpCode());
  EXPECT_EQ(1u, p.builder.getOp(fresh).getOperandCount());
  EXPECT_EQ(fresh, p.builder.makeConstantU32(7));
}

}
