/*
 * Runs a small shader through the interpreter and checks its outputs bit for bit. Three
 * interpolation ops each pick a different component of one input, and the specialization constant
 * is stored straight to a fourth output.
 */
#include <gtest/gtest.h>

#include "irkit/interp/interpreter.h"
#include "irkit/ir_text.h"

namespace irkit::test::interp {

namespace {

TEST(InterpreterIoReads, InterpolationReadsTheInputAndSpecConstantsTheirDefault) {
  IrProgram program = parseIr(R"(
    %ep = EntryPoint void %main 1
    %in = DclInput f32x4 %ep 1 0 0
    %specConstant = DclSpecConstant u32 %ep 3 77
    %o0 = DclOutput f32 %ep 0 0
    %o1 = DclOutput f32 %ep 0 1
    %o2 = DclOutput f32 %ep 0 2
    %o3 = DclOutput u32 %ep 0 3
    %c1 = Constant u32 1
    %c2 = Constant u32 2
    %c3 = Constant u32 3
    %off = Constant f32x2 0.5 0.5
    %main = Function void
    %entry = Label void 0
    %a = InterpolateAtCentroid f32 %in %c1
    %b = InterpolateAtSample f32 %in %c2 %c1
    %c = InterpolateAtOffset f32 %in %c3 %off
    OutputStore void %o0 null %a
    OutputStore void %o1 null %b
    OutputStore void %o2 null %c
    OutputStore void %o3 null %specConstant
    Return void
    FunctionEnd void
  )");
  Environment environment;
  // The components hold 1.0, 2.0, 3.0 and 4.0, all different, so a wrong component index shows up
  // as a wrong output.
  environment.inputs[IoSlot::user(1)] = Value::fromBits(ir::BasicType(ir::ScalarType::F32, 4),
    { 0x3f800000u, 0x40000000u, 0x40400000u, 0x40800000u });
  RunResult result = run(program.builder, environment);
  ASSERT_EQ(Status::Ok, result.status) << result.message;
  // Component index 1 selects 2.0, whose bits are 0x40000000; the next two outputs take indices 2
  // and 3.
  EXPECT_EQ(0x40000000u, result.outputs[IoSlot::user(0, 0)].scalars.at(0).bits);
  EXPECT_EQ(0x40400000u, result.outputs[IoSlot::user(0, 1)].scalars.at(0).bits);
  EXPECT_EQ(0x40800000u, result.outputs[IoSlot::user(0, 2)].scalars.at(0).bits);
  EXPECT_EQ(77u, result.outputs[IoSlot::user(0, 3)].scalars.at(0).bits);
}

}

}
