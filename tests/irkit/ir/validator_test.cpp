#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "irkit/ir/validator.h"
#include "irkit/util/logger.h"

#include "irkit/ir_text.h"
#include "irkit/recording_logger.h"

using namespace irkit::ir;
using irkit::test::IrProgram;
using irkit::test::parseIr;
using irkit::test::printIr;

namespace {

constexpr const char* Program = R"(
  %ep = EntryPoint void %main 32
  %c1 = Constant f32 1.0
  %c2 = Constant f32 2.0
  %n = Constant u32 3
  %t = Constant bool 1
  %main = Function void
  %block = Label void 0
  %sum = FAdd f32 %c1 %c2
  %less = FEq bool %sum %c2
  %pick = Select f32 %less %sum %c1
  BranchConditional void %t %exit %exit
  %exit = Label void 0
  Return void
  FunctionEnd void
)";

struct BreakCase {
  const char* name;
  std::function<void (IrProgram&)> breakIt;
  const char* error;
};

class IrkitValidator : public testing::TestWithParam<BreakCase> { };

TEST_P(IrkitValidator, CatchesBrokenIr) {
  IrProgram p = parseIr(Program);
  ASSERT_TRUE(Validator(p.builder).collectErrors().empty()) << printIr(p.builder);

  GetParam().breakIt(p);
  std::vector<std::string> errors = Validator(p.builder).collectErrors();

  bool found = false;
  for (const std::string& error : errors)
    found = found || error.find(GetParam().error) != std::string::npos;
  EXPECT_TRUE(found) << "expected \"" << GetParam().error << "\" in "
    << testing::PrintToString(errors) << "\n" << printIr(p.builder);
}

INSTANTIATE_TEST_SUITE_P(Faults, IrkitValidator, testing::Values(
  BreakCase { .name = "declaration_after_code", .breakIt = [] (IrProgram& p) {
    p.builder.addBefore(SsaDef(), Op::DclParam(ScalarType::F32));
  }, .error = "declaration after the first code op" },
  BreakCase { .name = "code_before_declarations", .breakIt = [] (IrProgram& p) {
    p.builder.addAfter(SsaDef(), Op::Unreachable());
  }, .error = "code start is" },
  BreakCase { .name = "cursor_on_nothing", .breakIt = [] (IrProgram& p) {
    p.builder.setCursor(SsaDef(999));
  }, .error = "cursor %999 names no op" },
  BreakCase { .name = "missing_operand", .breakIt = [] (IrProgram& p) {
    p.builder.rewriteOp(p["sum"], Op(OpCode::FAdd, ScalarType::F32).addOperand(p["c1"]));
  }, .error = "has 1 operands" },
  BreakCase { .name = "unknown_def", .breakIt = [] (IrProgram& p) {
    p.builder.rewriteOp(p["sum"], Op::FAdd(ScalarType::F32, p["c1"], SsaDef(500)));
  }, .error = "operand 1 names %500, which holds no op" },
  BreakCase { .name = "reference_high_word", .breakIt = [] (IrProgram& p) {
    Op op = Op::FAdd(ScalarType::F32, p["c1"], p["c2"]);
    op.setOperand(1, uint64_t(p["c2"].getId()) | (uint64_t(1) << 32));
    p.builder.rewriteOp(p["sum"], std::move(op));
  }, .error = "non-zero high word" },
  BreakCase { .name = "arithmetic_type", .breakIt = [] (IrProgram& p) {
    p.builder.rewriteOp(p["sum"], Op::FAdd(ScalarType::F32, p["c1"], p["n"]));
  }, .error = "operand 1 has type u32, result f32" },
  BreakCase { .name = "comparison_result", .breakIt = [] (IrProgram& p) {
    p.builder.rewriteOp(p["less"], Op::FEq(ScalarType::U32, p["sum"], p["c2"]));
  }, .error = "instead of bool" },
  BreakCase { .name = "condition_not_bool", .breakIt = [] (IrProgram& p) {
    p.builder.rewriteOp(p["pick"], Op::Select(ScalarType::F32, p["n"], p["sum"], p["c1"]));
  }, .error = "condition is not bool" },
  BreakCase { .name = "branch_to_non_label", .breakIt = [] (IrProgram& p) {
    SsaDef branch = p.builder.getPrevDef(p["exit"]);
    p.builder.rewriteOp(branch, Op::BranchConditional(p["t"], p["sum"], p["exit"]));
  }, .error = "target 1 is not a Label" },
  BreakCase { .name = "constant_literal_count", .breakIt = [] (IrProgram& p) {
    p.builder.add(Op(OpCode::Constant, BasicType(ScalarType::F32, 4)).addOperand(uint64_t(0)));
  }, .error = "has 1 literals for 4 scalars" },
  BreakCase { .name = "odd_phi", .breakIt = [] (IrProgram& p) {
    p.builder.addAfter(p["exit"], Op(OpCode::Phi, ScalarType::F32).addOperand(p["block"]));
  }, .error = "odd operand count" },
  BreakCase { .name = "void_label", .breakIt = [] (IrProgram& p) {
    p.builder.rewriteOp(p["exit"], Op(OpCode::Label, ScalarType::U32).addOperand(uint64_t(0)));
  }, .error = "instead of void" }),
  [] (const testing::TestParamInfo<BreakCase>& info) { return std::string(info.param.name); });


}

TEST(IrkitValidatorReport, LogsEachErrorAndFails) {
  IrProgram p = parseIr(Program);
  irkit::test::RecordingLogger capture;
  EXPECT_TRUE(Validator(p.builder).validate());
  EXPECT_TRUE(capture.errors.empty());

  p.builder.setCursor(SsaDef(999));
  p.builder.rewriteOp(p["sum"], Op::FAdd(ScalarType::F32, p["c1"], p["n"]));
  EXPECT_FALSE(Validator(p.builder).validate());
  EXPECT_EQ(2u, capture.errors.size());
}

TEST(IrkitValidatorReport, UnknownDefDoesNotGrowTheBuilder) {
  IrProgram p = parseIr(Program);
  uint32_t maxDef = p.builder.getMaxDef();
  p.builder.rewriteOp(p["sum"], Op::FAdd(ScalarType::F32, p["c1"], SsaDef(50000)));
  EXPECT_EQ(maxDef, p.builder.getMaxDef());
}
