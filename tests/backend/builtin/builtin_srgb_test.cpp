// The sRGB encoding function's shape: its name and parameter, its place
// ahead of the entry function, alpha passed through, and the generator's
// cursor given back. Its values are checked on the driver
// (builtin_srgb_driver_test.cpp).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backend/builtin/builtin_helpers.h"
#include "backend/builtin/builtin_resource_mapping.h"
#include "backend/builtin/builtin_shader_builder.h"
#include "backend/builtin/builtin_test_support.h"

namespace vexa {
namespace {

using irkit::ir::BasicType;
using irkit::ir::Builder;
using irkit::ir::Op;
using irkit::ir::OpCode;
using irkit::ir::ScalarType;
using irkit::ir::ShaderStage;
using irkit::ir::SsaDef;
using irkit::ir::Type;

class SrgbFunctionProgram : public testing::Test {
protected:
  test::RecordingShaderSink sink;
  VexaBuiltInShaderBuilder context{VexaBuiltInResourceMapping(0), "meta_test", sink};
  Builder builder;

  void SetUp() override { context.declareEntryPoint(builder, ShaderStage::Compute); }

  std::string nameOf(SsaDef def) const { return test::findDebugName(builder, def); }


  // The ops of one opcode inside the function that starts at def.
  uint32_t countInFunction(SsaDef function, OpCode opCode) const {
    uint32_t count = 0;
    for (SsaDef d = function; d && builder.getOp(d).getOpCode() != OpCode::FunctionEnd; d = builder.getNextDef(d))
      count += builder.getOp(d).getOpCode() == opCode;
    return count;
  }
};

TEST_F(SrgbFunctionProgram, FourComponentsEncodeColourAndPassAlpha) {
  const SsaDef value = context.loadPushData(builder, BasicType(ScalarType::F32, 4), 0, "value");
  const SsaDef before = builder.getCursor();
  const SsaDef function = context.emitLinearToSrgbFunction(builder, Type(BasicType(ScalarType::F32, 4)));
  EXPECT_EQ(before, builder.getCursor());

  // The generator's next op lands in main, right after the value.
  const SsaDef call =
      builder.add(Op::FunctionCall(Type(BasicType(ScalarType::F32, 4)), function).addOperand(value));
  EXPECT_EQ(call, builder.getNextDef(before));
  EXPECT_EQ(std::vector<std::string>{}, test::validateProgram(builder)) << test::printProgram(builder);

  EXPECT_EQ("linear_to_srgb_f32x4", nameOf(function));
  ASSERT_EQ(1u, builder.getOp(function).getOperandCount());
  EXPECT_EQ("lin", nameOf(builder.getOp(function).getOperandDef(0)));
  EXPECT_EQ(function, builder.getCodeStart());
  std::vector<SsaDef> functions;
  for (SsaDef d = builder.getCodeStart(); d; d = builder.getNextDef(d)) {
    if (builder.getOp(d).getOpCode() == OpCode::Function)
      functions.push_back(d);
  }
  EXPECT_EQ((std::vector<SsaDef>{function, getEntryPointFunction(builder)}), functions);
  EXPECT_EQ(1u, countInFunction(function, OpCode::FPow));
  EXPECT_EQ(1u, countInFunction(function, OpCode::Select));
}

TEST_F(SrgbFunctionProgram, ThreeComponentsEncodeAllWithoutExtraction) {
  const SsaDef function = context.emitLinearToSrgbFunction(builder, Type(BasicType(ScalarType::F32, 3)));
  EXPECT_EQ("linear_to_srgb_f32x3", nameOf(function));
  EXPECT_EQ(0u, countInFunction(function, OpCode::CompositeExtract));
  EXPECT_EQ(0u, countInFunction(function, OpCode::CompositeConstruct));
  EXPECT_EQ(Type(BasicType(ScalarType::F32, 3)), builder.getOp(function).getType());
}

}  // namespace
}  // namespace vexa
