/*
 * Supplies the shader, the pass wrappers and the checks shared by tests of the arithmetic
 * lowerings. expectLoweringCase parses a case, keeps a copy as reference, runs the pass and
 * compares the printed result with the golden. expectLoweringKeepsResults then validates the
 * program, executes it against the reference on random inputs and takes it on to SPIR-V.
 */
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
  // The options are captured by value, because the returned function outlives the argument. A
  // lowering does not report progress, hence the empty optional.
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
    // Other kinds of op can carry the same debug name, so the named op must also be a Function.
    if (op.getOpCode() == ir::OpCode::DebugName && op.getLiteralString(1) == name &&
        builder.getOperandOp(op, 0).getOpCode() == ir::OpCode::Function)
      return op.getOperandDef(0);
  }
  return ir::SsaDef();
}

// Ids follow the order of the lines, so adding or moving a line here renumbers the goldens of the
// cases. The case's declarations come after the shared ones and its code after the loads, so both
// can use every name above them.
IrProgram parseLoweringShader(const std::string& declarations, const std::string& code) {
  return parseShaderBlock(R"(
    %uin = DclInput u32x4 %ep 0 0 1
    %fin = DclInput f32x4 %ep 1 0 0
    %uout = DclOutput u32x4 %ep 0 0
    %fout = DclOutput f32x4 %ep 1 0
    %c0 = Constant u32 0
    %c1 = Constant u32 1
    %c2 = Constant u32 2
    %c3 = Constant u32 3
  )" + declarations + "\n", R"(
    %u = InputLoad u32x4 %uin null
    %x = CompositeExtract u32 %u %c0
    %y = CompositeExtract u32 %u %c1
    %z = CompositeExtract u32 %u %c2
    %w = CompositeExtract u32 %u %c3
    %f = InputLoad f32x4 %fin null
    %a = CompositeExtract f32 %f %c0
    %b = CompositeExtract f32 %f %c1
    %c = CompositeExtract f32 %f %c2
    %d = CompositeExtract f32 %f %c3
  )" + code);
}

void expectLoweringKeepsResults(const IrProgram& reference, IrProgram lowered, const interp::DifferentialOptions& options) {
  std::string printed = printIr(lowered.builder);
  EXPECT_EQ(std::vector<std::string> { }, ir::Validator(lowered.builder).collectErrors()) << printed;
  // Has to run before the descriptor types are resolved, so that it executes the program just as
  // the pass left it.
  EXPECT_EQ("", interp::compareOnRandomEnvironments(reference.builder, lowered.builder, options));

  resolveDescriptorTypes(lowered);
  Lowering spirv = lowerProgram(lowered.builder);
  ASSERT_TRUE(spirv.succeeded) << printed;
  EXPECT_EQ(std::vector<std::string> { }, spirv.errors) << printed;
  EXPECT_TRUE(passesSpirvVal(spirv.words)) << printed;
}

void expectLoweringCase(const LoweringCase& c, const PassRun& pass) {
  IrProgram program = parseLoweringShader(c.declarations, c.code);
  if (c.preciseOp) {
    ir::Op op = program.builder.getOp(program[c.preciseOp]);
    op.setFlags(op.getFlags() | ir::OpFlag::Precise);
    program.builder.rewriteOp(program[c.preciseOp], std::move(op));
  }
  // Copied after the precise flag is set, so that the two programs differ only by the pass.
  IrProgram reference = program;
  std::string before = printIr(program.builder);
  pass(program.builder);
  std::string after = printIr(program.builder);
  if (c.golden) {
    // An empty golden stands for the text before the run; a null one skips the comparison.
    EXPECT_EQ(normalizeIr(*c.golden ? c.golden : before), normalizeIr(after));
  }

  // Such a case is only validated: it skips the run against the reference as well as SPIR-V.
  if (!c.lowersToSpirv) {
    EXPECT_EQ(std::vector<std::string> { }, ir::Validator(program.builder).collectErrors()) << after;
    return;
  }
  interp::DifferentialOptions options;
  options.floatLimit = c.floatLimit;
  options.tolerance = c.tolerance;
  expectLoweringKeepsResults(reference, program, options);
}

}
