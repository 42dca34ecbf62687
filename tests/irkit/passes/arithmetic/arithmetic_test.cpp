#include "irkit/passes/arithmetic/arithmetic_test.h"

#include "irkit/ir/validator.h"
#include "irkit/spirv/spirv_test_utils.h"

namespace irkit::test {

ir::ArithmeticPass::Options allArithmeticHelpers() {
  return ir::ArithmeticPass::Options { .dotProductHelpers = 1, .sinCosHelper = 1, .msadHelper = 1,
    .legacyFloatHelpers = 1, .reserved = 1, .f32toF16Helper = 1, .convertFtoIHelpers = 1,
    .gsVertexCountConstant = 1, .convertItoFHelpers = 1 };
}

PassRun earlyLowering(const ir::ArithmeticPass::Options& options) {
  return [options](ir::Builder& builder) -> std::optional<bool> {
    ir::ArithmeticPass::runEarlyLoweringPass(builder, options);
    return std::nullopt;
  };
}

PassRun lateLowering(const ir::ArithmeticPass::Options& options) {
  return [options](ir::Builder& builder) -> std::optional<bool> {
    ir::ArithmeticPass::runLateLoweringPass(builder, options);
    return std::nullopt;
  };
}

PassRun optimizationRound(const ir::ArithmeticPass::Options& options) {
  return [options](ir::Builder& builder) -> std::optional<bool> {
    return ir::ArithmeticPass::runOptimizationPass(builder, options);
  };
}

ir::SsaDef findFunction(const ir::Builder& builder, const std::string& name) {
  for (const ir::Op& op : builder.getDeclarations()) {
    if (op.getOpCode() == ir::OpCode::DebugName && op.getLiteralString(1) == name &&
        builder.getOperandOp(op, 0).getOpCode() == ir::OpCode::Function)
      return op.getOperandDef(0);
  }
  return ir::SsaDef();
}

void expectLoweringKeepsResults(const std::string& text, const PassRun& pass, const interp::Tolerance& tolerance) {
  IrProgram reference = parseIr(text);
  IrProgram lowered = parseIr(text);
  pass(lowered.builder);
  std::string printed = printIr(lowered.builder);
  EXPECT_EQ(std::vector<std::string> { }, ir::Validator(lowered.builder).collectErrors()) << printed;

  interp::DifferentialOptions options;
  options.tolerance = tolerance;
  EXPECT_EQ("", interp::compareOnRandomEnvironments(reference.builder, lowered.builder, options));

  resolveDescriptorTypes(lowered);
  Lowering spirv = lowerProgram(lowered.builder);
  ASSERT_TRUE(spirv.succeeded) << printed;
  EXPECT_EQ(std::vector<std::string> { }, spirv.errors) << printed;
  EXPECT_TRUE(passesSpirvVal(spirv.words)) << printed;
}

}
