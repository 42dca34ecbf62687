#include <gtest/gtest.h>

#include "irkit/passes/fp_mode_cleanup_pass.h"
#include "irkit/passes/pass_test.h"

using namespace irkit::ir;
using irkit::test::PassCase;

namespace {

std::optional<bool> runFpModeCleanup(Builder& builder) {
  FpModeCleanupPass::runPass(builder);
  return std::nullopt;
}

class IrkitFpModeCleanupPass : public testing::TestWithParam<PassCase> { };

TEST_P(IrkitFpModeCleanupPass, LeavesTheGolden) {
  irkit::test::expectPassCase(GetParam(), runFpModeCleanup);
}

const PassCase FpModeCases[] = {
  // Only f32 is computed: the f16 and f64 modes go, f32 stays.
  { .name = "UnusedWidthsDropped", .input = R"(
      %ep = EntryPoint void %main 32
      SetFpMode f16 %ep 0 0
      SetFpMode f32 %ep 2 0
      SetFpMode f64 %ep 0 0
      %one = Constant f32 1.0
      %main = Function void
      %entry = Label void 0
      %a = FAdd f32 %one %one
      Return void
      FunctionEnd void
    )", .golden = R"(
      %1 = EntryPoint void %6 32
      %3 = SetFpMode f32 %1 2 0
      %5 = Constant f32 1065353216
      %6 = Function void
      %7 = Label void 0
      %8 = FAdd f32 %5 %5
      %9 = Return void
      %10 = FunctionEnd void
    )" },

  // An f16 vector counts by its components.
  { .name = "VectorComponentKeepsMode", .input = R"(
      %ep = EntryPoint void %main 32
      SetFpMode f16 %ep 0 0
      %h = Undef f16x2
      %main = Function void
      %entry = Label void 0
      %a = FAdd f16x2 %h %h
      Return void
      FunctionEnd void
    )", .golden = "" },

  // A declaration's type counts like any op's.
  { .name = "DeclarationKeepsMode", .input = R"(
      %ep = EntryPoint void %main 1
      SetFpMode f16 %ep 0 0
      %in = DclInput f16x4 %ep 0 0 0
      %main = Function void
      %entry = Label void 0
      Return void
      FunctionEnd void
    )", .golden = "" },

  { .name = "NoModes", .input = R"(
      %ep = EntryPoint void %main 32
      %main = Function void
      %entry = Label void 0
      Return void
      FunctionEnd void
    )", .golden = "" },
};

INSTANTIATE_TEST_SUITE_P(Cases, IrkitFpModeCleanupPass, testing::ValuesIn(FpModeCases), irkit::test::PassCaseName());

// A mode of another type is not a float width's and is never dropped; the
// validator refuses it, so it is run here without the pass cases' check.
TEST(IrkitFpModeCleanupPassOtherTypes, ModeOfAnotherTypeStays) {
  irkit::test::IrProgram program = irkit::test::parseIr(R"(
      %ep = EntryPoint void %main 32
      SetFpMode u32 %ep 0 0
      %main = Function void
      %entry = Label void 0
      Return void
      FunctionEnd void
    )");
  std::string before = irkit::test::printIr(program.builder);
  FpModeCleanupPass::runPass(program.builder);
  EXPECT_EQ(before, irkit::test::printIr(program.builder));
}

}
