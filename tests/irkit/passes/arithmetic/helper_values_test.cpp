/*
 * Lowers small shaders so that the arithmetic pass generates its helper functions, then runs those
 * helpers alone in the interpreter on chosen arguments. The shader text only has to contain an op
 * that needs the helper; its inputs are not fed, since callHelper looks the function up by name
 * and passes the arguments itself. Results are compared exactly, mostly at edges such as zero
 * divisors, NaN, infinities and range limits. Sine and cosine are instead measured against double
 * precision over a range of points.
 */
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>

#include <gtest/gtest.h>

#include "irkit/passes/arithmetic/arithmetic_test.h"

namespace irkit::test {

namespace {

using interp::Value;

// A pixel shader whose code makes the lowering build a helper, lowered.
IrProgram lowered(const std::string& declarations, const std::string& code, const PassRun& pass) {
  // The pass edits the builder in place, so the returned program holds both the rewritten shader
  // and the helpers that callHelper looks up.
  IrProgram program = parseShaderBlock(declarations, code);
  pass(program.builder);
  return program;
}

// Calls the named helper of a lowered program on arguments.
Value callHelper(const IrProgram& program, const std::string& name, std::vector<Value> arguments) {
  // The checks here are EXPECT because ASSERT macros need a function returning void. A failed
  // lookup therefore prints the whole IR and execution carries on.
  ir::SsaDef function = findFunction(program.builder, name);
  EXPECT_TRUE(function) << name << "\n" << printIr(program.builder);
  interp::RunResult result = interp::call(program.builder, function, std::move(arguments));
  EXPECT_EQ(interp::Status::Ok, result.status) << result.message;
  EXPECT_TRUE(result.returnValue.isDefined()) << result.returnValue;
  return result.returnValue;
}

Value f32(float value) { return interp::makeF32(value); }
Value u32(uint32_t value) { return interp::makeU32(value); }

// Declarations shared by both division tests. The two constants serve as component indices for
// taking the operands out of the input vector.
const char* const UDivCode = R"(
  %in = DclInput u32x2 %ep 0 0 1
  %c0 = Constant u32 0
  %c1 = Constant u32 1
)";

// One helper serves both UDiv and UMod: it returns the quotient in component 0 and the remainder
// in component 1. For 7 and 2 that is (3, 1), and a zero divisor gives all ones in both.
TEST(HelperValues, UnsignedDivisionByZeroGivesAllOnes) {
  IrProgram program = lowered(UDivCode, R"(
    %ab = InputLoad u32x2 %in null
    %a = CompositeExtract u32 %ab %c0
    %b = CompositeExtract u32 %ab %c1
    %q = UDiv u32 %a %b
    %r = UMod u32 %a %b
  )", earlyLowering());
  EXPECT_EQ(interp::makeU32x2(0xffffffffu, 0xffffffffu), callHelper(program, "udiv_u32", { u32(7), u32(0) }));
  EXPECT_EQ(interp::makeU32x2(3, 1), callHelper(program, "udiv_u32", { u32(7), u32(2) }));
}

// Two divisions lowered in one call end up with one helper, but the pass does not pick up a helper
// left by an earlier call, so a second call adds another of the same name.
TEST(HelperValues, DivisionsShareTheirHelperWithinOneEntryCallOnly) {
  IrProgram program = parseShaderBlock(UDivCode, R"(
    %ab = InputLoad u32x2 %in null
    %a = CompositeExtract u32 %ab %c0
    %b = CompositeExtract u32 %ab %c1
    %q = UDiv u32 %a %b
    %r = UDiv u32 %b %a
  )");
  ir::ArithmeticPass::runEarlyLoweringPass(program.builder, allArithmeticHelpers());
  // Counts debug names rather than looking up a function, because after the second call two
  // helpers carry the same name and a lookup by name could not tell one from two.
  auto countHelpers = [&]() {
    uint32_t count = 0;
    for (const ir::Op& op : program.builder.getDeclarations())
      count += op.getOpCode() == ir::OpCode::DebugName && op.getLiteralString(1) == "udiv_u32";
    return count;
  };
  EXPECT_EQ(1u, countHelpers());

  // A division added later, lowered by a second entry call, gets its own.
  ir::SsaDef q = program["q"];
  // Divides %a by itself. It is inserted after %q, so %a is already defined at that point and the
  // new op is valid where it stands.
  ir::Op extra(ir::OpCode::UDiv, ir::Type(ir::ScalarType::U32));
  extra.addOperandPair(program["a"], program["a"]);
  program.builder.addAfter(q, std::move(extra));
  ir::ArithmeticPass::runEarlyLoweringPass(program.builder, allArithmeticHelpers());
  EXPECT_EQ(2u, countHelpers());
}

const char* const FloatInput = "%in = DclInput f32 %ep 0 0 0\n";
const char* const HalfInput = "%in = DclInput f16 %ep 0 0 0\n";

// One row of the conversion table: a shader that makes the pass build the helper, the helper's
// name, and one input with its expected result.
struct ConversionCase {
  const char* helper;
  const char* code;
  // Selects both the input declaration and the argument type, so it must agree with the type that
  // the row's code loads.
  bool half;
  float input;
  // Expected integer as 64 bits. Negative results are written sign-extended, for example
  // uint64_t(-7), and are normalized to the result type before the comparison.
  uint64_t expected;
};

class ConversionHelpers : public testing::TestWithParam<ConversionCase> { };

TEST_P(ConversionHelpers, SaturateToTheDestinationRange) {
  const ConversionCase& c = GetParam();
  IrProgram program = lowered(c.half ? HalfInput : FloatInput, c.code, lateLowering());
  // The table stores its inputs as f32, so half cases are rounded to f16 first. The values used
  // there, 300 and 40000 with either sign, are exact in f16.
  Value argument = c.half ? interp::makeF16(interp::roundToF16(double(c.input))) : f32(c.input);
  Value result = callHelper(program, c.helper, { argument });
  ASSERT_EQ(1u, result.scalars.size());
  // Both sides must have the same form for narrow types: uint64_t(-128) has its upper bits set,
  // and normalizing it for i8 makes it comparable with the stored bits.
  EXPECT_EQ(interp::normalizeBits(result.scalarType(0), c.expected), result.scalars[0].bits)
    << c.helper << "(" << c.input << ") = " << result;
}

constexpr float Inf = std::numeric_limits<float>::infinity();
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
const char* const ToI32 = "%v = InputLoad f32 %in null\n%r = ConvertFtoI i32 %v\n";
const char* const ToU32 = "%v = InputLoad f32 %in null\n%r = ConvertFtoI u32 %v\n";
const char* const HalfToI8 = "%v = InputLoad f16 %in null\n%r = ConvertFtoI i8 %v\n";
const char* const HalfToU8 = "%v = InputLoad f16 %in null\n%r = ConvertFtoI u8 %v\n";
const char* const HalfToI16 = "%v = InputLoad f16 %in null\n%r = ConvertFtoI i16 %v\n";

// NaN gives 0, values outside the range stop at the nearest limit, and fractions are cut towards
// zero, so -7.75 gives -7. 2147483520 is 2^31 - 128 and 4294967040 is 2^32 - 256, the largest f32
// values below each upper limit; they must come through unchanged, which catches a clamp that
// starts too early.
INSTANTIATE_TEST_SUITE_P(Table, ConversionHelpers, testing::Values(
  ConversionCase { "cvt_f32_i32", ToI32, false, NaN, 0 },
  ConversionCase { "cvt_f32_i32", ToI32, false, 3.0e9f, 2147483647 },
  ConversionCase { "cvt_f32_i32", ToI32, false, Inf, 2147483647 },
  ConversionCase { "cvt_f32_i32", ToI32, false, -Inf, uint64_t(-2147483648ll) },
  ConversionCase { "cvt_f32_i32", ToI32, false, -3.0e9f, uint64_t(-2147483648ll) },
  ConversionCase { "cvt_f32_i32", ToI32, false, 2147483520.0f, 2147483520 },
  ConversionCase { "cvt_f32_i32", ToI32, false, -7.75f, uint64_t(-7) },
  ConversionCase { "cvt_f32_u32", ToU32, false, -1.0f, 0 },
  ConversionCase { "cvt_f32_u32", ToU32, false, -Inf, 0 },
  ConversionCase { "cvt_f32_u32", ToU32, false, NaN, 0 },
  ConversionCase { "cvt_f32_u32", ToU32, false, Inf, 4294967295u },
  ConversionCase { "cvt_f32_u32", ToU32, false, 4294967040.0f, 4294967040u },
  ConversionCase { "cvt_f16_i8", HalfToI8, true, 300.0f, 127 },
  ConversionCase { "cvt_f16_i8", HalfToI8, true, -300.0f, uint64_t(-128) },
  ConversionCase { "cvt_f16_u8", HalfToU8, true, 300.0f, 255 },
  ConversionCase { "cvt_f16_i16", HalfToI16, true, 40000.0f, 32767 },
  ConversionCase { "cvt_f16_i16", HalfToI16, true, -40000.0f, uint64_t(-32768) }
));

// Adds up absolute byte differences on top of the third argument, skipping lanes where the byte of
// the first argument is zero.
TEST(HelperValues, MaskedSadSumsTheCountedLanes) {
  IrProgram program = lowered("%in = DclInput u32x3 %ep 0 0 1\n%c0 = Constant u32 0\n%c1 = Constant u32 1\n%c2 = Constant u32 2\n", R"(
    %v = InputLoad u32x3 %in null
    %a = CompositeExtract u32 %v %c0
    %b = CompositeExtract u32 %v %c1
    %c = CompositeExtract u32 %v %c2
    %r = UMSad u32 %a %b %c
  )", lateLowering());
  // The byte differences are 3, 1, 1 and 3, which makes 8, and the starting value 10 brings it to
  // 18.
  EXPECT_EQ(u32(18), callHelper(program, "msad", { u32(0x01020304), u32(0x04030201), u32(10) }));
  // Only the lane holding 0xff in the first argument counts, giving 255. The lanes where just the
  // second argument is 0xff add nothing.
  EXPECT_EQ(u32(255), callHelper(program, "msad", { u32(0x00ff0000), u32(0xff00ff00), u32(0) }));
  // The sum wraps at 32 bits: a difference of 1 added to 0xffffffff gives 0.
  EXPECT_EQ(u32(0), callHelper(program, "msad", { u32(0x00000001), u32(0), u32(0xffffffffu) }));
}

TEST(HelperValues, PackingSaturatesFiniteValues) {
  IrProgram program = lowered("%in = DclInput f32x2 %ep 0 0 0\n",
    "%v = InputLoad f32x2 %in null\n%r = ConvertF32toPackedF16 u32 %v\n", lateLowering());
  // Component 0 goes into the low half. 70000 is above the largest finite f16, 65504, so it
  // becomes 0x7bff, and -1e30 becomes 0xfbff in the high half.
  EXPECT_EQ(u32(0xfbff7bffu), callHelper(program, "f32_to_f16", { interp::makeF32x2(70000.0f, -1.0e30f) }));
  // Saturation covers finite inputs only: infinity stays infinity as 0x7c00, next to 0x3c00 for
  // 1.0.
  EXPECT_EQ(u32(0x7c003c00u), callHelper(program, "f32_to_f16", { interp::makeF32x2(1.0f, Inf) }));
}

TEST(HelperValues, LegacyLogarithmAndProduct) {
  IrProgram program = lowered("%in = DclInput f32x2 %ep 0 0 0\n%c0 = Constant u32 0\n%c1 = Constant u32 1\n", R"(
    %v = InputLoad f32x2 %in null
    %a = CompositeExtract f32 %v %c0
    %b = CompositeExtract f32 %v %c1
    %l = FLog2Legacy f32 %a
    %m = FMulLegacy f32 %a %b
    %p = FPowLegacy f32 %a %b
  )", lateLowering());
  // The logarithm of either zero is the lowest finite f32 instead of minus infinity, and the sign
  // of the input is dropped, so -8 gives 3.
  EXPECT_EQ(f32(-3.4028235e38f), callHelper(program, "log2_legacy_f32", { f32(0.0f) }));
  EXPECT_EQ(f32(-3.4028235e38f), callHelper(program, "log2_legacy_f32", { f32(-0.0f) }));
  EXPECT_EQ(f32(3.0f), callHelper(program, "log2_legacy_f32", { f32(-8.0f) }));
  // A zero factor wins over infinity and NaN, where an ordinary product would give NaN.
  EXPECT_EQ(f32(0.0f), callHelper(program, "mul_legacy_f32", { f32(0.0f), f32(Inf) }));
  EXPECT_EQ(f32(0.0f), callHelper(program, "mul_legacy_f32", { f32(NaN), f32(0.0f) }));
  EXPECT_EQ(f32(6.0f), callHelper(program, "mul_legacy_f32", { f32(2.0f), f32(3.0f) }));
  EXPECT_EQ(f32(1.0f), callHelper(program, "pow_legacy_f32", { f32(0.0f), f32(0.0f) }));
  EXPECT_EQ(f32(1.0f), callHelper(program, "pow_legacy_f32", { f32(Inf), f32(0.0f) }));
}

// Largest distance of the helper's sine and cosine from the double-precision
// values over evenly spaced points of a range.
std::pair<double, double> sinCosErrors(const IrProgram& program, double from, double to, uint32_t points) {
  ir::SsaDef function = findFunction(program.builder, "sincos");
  double sinError = 0.0;
  double cosError = 0.0;
  // The loop includes both ends of the range, so it takes points + 1 samples.
  for (uint32_t i = 0; i <= points; i++) {
    // The sample is rounded to f32 before the exact value is computed from it. The rounding of the
    // sample point therefore does not count as an error of the helper.
    float x = float(from + (to - from) * double(i) / double(points));
    interp::RunResult result = interp::call(program.builder, function, { f32(x) });
    EXPECT_EQ(interp::Status::Ok, result.status) << result.message;
    sinError = std::max(sinError, std::fabs(double(interp::asF32(result.returnValue, 0)) - std::sin(double(x))));
    cosError = std::max(cosError, std::fabs(double(interp::asF32(result.returnValue, 1)) - std::cos(double(x))));
  }
  return { sinError, cosError };
}

TEST(HelperValues, SinCosStaysCloseToTheExactValues) {
  IrProgram program = lowered(FloatInput, "%v = InputLoad f32 %in null\n%s = FSin f32 %v\n%c = FCos f32 %v\n", earlyLowering());
  auto [nearSin, nearCos] = sinCosErrors(program, -2.0 * std::numbers::pi, 2.0 * std::numbers::pi, 2000);
  auto [farSin, farCos] = sinCosErrors(program, -1000.0, 1000.0, 2000);
  // Measured on these points; far from zero the f32 reduction by 4/pi
  // costs most of the precision.
  EXPECT_NEAR(5.11e-7, nearSin, 0.01e-7);
  // The tight tolerance pins the measured error from both sides, so a change that makes the helper
  // more precise also fails here until the figures are measured again.
  EXPECT_NEAR(5.17e-7, nearCos, 0.01e-7);
  EXPECT_NEAR(8.27e-5, farSin, 0.01e-5);
  EXPECT_NEAR(8.32e-5, farCos, 0.01e-5);

  Value atMinusZero = callHelper(program, "sincos", { f32(-0.0f) });
  // Compared as bits because -0.0 and 0.0 are equal as floats: the sine of minus zero has to keep
  // its sign.
  EXPECT_EQ(0x80000000u, interp::asU32(atMinusZero, 0));
  EXPECT_EQ(1.0f, interp::asF32(atMinusZero, 1));
  Value atZero = callHelper(program, "sincos", { f32(0.0f) });
  EXPECT_EQ(interp::makeF32x2(0.0f, 1.0f), atZero);
}

}

}
