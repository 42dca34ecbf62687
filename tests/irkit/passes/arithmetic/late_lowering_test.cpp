/*
 * Tests late lowering in two ways. A table of small shaders goes through expectLoweringCase, which
 * covers unchanged results, SPIR-V output and, where a row gives one, the expected IR text.
 * Separate tests then look at the lowered program itself: how many helper functions were built,
 * which ops stay when options are off, and what a helper contains when only some options are on.
 */
#include <gtest/gtest.h>

#include "irkit/passes/arithmetic/arithmetic_test.h"

namespace irkit::test {

namespace {

// A row's golden text is null where only the behaviour matters. Rows that convert to f16 set
// floatLimit to 60000, below the largest finite f16, 65504, so that saturation does not come into
// play, and rows with legacy or dot ops allow a small absolute tolerance.
class LateLowering : public testing::TestWithParam<LoweringCase> { };

TEST_P(LateLowering, KeepsResultsAndLowersToSpirv) {
  // The same pass function that the helper value tests use, so both exercise one lowering setup.
  expectLoweringCase(GetParam(), lateLowering());
}

// Rows use names such as %a, %x, %f and %uout without declaring them; the common shader supplies
// them. A min of a max turns into a clamp only when the lower bound is below the upper one: 0 and
// 1 give FClamp, while 1 and 1 keep FMax and FMin. The signed row has the constant first in SMin,
// so operand order must not matter. In golden texts constants appear as raw numbers: 1.0 is
// 1065353216 and -3 is 18446744073709551613. A u16 word is widened to u32 before it is unpacked.
INSTANTIATE_TEST_SUITE_P(Table, LateLowering, testing::Values(
  LoweringCase { .name = "FloatToSignedConversion", .declarations = "",
    .code = "%i = ConvertFtoI i32 %a\n%r = Cast u32 %i\nOutputStore void %uout %c0 %r\n", .golden = nullptr },
  LoweringCase { .name = "FloatToUnsignedConversion", .declarations = "",
    .code = "%r = ConvertFtoI u32 %a\nOutputStore void %uout %c0 %r\n", .golden = nullptr },
  LoweringCase { .name = "VectorConversionCallsPerComponent", .declarations = "",
    .code = "%v = CompositeConstruct f32x2 %a %b\n%i = ConvertFtoI i32x2 %v\n%e = CompositeExtract i32 %i %c1\n"
            "%r = Cast u32 %e\nOutputStore void %uout %c0 %r\n", .golden = nullptr },
  LoweringCase { .name = "UnsignedToFloatThroughU64", .declarations = "",
    .code = "%r = ConvertItoF f32 %x\nOutputStore void %fout %c0 %r\n", .golden = nullptr },
  LoweringCase { .name = "PackThroughTheSaturatingHelper", .declarations = "",
    .code = "%v = CompositeConstruct f32x2 %a %b\n%r = ConvertF32toPackedF16 u32 %v\nOutputStore void %uout %c0 %r\n",
    .golden = nullptr, .floatLimit = 60000.0 },
  LoweringCase { .name = "PackToU16ConvertsTheWord", .declarations = "",
    .code = "%v = CompositeConstruct f32x2 %a %b\n%p = ConvertF32toPackedF16 u16 %v\n%r = ConvertItoI u32 %p\n"
            "OutputStore void %uout %c0 %r\n", .golden = nullptr, .floatLimit = 60000.0 },
  LoweringCase { .name = "MaskedSad", .declarations = "",
    .code = "%r = UMSad u32 %x %y %z\nOutputStore void %uout %c0 %r\n", .golden = nullptr },
  LoweringCase { .name = "LegacyProductsAndPower", .declarations = "",
    .code = "%m = FMulLegacy f32 %a %b\n%s = FMadLegacy f32 %a %b %c\n%p = FPowLegacy f32 %c %d\n"
            "OutputStore void %fout %c0 %m\nOutputStore void %fout %c1 %s\nOutputStore void %fout %c2 %p\n",
    .golden = nullptr, .tolerance = interp::Tolerance::absolute(1e-6) },
  LoweringCase { .name = "VectorLegacyLogarithm", .declarations = "",
    .code = "%v = CompositeConstruct f32x2 %a %b\n%l = FLog2Legacy f32x2 %v\n%r = CompositeExtract f32 %l %c1\n"
            "OutputStore void %fout %c0 %r\n", .golden = nullptr, .tolerance = interp::Tolerance::absolute(1e-6) },
  LoweringCase { .name = "DotProducts", .declarations = "",
    .code = "%p = FDot f32 %f %f\n%l = FDotLegacy f32 %f %f\n%q = FDotAdd f32 %f %f %a\n"
            "OutputStore void %fout %c0 %p\nOutputStore void %fout %c1 %l\nOutputStore void %fout %c2 %q\n",
    .golden = nullptr, .tolerance = interp::Tolerance::absolute(1e-6) },
  LoweringCase { .name = "MinOfMaxWithOrderedBoundsIsAClamp", .declarations = "%zero = Constant f32 0.0\n%one = Constant f32 1.0",
    .code = "%m = FMax f32 %a %zero\n%r = FMin f32 %m %one\nOutputStore void %fout %c0 %r\n", .golden = R"(
%1 = EntryPoint void %12 1
%3 = DclInput f32x4 %1 1 0 0
%4 = DclOutput u32x4 %1 0 0
%5 = DclOutput f32x4 %1 1 0
%6 = Constant u32 0
%10 = Constant f32 0
%11 = Constant f32 1065353216
%12 = Function void
%13 = Label void 0
%19 = InputLoad f32x4 %3 null
%20 = CompositeExtract f32 %19 %6
%25 = FClamp f32 %20 %10 %11
%26 = OutputStore void %5 %6 %25
%27 = Return void
%28 = FunctionEnd void
)" },
  LoweringCase { .name = "MinOfMaxWithEqualBoundsStays", .declarations = "%one = Constant f32 1.0",
    .code = "%m = FMax f32 %a %one\n%r = FMin f32 %m %one\nOutputStore void %fout %c0 %r\n", .golden = R"(
%1 = EntryPoint void %11 1
%3 = DclInput f32x4 %1 1 0 0
%4 = DclOutput u32x4 %1 0 0
%5 = DclOutput f32x4 %1 1 0
%6 = Constant u32 0
%10 = Constant f32 1065353216
%11 = Function void
%12 = Label void 0
%18 = InputLoad f32x4 %3 null
%19 = CompositeExtract f32 %18 %6
%23 = FMax f32 %19 %10
%24 = FMin f32 %23 %10
%25 = OutputStore void %5 %6 %24
%26 = Return void
%27 = FunctionEnd void
)" },
  LoweringCase { .name = "SignedMinOfMaxIsAClamp", .declarations = "%five = Constant i32 5\n%m3 = Constant i32 -3",
    .code = "%i = Cast i32 %x\n%m = SMax i32 %i %m3\n%r = SMin i32 %five %m\n%o = Cast u32 %r\nOutputStore void %uout %c0 %o\n",
    .golden = R"(
%1 = EntryPoint void %12 1
%2 = DclInput u32x4 %1 0 0 1
%4 = DclOutput u32x4 %1 0 0
%5 = DclOutput f32x4 %1 1 0
%6 = Constant u32 0
%10 = Constant i32 5
%11 = Constant i32 18446744073709551613
%12 = Function void
%13 = Label void 0
%14 = InputLoad u32x4 %2 null
%15 = CompositeExtract u32 %14 %6
%24 = Cast i32 %15
%26 = SClamp i32 %24 %11 %10
%27 = Cast u32 %26
%28 = OutputStore void %4 %6 %27
%29 = Return void
%30 = FunctionEnd void
)" },
  LoweringCase { .name = "UnpackFromU16", .declarations = "",
    .code = "%h = ConvertItoI u16 %x\n%v = ConvertPackedF16toF32 f32x2 %h\n%r = CompositeExtract f32 %v %c0\n"
            "OutputStore void %fout %c0 %r\n", .golden = R"(
%1 = EntryPoint void %10 1
%2 = DclInput u32x4 %1 0 0 1
%4 = DclOutput u32x4 %1 0 0
%5 = DclOutput f32x4 %1 1 0
%6 = Constant u32 0
%10 = Function void
%11 = Label void 0
%12 = InputLoad u32x4 %2 null
%13 = CompositeExtract u32 %12 %6
%22 = ConvertItoI u16 %13
%28 = ConvertItoI u32 %22
%23 = ConvertPackedF16toF32 f32x2 %28
%24 = CompositeExtract f32 %23 %6
%25 = OutputStore void %5 %6 %24
%26 = Return void
%27 = FunctionEnd void
)" }
), LoweringCaseName());

// Helpers are shared by operation and type. %m1 and %m2 use one helper, %m3 needs its own for
// f32x4, and %i1 and %i2 share one although their inputs differ.
TEST(LateLoweringHelpers, EachKeyGetsOneHelper) {
  IrProgram program = parseLoweringShader("", R"(
    %m1 = FMulLegacy f32 %a %b
    %m2 = FMulLegacy f32 %c %d
    %m3 = FMulLegacy f32x4 %f %f
    %s = FMadLegacy f32 %a %b %c
    %i1 = ConvertFtoI i32 %a
    %i2 = ConvertFtoI i32 %b
    %back = ConvertItoF f32 %i1
  )");
  ir::ArithmeticPass::runLateLoweringPass(program.builder, allArithmeticHelpers());
  for (const char* name : { "mul_legacy_f32", "mul_legacy_f32x4", "mad_legacy_f32", "cvt_f32_i32", "cvt_i32_f32" })
    EXPECT_TRUE(findFunction(program.builder, name)) << name << "\n" << printIr(program.builder);
  // Counts functions over the whole code, which includes the shader's own entry function: five
  // helpers plus that one make six. A duplicate helper would pass the name lookups above but raise
  // this number.
  uint32_t functions = 0;
  for (const ir::Op& op : program.builder.getCode())
    functions += op.getOpCode() == ir::OpCode::Function;
  EXPECT_EQ(6u, functions) << printIr(program.builder);
}

// With default options the pass must leave these ops in place. The names still lead to the
// original definitions, so comparing opcodes there shows that none was replaced.
TEST(LateLoweringHelpers, OptionsOffLeaveTheOps) {
  IrProgram program = parseLoweringShader("", R"(
    %i = ConvertFtoI u32 %a
    %m = UMSad u32 %x %y %z
    %l = FMulLegacy f32 %a %b
    %p = FDot f32 %f %f
    OutputStore void %uout %c0 %i
    OutputStore void %uout %c1 %m
    OutputStore void %fout %c0 %l
    OutputStore void %fout %c1 %p
  )");
  ir::ArithmeticPass::runLateLoweringPass(program.builder, { });
  EXPECT_EQ(ir::OpCode::ConvertFtoI, program.builder.getOp(program["i"]).getOpCode());
  EXPECT_EQ(ir::OpCode::UMSad, program.builder.getOp(program["m"]).getOpCode());
  EXPECT_EQ(ir::OpCode::FMulLegacy, program.builder.getOp(program["l"]).getOpCode());
  EXPECT_EQ(ir::OpCode::FDot, program.builder.getOp(program["p"]).getOpCode());
}

// The options act independently: the dot product is still moved into a helper, but with the legacy
// helpers off, its body keeps legacy multiply ops instead of calling further helpers.
TEST(LateLoweringHelpers, LegacyDotWithoutLegacyHelpersKeepsLegacyOps) {
  ir::ArithmeticPass::Options options = allArithmeticHelpers();
  options.legacyFloatHelpers = 0;
  IrProgram program = parseLoweringShader("", "%l = FDotLegacy f32 %f %f\n");
  ir::ArithmeticPass::runLateLoweringPass(program.builder, options);
  // The walk covers helper bodies too, which is where the ops now are. The four components of %f
  // give four ops, counting FMulLegacy and FMadLegacy together.
  uint32_t legacyOps = 0;
  for (const ir::Op& op : program.builder.getCode())
    legacyOps += op.getOpCode() == ir::OpCode::FMulLegacy || op.getOpCode() == ir::OpCode::FMadLegacy;
  EXPECT_EQ(4u, legacyOps) << printIr(program.builder);
  EXPECT_TRUE(findFunction(program.builder, "dp4_f32_legacy"));
}

}

}
