/*
 * Checks IoPass rewrites that adjust input declarations in place or turn an input into a constant.
 * A test parses a small stage from text, runs the pass on its builder and compares the printed
 * program with the expected text. Ops keep their ids across a rewrite, so an op the pass adds
 * shows up with a number above the parsed ones, even when it is placed among the declarations.
 */
#include <gtest/gtest.h>

#include "irkit/passes/io/io_test.h"
#include "irkit/recording_logger.h"

namespace irkit::test {

using namespace ir;

namespace {

// The last operand is a set of bits: 10 is 8 + 2 and becomes 12, which is 8 + 4, so bit 2 gives
// way to bit 4 and bit 8 survives. Inputs with 0 or the flat value 1 stay as they are; the
// built-in array goes from 2 to 4.
TEST(IrkitIoInputFixups, SampleRateShadingReplacesCentroidOnInterpolatedInputs) {
  IrProgram program = parseStage(1, R"(
    %a = DclInput f32x4 %ep 0 0 10
    %b = DclInput f32x4 %ep 1 0 1
    %c = DclInput f32 %ep 2 0
    %pos = DclInputBuiltIn f32x4 %ep 0 0
    %clip = DclInputBuiltIn f32[2] %ep 1 2
  )", "");
  IoPass(program.builder).enableSampleRateShading();
  EXPECT_EQ(normalizeIr(R"(
    %1 = EntryPoint void %7 1
    %2 = DclInput f32x4 %1 0 0 12
    %3 = DclInput f32x4 %1 1 0 1
    %4 = DclInput f32 %1 2 0
    %5 = DclInputBuiltIn f32x4 %1 0 0
    %6 = DclInputBuiltIn f32[2] %1 1 4
    %7 = Function void
    %8 = Label void 0
    %9 = Return void
    %10 = FunctionEnd void
  )"), printProgram(program.builder));
}

// 0x5 has bits 0 and 2 set, so locations 0 and 2 become flat (1), dropping their former 8 and 2,
// while location 1 keeps 0. The built-in numbered 0 is not a location and must not match bit 0.
TEST(IrkitIoInputFixups, FlatInputsByLocationMask) {
  IrProgram program = parseStage(1, R"(
    %a = DclInput f32x4 %ep 0 0 8
    %b = DclInput f32x4 %ep 1 0 0
    %c = DclInput f32x4 %ep 2 0 2
    %d = DclInput f32 %ep 34 0 0
    %pos = DclInputBuiltIn f32x4 %ep 0 0
  )", "");
  IoPass(program.builder).forceFlatInputs(0x5);
  EXPECT_EQ(normalizeIr(R"(
    %1 = EntryPoint void %7 1
    %2 = DclInput f32x4 %1 0 0 1
    %3 = DclInput f32x4 %1 1 0 0
    %4 = DclInput f32x4 %1 2 0 1
    %5 = DclInput f32 %1 34 0 1
    %6 = DclInputBuiltIn f32x4 %1 0 0
    %7 = Function void
    %8 = Label void 0
    %9 = Return void
    %10 = FunctionEnd void
  )"), printProgram(program.builder));
}

TEST(IrkitIoInputFixups, GeometryInputPrimitiveResizesVertexArrays) {
  const char* declarations = R"(
    SetGsInputPrimitive void %ep 3
    %a = DclInput f32x4[3] %ep 0 0 0
    %s = DclInput f32 %ep 1 0 0
    %clip = DclInputBuiltIn f32[2][3] %ep 1 0
  )";
  IrProgram program = parseStage(4, declarations, "");
  std::string before = printProgram(program.builder);
  // Asking for the primitive already set still returns true, so the result does not tell whether
  // anything changed.
  EXPECT_TRUE(IoPass(program.builder).changeGsInputPrimitive(PrimitiveType::Triangles));
  EXPECT_EQ(before, printProgram(program.builder));

  // Just the outer, per-vertex dimension grows from 3 to 6: f32[2][3] becomes f32[2][6], and the
  // scalar input stays a scalar.
  EXPECT_TRUE(IoPass(program.builder).changeGsInputPrimitive(PrimitiveType::TrianglesAdj));
  EXPECT_EQ(normalizeIr(R"(
    %1 = EntryPoint void %6 4
    %2 = SetGsInputPrimitive void %1 4
    %3 = DclInput f32x4[6] %1 0 0 0
    %4 = DclInput f32 %1 1 0 0
    %5 = DclInputBuiltIn f32[2][6] %1 1 0
    %6 = Function void
    %7 = Label void 0
    %8 = Return void
    %9 = FunctionEnd void
  )"), printProgram(program.builder));

  // A patch primitive gives its control-point count.
  EXPECT_TRUE(IoPass(program.builder).changeGsInputPrimitive(PrimitiveType(6 + 5)));
  EXPECT_EQ(5u, program.builder.getOp(program["a"]).getType().getArraySize(0));

  // Without a SetGsInputPrimitive op the call fails and must leave the array sizes alone.
  IrProgram noSetter = parseStage(4, "%a = DclInput f32x4[3] %ep 0 0 0\n", "");
  before = printProgram(noSetter.builder);
  EXPECT_FALSE(IoPass(noSetter.builder).changeGsInputPrimitive(PrimitiveType::Lines));
  EXPECT_EQ(before, printProgram(noSetter.builder));
}

TEST(IrkitIoInputFixups, SampleCountReadsOneSpecializationConstant) {
  IrProgram program = parseStage(1, R"(
    %n = DclInputBuiltIn u32 %ep 15 1
    DebugName void %n "samples"
    %o = DclOutput u32 %ep 0 0
  )", R"(
    %a = InputLoad u32 %n null
    %b = InputLoad u32 %n null
    %c = IAdd u32 %a %b
    OutputStore void %o null %c
  )");
  IoPass(program.builder).lowerSampleCountInput(9);
  EXPECT_EQ(normalizeIr(R"(
    %1 = EntryPoint void %5 1
    %4 = DclOutput u32 %1 0 0
    %13 = DclSpecConstant u32 %1 9 4
    %14 = DebugName void %13 8017363278066704723 7630453
    %5 = Function void
    %6 = Label void 0
    %9 = IAdd u32 %13 %13
    %10 = OutputStore void %4 null %9
    %11 = Return void
    %12 = FunctionEnd void
  )"), printProgram(program.builder));
  // The built-in is gone, so the shader runs with an empty environment; both loads became the
  // constant with id 9 and default 4, hence 4 + 4 = 8.
  irkit::test::interp::RunResult result = irkit::test::runShader(program.builder, { });
  irkit::test::ComponentValues outputs = irkit::test::outputsByComponent(program.builder, result);
  EXPECT_EQ(8u, outputs[std::make_pair(0u, 0u)]);
}

}

}
