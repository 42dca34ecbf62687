/*
 * Checks the lowering of min-precision types both ways, to 32-bit types and to 16-bit ones. The
 * tables run through expectPassCase, which compares the printed program with a golden text. The
 * value tests instead parse one text twice, lower one copy and interpret both on the same inputs.
 * Lowering to 32 bits must give identical bits, while lowering to 16 bits may differ within a
 * tolerance.
 */
#include <gtest/gtest.h>

#include "irkit/passes/min_precision_pass.h"
#include "irkit/passes/pass_test.h"

using namespace irkit::ir;
using irkit::test::PassCase;

namespace {

// With nullopt, expectPassResult skips its checks of the progress flag; the golden, the validator
// and the unchanged text after a second run still decide.
std::optional<bool> runMinPrecisionWide(Builder& builder) {
  MinPrecisionPass::runPass(builder, { .enableFloat16 = false, .enableInt16 = false });
  return std::nullopt;
}

std::optional<bool> runMinPrecisionNarrow(Builder& builder) {
  MinPrecisionPass::runPass(builder, { .enableFloat16 = true, .enableInt16 = true });
  return std::nullopt;
}

// GoogleTest ties a parameter table to a fixture name, so each of the two settings needs a fixture
// of its own although both are empty.
class IrkitMinPrecisionPassWide : public testing::TestWithParam<PassCase> { };
class IrkitMinPrecisionPassNarrow : public testing::TestWithParam<PassCase> { };

TEST_P(IrkitMinPrecisionPassWide, LeavesTheGolden) {
  irkit::test::expectPassCase(GetParam(), runMinPrecisionWide);
}

TEST_P(IrkitMinPrecisionPassNarrow, LeavesTheGolden) {
  irkit::test::expectPassCase(GetParam(), runMinPrecisionNarrow);
}

// In the first golden, 1069547520 is 0x3fc00000, the f32 bits of 1.5, and both operands of the
// first FAdd name that one constant. In the second case a plain f16 constant stays as it is even
// with enableFloat16 off, since it is not a min-precision type.
const PassCase MinPrecisionWideCases[] = {
  // Declarations, struct members, arrays and code ops keep their defs; the
  // minf16 constant keeps its f32 bits and merges into the equal f32 one;
  // the Undef is re-created; the conversion from minf16 to f32 now converts
  // f32 to f32 and goes.
  { .name = "TypesBecome32Bit", .input = R"(
      %ep = EntryPoint void %main 1
      %buf = DclTmp {minf10,u32,mini16x2}[4] %ep
      %arr = DclTmp minu16[8] %ep
      %h = Constant minf16 1.5
      %f = Constant f32 1.5
      %u = Undef mini16x2
      %p = DclPushData minf16x4 %ep 0 1
      %main = Function void
      %entry = Label void 0
      %v = PushDataLoad minf16x4 %p null
      %c = ConvertFtoF f32 %h
      %s = FAdd minf16 %h %h
      %w = ConvertFtoF f32 %s
      %a = IAdd mini16x2 %u %u
      %d = FAdd f32 %c %w
      Return void
      FunctionEnd void
    )", .golden = R"(
      %1 = EntryPoint void %8 1
      %2 = DclTmp {f32,u32,i32x2}[4] %1
      %3 = DclTmp u32[8] %1
      %5 = Constant f32 1069547520
      %7 = DclPushData f32x4 %1 0 1
      %4 = Undef i32x2
      %8 = Function void
      %9 = Label void 0
      %10 = PushDataLoad f32x4 %7 null
      %12 = FAdd f32 %5 %5
      %14 = IAdd i32x2 %4 %4
      %15 = FAdd f32 %5 %12
      %16 = Return void
      %17 = FunctionEnd void
    )" },

  { .name = "NothingToDo", .input = R"(
      %ep = EntryPoint void %main 1
      %h = Constant f16 0x3c00
      %main = Function void
      %entry = Label void 0
      %c = ConvertFtoF f32 %h
      Return void
      FunctionEnd void
    )", .golden = "" },
};

// In the golden, 15872 is 0x3e00, or 1.5, and 14745 is 0x3999; rounding 0.7 to nearest would give
// 0x399a instead. The value -1 is printed sign-extended to 64 bits, and 0x11170 keeps 0x1170, or
// 4464. The constant 1.5 gets the new def 14, and its DebugName has to follow it there.
const PassCase MinPrecisionNarrowCases[] = {
  // 1.5 is exact in f16; 0.7 truncates to 0x3999; -1 as mini16 is all ones;
  // minu16 keeps its low 16 bits.
  { .name = "ConstantsBecome16Bit", .input = R"(
      %ep = EntryPoint void %main 1
      %a = Constant minf16 1.5
      %b = Constant minf10 0.7
      %c = Constant mini16 -1
      %d = Constant minu16 0x11170
      DebugName void %a "a"
      DebugName void %b "b"
      DebugName void %c "c"
      DebugName void %d "d"
      %main = Function void
      %entry = Label void 0
      Return void
      FunctionEnd void
    )", .golden = R"(
      %1 = EntryPoint void %10 1
      %6 = DebugName void %14 97
      %7 = DebugName void %2 98
      %8 = DebugName void %3 99
      %9 = DebugName void %4 100
      %14 = Constant f16 15872
      %2 = Constant f16 14745
      %3 = Constant i16 18446744073709551615
      %4 = Constant u16 4464
      %10 = Function void
      %11 = Label void 0
      %12 = Return void
      %13 = FunctionEnd void
    )" },
};

INSTANTIATE_TEST_SUITE_P(Cases, IrkitMinPrecisionPassWide, testing::ValuesIn(MinPrecisionWideCases),
  irkit::test::PassCaseName());
INSTANTIATE_TEST_SUITE_P(Cases, IrkitMinPrecisionPassNarrow, testing::ValuesIn(MinPrecisionNarrowCases),
  irkit::test::PassCaseName());

// Min-precision arithmetic through a struct temporary, with the results in
// 32-bit outputs: at 32 bits the lowered program computes the same bits.
TEST(IrkitMinPrecisionValues, Wide32BitIsBitEqual) {
  const char* text = R"(
      %ep = EntryPoint void %main 1
      %fi = DclInput f32x2 %ep 0 0 0
      %ii = DclInput i32x2 %ep 1 0 0
      %ui = DclInput u32 %ep 2 0 0
      %of = DclOutput f32 %ep 0 0
      %oi = DclOutput i32x2 %ep 1 0
      %ou = DclOutput u32 %ep 2 0
      %t = DclTmp {minf10,u32,mini16x2} %ep
      %c0 = Constant u32 0
      %c2 = Constant u32 2
      %half = Constant minf16 0.5
      %main = Function void
      %entry = Label void 0
      %fv = InputLoad f32x2 %fi null
      %iv = InputLoad i32x2 %ii null
      %u = InputLoad u32 %ui null
      %f0 = CompositeExtract f32 %fv %c0
      %hm = ConvertFtoF minf16 %f0
      %hs = FMul minf16 %hm %half
      %h10 = ConvertFtoF minf10 %hs
      %mi = ConvertItoI mini16x2 %iv
      %ms = IAdd mini16x2 %mi %mi
      %st = CompositeConstruct {minf10,u32,mini16x2} %h10 %u %ms
      TmpStore void %t %st
      %ld = TmpLoad {minf10,u32,mini16x2} %t null
      %lf = CompositeExtract minf10 %ld %c0
      %lu = CompositeExtract u32 %ld %c0
      %li = CompositeExtract mini16x2 %ld %c2
      %rf = ConvertFtoF f32 %lf
      %ri = ConvertItoI i32x2 %li
      OutputStore void %of null %rf
      OutputStore void %oi null %ri
      OutputStore void %ou null %u
      Return void
      FunctionEnd void
    )";
  // The pass rewrites the builder in place, so the reference needs its own parse to keep the
  // min-precision types.
  IrProgram reference = irkit::test::parseIr(text);
  IrProgram lowered = irkit::test::parseIr(text);
  MinPrecisionPass::runPass(lowered.builder, { .enableFloat16 = false, .enableInt16 = false });
  // Looking the temporary up by its old name works because the pass changes the type of the
  // declaration and keeps its def. The u32 member in the middle must come through unchanged.
  EXPECT_EQ(Type().addStructMember(ScalarType::F32).addStructMember(ScalarType::U32)
      .addStructMember(BasicType(ScalarType::I32, 2)),
    lowered.builder.getOp(lowered["t"]).getType());

  // Uses the default exact tolerance and 100 random environments; an empty string means that no
  // output differed.
  EXPECT_EQ("", irkit::test::compareOnRandomInputs(reference.builder, lowered.builder));
}

// With 16-bit types the constants lose their low mantissa bits (0.7 becomes
// 0x3999) and the product is an f16 one: equal within f16 precision.
TEST(IrkitMinPrecisionValues, Narrow16BitWithinHalfPrecision) {
  // The program has no inputs and its result is a constant, so one environment is enough for the
  // comparisons below.
  const char* text = R"(
      %ep = EntryPoint void %main 1
      %of = DclOutput f32 %ep 0 0
      %a = Constant minf16 1.5
      %b = Constant minf16 0.7
      %main = Function void
      %entry = Label void 0
      %p = FMul minf16 %a %b
      %r = ConvertFtoF f32 %p
      OutputStore void %of null %r
      Return void
      FunctionEnd void
    )";
  IrProgram reference = irkit::test::parseIr(text);
  IrProgram lowered = irkit::test::parseIr(text);
  MinPrecisionPass::runPass(lowered.builder, { .enableFloat16 = true, .enableInt16 = true });

  using irkit::test::interp::Tolerance;
  // The exact comparison must fail. This shows that the lowering really narrowed the values, which
  // the tolerant check below could not tell from a pass that did nothing.
  EXPECT_NE("", irkit::test::compareOnRandomInputs(reference.builder, lowered.builder, Tolerance::exact(), 1));
  // The constant 0x3999 is 0.69970703125, so the product is about 1.04956 before it is rounded to
  // f16, against about 1.05 in the reference. The bound is near 0.001025.
  EXPECT_EQ("", irkit::test::compareOnRandomInputs(reference.builder, lowered.builder,
    Tolerance::absolute(1.05 / 1024.0), 1));
}

}
