/*
 * Checks that two half-float packs joined into one word by hand become a single pack, and that
 * packing a source that is already half precision lowers to casts. In the table test, each program
 * is the shared constants, the two packs and the case's own joining code. It is optimised and
 * matched against its golden, then evaluated beside an unoptimised copy, so both the shape and the
 * computed values are held. The second test runs no optimisation round and calls the lowering
 * helper on chosen ops.
 */
#include <gtest/gtest.h>

#include "irkit/passes/arithmetic/arithmetic_test.h"

namespace irkit::test {

namespace {

// Two one-half packs joined into a word by hand: %lo packs (%a, 0.0) and %hi
// packs (%b, %c).
const char* const PackDeclarations = "%zero = Constant f32 0.0\n%sixteen = Constant u32 16\n"
  "%shift = Constant u32 0x10000\n%low16 = Constant u32 0xffff\n%fifteen = Constant u32 15\n%mz = Constant f32 0x80000000";
// The upper half of %lo is zero, so a word can be added or ORed onto it without carries. With %a =
// 1.0 and %b = 2.0, %lo is 0x00003C00 and the low half of %hi is 0x4000. Shifting %hi left by 16
// pushes %c out and gives 0x40000000, and the joined word 0x40003C00 is exactly the pack of (%a,
// %b). The text uses %zero, so it has to be parsed together with PackDeclarations.
const char* const Packs = "%lv = CompositeConstruct f32x2 %a %zero\n%hv = CompositeConstruct f32x2 %b %c\n"
  "%lo = ConvertF32toPackedF16 u32 %lv\n%hi = ConvertF32toPackedF16 u32 %hv\n";

class PackedHalfMerge : public testing::TestWithParam<LoweringCase> { };

// One optimisation round, its goldens and a second round without progress;
// then the merged program keeps the hand-made one's results.
TEST_P(PackedHalfMerge, MergesHandMadePairs) {
  const LoweringCase& c = GetParam();
  // The packs come before the case's code because that code refers to %lo and %hi.
  IrProgram program = parseLoweringShader(c.declarations, std::string(Packs) + c.code);
  // The copy has to be made before the pass runs; made later, the comparison at the end would set
  // the rewritten program against itself.
  IrProgram reference = program;
  expectPassResult(program, optimizationRound(), *c.golden ? c.golden : "");
  interp::DifferentialOptions options;
  // The largest finite half is 65504, so values within this limit still pack to finite halves,
  // while anything from 65520 up would round to infinity.
  options.floatLimit = 60000.0;
  // An empty string stands for agreement; any other text is shown as the failure message.
  EXPECT_EQ("", interp::compareOnRandomEnvironments(reference.builder, program.builder, options));
}

// Multiplying by 65536 equals shifting by 16, and MultipliedAdd also swaps the operands, so the
// match can't depend on their order. BitInsert overwrites bits 16 to 31 of %lo with the low half
// of %hi. The goldens keep the old packs, shifts and masks although the store no longer uses them,
// because the round doesn't remove dead ops. ShiftBy15 would put %b across bit 15, which belongs
// to the first half, so no pair of halves describes that word.
INSTANTIATE_TEST_SUITE_P(Table, PackedHalfMerge, testing::Values(
  LoweringCase { .name = "ShiftedOr", .declarations = PackDeclarations,
    .code = "%s = IShl u32 %hi %sixteen\n%r = IOr u32 %lo %s\nOutputStore void %uout %c0 %r\n", .golden = R"(
%1 = EntryPoint void %16 1
%2 = DclInput u32x4 %1 0 0 1
%3 = DclInput f32x4 %1 1 0 0
%4 = DclOutput u32x4 %1 0 0
%5 = DclOutput f32x4 %1 1 0
%6 = Constant u32 0
%7 = Constant u32 1
%8 = Constant u32 2
%9 = Constant u32 3
%10 = Constant f32 0
%11 = Constant u32 16
%12 = Constant u32 65536
%13 = Constant u32 65535
%14 = Constant u32 15
%15 = Constant f32 2147483648
%37 = Constant u32 4294967295
%16 = Function void
%17 = Label void 0
%18 = InputLoad u32x4 %2 null
%19 = CompositeExtract u32 %18 %6
%20 = CompositeExtract u32 %18 %7
%21 = CompositeExtract u32 %18 %8
%22 = CompositeExtract u32 %18 %9
%23 = InputLoad f32x4 %3 null
%24 = CompositeExtract f32 %23 %6
%25 = CompositeExtract f32 %23 %7
%26 = CompositeExtract f32 %23 %8
%27 = CompositeExtract f32 %23 %9
%28 = CompositeConstruct f32x2 %24 %10
%29 = CompositeConstruct f32x2 %25 %26
%30 = ConvertF32toPackedF16 u32 %28
%31 = ConvertF32toPackedF16 u32 %29
%32 = IShl u32 %31 %11
%40 = CompositeConstruct f32x2 %24 %25
%41 = ConvertF32toPackedF16 u32 %40
%34 = OutputStore void %4 %6 %41
%35 = Return void
%36 = FunctionEnd void
)" },
  LoweringCase { .name = "MultipliedAdd", .declarations = PackDeclarations,
    .code = "%s = IMul u32 %hi %shift\n%r = IAdd u32 %s %lo\nOutputStore void %uout %c0 %r\n", .golden = R"(
%1 = EntryPoint void %16 1
%2 = DclInput u32x4 %1 0 0 1
%3 = DclInput f32x4 %1 1 0 0
%4 = DclOutput u32x4 %1 0 0
%5 = DclOutput f32x4 %1 1 0
%6 = Constant u32 0
%7 = Constant u32 1
%8 = Constant u32 2
%9 = Constant u32 3
%10 = Constant f32 0
%11 = Constant u32 16
%12 = Constant u32 65536
%13 = Constant u32 65535
%14 = Constant u32 15
%15 = Constant f32 2147483648
%37 = Constant u32 4294967295
%16 = Function void
%17 = Label void 0
%18 = InputLoad u32x4 %2 null
%19 = CompositeExtract u32 %18 %6
%20 = CompositeExtract u32 %18 %7
%21 = CompositeExtract u32 %18 %8
%22 = CompositeExtract u32 %18 %9
%23 = InputLoad f32x4 %3 null
%24 = CompositeExtract f32 %23 %6
%25 = CompositeExtract f32 %23 %7
%26 = CompositeExtract f32 %23 %8
%27 = CompositeExtract f32 %23 %9
%28 = CompositeConstruct f32x2 %24 %10
%29 = CompositeConstruct f32x2 %25 %26
%30 = ConvertF32toPackedF16 u32 %28
%31 = ConvertF32toPackedF16 u32 %29
%32 = IMul u32 %31 %12
%40 = CompositeConstruct f32x2 %24 %25
%41 = ConvertF32toPackedF16 u32 %40
%34 = OutputStore void %4 %6 %41
%35 = Return void
%36 = FunctionEnd void
)" },
  LoweringCase { .name = "BitInsert", .declarations = PackDeclarations,
    .code = "%r = IBitInsert u32 %lo %hi %sixteen %sixteen\nOutputStore void %uout %c0 %r\n", .golden = R"(
%1 = EntryPoint void %16 1
%2 = DclInput u32x4 %1 0 0 1
%3 = DclInput f32x4 %1 1 0 0
%4 = DclOutput u32x4 %1 0 0
%5 = DclOutput f32x4 %1 1 0
%6 = Constant u32 0
%7 = Constant u32 1
%8 = Constant u32 2
%9 = Constant u32 3
%10 = Constant f32 0
%11 = Constant u32 16
%12 = Constant u32 65536
%13 = Constant u32 65535
%14 = Constant u32 15
%15 = Constant f32 2147483648
%36 = Constant u32 4294967295
%16 = Function void
%17 = Label void 0
%18 = InputLoad u32x4 %2 null
%19 = CompositeExtract u32 %18 %6
%20 = CompositeExtract u32 %18 %7
%21 = CompositeExtract u32 %18 %8
%22 = CompositeExtract u32 %18 %9
%23 = InputLoad f32x4 %3 null
%24 = CompositeExtract f32 %23 %6
%25 = CompositeExtract f32 %23 %7
%26 = CompositeExtract f32 %23 %8
%27 = CompositeExtract f32 %23 %9
%28 = CompositeConstruct f32x2 %24 %10
%29 = CompositeConstruct f32x2 %25 %26
%30 = ConvertF32toPackedF16 u32 %28
%31 = ConvertF32toPackedF16 u32 %29
%39 = CompositeConstruct f32x2 %24 %25
%40 = ConvertF32toPackedF16 u32 %39
%33 = OutputStore void %4 %6 %40
%34 = Return void
%35 = FunctionEnd void
)" },
  LoweringCase { .name = "MaskedLowHalf", .declarations = PackDeclarations,
    .code = "%m = IAnd u32 %lo %low16\n%s = IShl u32 %hi %sixteen\n%r = IOr u32 %m %s\nOutputStore void %uout %c0 %r\n",
    .golden = R"(
%1 = EntryPoint void %16 1
%2 = DclInput u32x4 %1 0 0 1
%3 = DclInput f32x4 %1 1 0 0
%4 = DclOutput u32x4 %1 0 0
%5 = DclOutput f32x4 %1 1 0
%6 = Constant u32 0
%7 = Constant u32 1
%8 = Constant u32 2
%9 = Constant u32 3
%10 = Constant f32 0
%11 = Constant u32 16
%12 = Constant u32 65536
%13 = Constant u32 65535
%14 = Constant u32 15
%15 = Constant f32 2147483648
%38 = Constant u32 4294967295
%16 = Function void
%17 = Label void 0
%18 = InputLoad u32x4 %2 null
%19 = CompositeExtract u32 %18 %6
%20 = CompositeExtract u32 %18 %7
%21 = CompositeExtract u32 %18 %8
%22 = CompositeExtract u32 %18 %9
%23 = InputLoad f32x4 %3 null
%24 = CompositeExtract f32 %23 %6
%25 = CompositeExtract f32 %23 %7
%26 = CompositeExtract f32 %23 %8
%27 = CompositeExtract f32 %23 %9
%28 = CompositeConstruct f32x2 %24 %10
%29 = CompositeConstruct f32x2 %25 %26
%30 = ConvertF32toPackedF16 u32 %28
%31 = ConvertF32toPackedF16 u32 %29
%32 = IAnd u32 %30 %13
%33 = IShl u32 %31 %11
%41 = CompositeConstruct f32x2 %24 %25
%42 = ConvertF32toPackedF16 u32 %41
%35 = OutputStore void %4 %6 %42
%36 = Return void
%37 = FunctionEnd void
)" },
  LoweringCase { .name = "ShiftBy15Stays", .declarations = PackDeclarations,
    .code = "%s = IShl u32 %hi %fifteen\n%r = IOr u32 %lo %s\nOutputStore void %uout %c0 %r\n", .golden = "" },
  LoweringCase { .name = "NegativeZeroLowHalfStays", .declarations = PackDeclarations,
    .code = "%nv = CompositeConstruct f32x2 %a %mz\n%n = ConvertF32toPackedF16 u32 %nv\n%s = IShl u32 %hi %sixteen\n"
            "%r = IOr u32 %n %s\nOutputStore void %uout %c0 %r\n", .golden = "" }
), LoweringCaseName());

// An f16x2 source already has the bits of the packed word: (1.0, 2.0) is 0x40003C00 in either
// type, so no conversion is left to do. A u16 result has room for one component only, which has to
// be extracted before the cast.
TEST(PackedHalfLowering, HalfSourcesAreCast) {
  // %s has no user and needs none, because the lowering is called on it by name. The names %f,
  // %uout and %c0 aren't defined in this text and must come from the shader that
  // parseLoweringShader builds around it.
  IrProgram program = parseLoweringShader("", R"(
    %h = ConvertFtoF f16x2 %f
    %w = ConvertF32toPackedF16 u32 %h
    %s = ConvertF32toPackedF16 u16 %h
    OutputStore void %uout %c0 %w
  )");
  ir::ArithmeticPass pass(program.builder, allArithmeticHelpers());
  // The results are looked up below under the same names, so the lowering has to leave its final
  // op at the def it was given.
  pass.lowerConvertF32toPackedF16(program["w"]);
  pass.lowerConvertF32toPackedF16(program["s"]);
  // Both ops are read after the two lowerings, so they show the rewritten code.
  const ir::Op& word = program.builder.getOp(program["w"]);
  const ir::Op& half = program.builder.getOp(program["s"]);
  EXPECT_EQ(ir::OpCode::Cast, word.getOpCode());
  // The cast must take the whole vector %h directly, with no widening to f32 or repacking in
  // between.
  EXPECT_EQ(program["h"], word.getOperandDef(0));
  EXPECT_EQ(ir::OpCode::Cast, half.getOpCode());
  EXPECT_EQ(ir::OpCode::CompositeExtract, program.builder.getOperandOp(half, 0).getOpCode());
}

}

}
