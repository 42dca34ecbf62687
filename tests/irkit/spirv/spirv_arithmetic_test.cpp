/*
 * Lowers small shaders to SPIR-V and checks the instructions chosen for arithmetic, comparison,
 * rounding, derivative, interpolation and composite ops. Most tests build on the same block of
 * loaded operands and append one op named %r. The result is matched against a golden in which
 * names stand for ids, and some tests tie those names back to the ids the lowering gave the IR
 * ops. Other tests look at decorations and capabilities, and the last one at ops the lowering has
 * to refuse.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "irkit/spirv/spirv_golden.h"
#include "irkit/spirv/spirv_test_utils.h"

using namespace irkit;
using irkit::spirv::SpirvBuilder;
using irkit::test::GoldenBindings;
using irkit::test::SpirvLowering;
using irkit::test::hasCapability;

namespace {

// Operands of every kind, loaded so that nothing folds them away.
constexpr const char* Operands = R"(
  SetCsWorkgroupSize void %ep 1 1 1
  %lds_f = DclLds f32[3] %ep
  %lds_u = DclLds u32[3] %ep
  %lds_i = DclLds i32[2] %ep
  %lds_v = DclLds f32x2 %ep
  %c0 = Constant u32 0
  %c1 = Constant u32 1
  %c2 = Constant u32 2
)";

// Belongs behind Operands, which declares the variables and indices used here. The third f32 and
// u32 exist for ops such as FClamp and IBitInsert that take three or more operands, and the two
// bools are results of comparisons because no bool variable is declared.
constexpr const char* OperandLoads = R"(
  %fa = LdsLoad f32 %lds_f %c0
  %fb = LdsLoad f32 %lds_f %c1
  %fc = LdsLoad f32 %lds_f %c2
  %ua = LdsLoad u32 %lds_u %c0
  %ub = LdsLoad u32 %lds_u %c1
  %uc = LdsLoad u32 %lds_u %c2
  %ia = LdsLoad i32 %lds_i %c0
  %ib = LdsLoad i32 %lds_i %c1
  %fv = LdsLoad f32x2 %lds_v
  %ba = FLt bool %fa %fb
  %bb = ULt bool %ua %ub
)";

// The body goes behind the loads, so it can use any of their names. Stage 32 is compute, which the
// workgroup size in Operands requires.
std::string arithmeticShader(const std::string& body) {
  return test::makeShader(32, Operands, OperandLoads + body);
}

// The program with the flags set on the op named r.
test::IrProgram withFlags(const std::string& text, ir::OpFlag flags) {
  test::IrProgram p = test::parseIr(text);
  // Flags are set on a copy of the parsed op, which then replaces the original under the same def,
  // so the name r stays valid. The text has to define %r.
  p.builder.rewriteOp(p["r"], ir::Op(p.builder.getOp(p["r"])).setFlags(flags));
  return p;
}

}

struct InstructionCase {
  const char* name;
  // One op that must be named %r, since the test looks it up under that name.
  const char* op;
  // The expected instructions, where names such as %pair or %glsl stand for ids the IR has no name
  // for.
  const char* golden;
};

class SpirvValueInstructions : public testing::TestWithParam<InstructionCase> { };

TEST_P(SpirvValueInstructions, LowerToTheirTableEntry) {
  SpirvLowering l(arithmeticShader(GetParam().op));
  ASSERT_TRUE(l.succeeded) << l.describe();
  EXPECT_TRUE(test::passesSpirvVal(l.words));

  GoldenBindings b;
  ASSERT_TRUE(test::matchesGolden(l.words, GetParam().golden, &b));
  // The match fills b with the ids it found behind the golden's names. This check makes sure that
  // %r is the result of the op under test and not of some other instruction with the same shape.
  EXPECT_EQ(l.id("r"), b["%r"]);

  // Only goldens with an OpExtInst mention %glsl. The import must exist once, however many ops use
  // it, and the id in the instruction must be that import's. OpExtInstImport has no result type,
  // so its id is the first operand.
  if (b.contains("%glsl")) {
    auto imports = l.find(spv::Op::OpExtInstImport);
    ASSERT_EQ(1u, imports.size());
    EXPECT_EQ(b["%glsl"], imports[0].operands[0]);
  }
}

// A NaN operand decides which comparison is right: FEq and FGe have to be false then and use the
// ordered forms, while FNe has to be true and uses the unordered one. The operands of IBitInsert
// and SBitExtract keep their order from the IR.
INSTANTIATE_TEST_SUITE_P(Core, SpirvValueInstructions, testing::Values(
  InstructionCase { .name = "FEq", .op = "%r = FEq bool %fa %fb", .golden = "OpFOrdEqual bool %r %fa %fb" },
  InstructionCase { .name = "FNe", .op = "%r = FNe bool %fa %fb", .golden = "OpFUnordNotEqual bool %r %fa %fb" },
  InstructionCase { .name = "FGe", .op = "%r = FGe bool %fa %fb",
    .golden = "OpFOrdGreaterThanEqual bool %r %fa %fb" },
  InstructionCase { .name = "FIsNan", .op = "%r = FIsNan bool %fa", .golden = "OpIsNan bool %r %fa" },
  InstructionCase { .name = "SLt", .op = "%r = SLt bool %ia %ib", .golden = "OpSLessThan bool %r %ia %ib" },
  InstructionCase { .name = "UGt", .op = "%r = UGt bool %ua %ub", .golden = "OpUGreaterThan bool %r %ua %ub" },
  InstructionCase { .name = "BNe", .op = "%r = BNe bool %ba %bb", .golden = "OpLogicalNotEqual bool %r %ba %bb" },
  InstructionCase { .name = "BNot", .op = "%r = BNot bool %ba", .golden = "OpLogicalNot bool %r %ba" },
  InstructionCase { .name = "Select", .op = "%r = Select u32 %ba %ua %ub", .golden = "OpSelect u32 %r %ba %ua %ub" },
  InstructionCase { .name = "FNeg", .op = "%r = FNeg f32 %fa", .golden = "OpFNegate f32 %r %fa" },
  InstructionCase { .name = "FDiv", .op = "%r = FDiv f32 %fa %fb", .golden = "OpFDiv f32 %r %fa %fb" },
  InstructionCase { .name = "IXor", .op = "%r = IXor u32 %ua %ub", .golden = "OpBitwiseXor u32 %r %ua %ub" },
  InstructionCase { .name = "IBitInsert", .op = "%r = IBitInsert u32 %ua %ub %uc %ua",
    .golden = "OpBitFieldInsert u32 %r %ua %ub %uc %ua" },
  InstructionCase { .name = "SBitExtract", .op = "%r = SBitExtract i32 %ia %ua %ub",
    .golden = "OpBitFieldSExtract i32 %r %ia %ua %ub" },
  InstructionCase { .name = "SShr", .op = "%r = SShr i32 %ia %ua", .golden = "OpShiftRightArithmetic i32 %r %ia %ua" },
  InstructionCase { .name = "IBitReverse", .op = "%r = IBitReverse u32 %ua", .golden = "OpBitReverse u32 %r %ua" },
  InstructionCase { .name = "INeg", .op = "%r = INeg i32 %ia", .golden = "OpSNegate i32 %r %ia" },
  InstructionCase { .name = "UMod", .op = "%r = UMod u32 %ua %ub", .golden = "OpUMod u32 %r %ua %ub" }
), [] (const auto& info) { return std::string(info.param.name); });

// The number behind %glsl selects the instruction from the GLSL.std.450 set. FMin, FMax and FClamp
// use 79, 80 and 81, which are NMin, NMax and NClamp: given one NaN, NMin returns the other
// operand, whereas the plain FMin of that set leaves the result undefined. FMad becomes 50, a
// fused multiply-add.
INSTANTIATE_TEST_SUITE_P(Glsl, SpirvValueInstructions, testing::Values(
  InstructionCase { .name = "FMin", .op = "%r = FMin f32 %fa %fb", .golden = "OpExtInst f32 %r %glsl 79 %fa %fb" },
  InstructionCase { .name = "FMax", .op = "%r = FMax f32 %fa %fb", .golden = "OpExtInst f32 %r %glsl 80 %fa %fb" },
  InstructionCase { .name = "FClamp", .op = "%r = FClamp f32 %fa %fb %fc",
    .golden = "OpExtInst f32 %r %glsl 81 %fa %fb %fc" },
  InstructionCase { .name = "FMad", .op = "%r = FMad f32 %fa %fb %fc",
    .golden = "OpExtInst f32 %r %glsl 50 %fa %fb %fc" },
  InstructionCase { .name = "FSgn", .op = "%r = FSgn f32 %fa", .golden = "OpExtInst f32 %r %glsl 6 %fa" },
  InstructionCase { .name = "FPow", .op = "%r = FPow f32 %fa %fb", .golden = "OpExtInst f32 %r %glsl 26 %fa %fb" },
  InstructionCase { .name = "IFindLsb", .op = "%r = IFindLsb u32 %ua", .golden = "OpExtInst u32 %r %glsl 73 %ua" },
  InstructionCase { .name = "SFindMsb", .op = "%r = SFindMsb i32 %ia", .golden = "OpExtInst i32 %r %glsl 74 %ia" },
  InstructionCase { .name = "IAbs", .op = "%r = IAbs i32 %ia", .golden = "OpExtInst i32 %r %glsl 5 %ia" },
  InstructionCase { .name = "UClamp", .op = "%r = UClamp u32 %ua %ub %uc",
    .golden = "OpExtInst u32 %r %glsl 44 %ua %ub %uc" },
  InstructionCase { .name = "PackHalf", .op = "%r = ConvertF32toPackedF16 u32 %fv",
    .golden = "OpExtInst u32 %r %glsl 58 %fv" },
  InstructionCase { .name = "UnpackHalf", .op = "%r = ConvertPackedF16toF32 f32x2 %ua",
    .golden = "OpExtInst f32x2 %r %glsl 62 %ua" }
), [] (const auto& info) { return std::string(info.param.name); });

// The IR's rounding modes are single bits, while the GLSL numbers follow no such pattern: 1
// becomes Trunc (3), 2 RoundEven (2), 4 Floor (8) and 8 Ceil (9). A table or switch is needed, as
// nothing can be computed from the mode.
INSTANTIATE_TEST_SUITE_P(Round, SpirvValueInstructions, testing::Values(
  InstructionCase { .name = "Zero", .op = "%r = FRound f32 %fa 1", .golden = "OpExtInst f32 %r %glsl 3 %fa" },
  InstructionCase { .name = "NearestEven", .op = "%r = FRound f32 %fa 2", .golden = "OpExtInst f32 %r %glsl 2 %fa" },
  InstructionCase { .name = "NegativeInf", .op = "%r = FRound f32 %fa 4", .golden = "OpExtInst f32 %r %glsl 8 %fa" },
  InstructionCase { .name = "PositiveInf", .op = "%r = FRound f32 %fa 8", .golden = "OpExtInst f32 %r %glsl 9 %fa" }
), [] (const auto& info) { return std::string(info.param.name); });

// The four ops answer with a struct of two halves that the IR takes as a
// two-component vector.
INSTANTIATE_TEST_SUITE_P(Extended, SpirvValueInstructions, testing::Values(
  InstructionCase { .name = "UMulExtended", .op = "%r = UMulExtended u32x2 %ua %ub", .golden = R"(
    OpUMulExtended {u32,u32} %pair %ua %ub
    OpCompositeExtract u32 %low %pair 0
    OpCompositeExtract u32 %high %pair 1
    OpCompositeConstruct u32x2 %r %low %high
  )" },
  InstructionCase { .name = "SMulExtended", .op = "%r = SMulExtended i32x2 %ia %ib", .golden = R"(
    OpSMulExtended {i32,i32} %pair %ia %ib
    OpCompositeExtract i32 %low %pair 0
    OpCompositeExtract i32 %high %pair 1
    OpCompositeConstruct i32x2 %r %low %high
  )" },
  InstructionCase { .name = "IAddCarry", .op = "%r = IAddCarry u32x2 %ua %ub", .golden = R"(
    OpIAddCarry {u32,u32} %pair %ua %ub
    OpCompositeExtract u32 %sum %pair 0
    OpCompositeExtract u32 %carry %pair 1
    OpCompositeConstruct u32x2 %r %sum %carry
  )" },
  InstructionCase { .name = "ISubBorrow", .op = "%r = ISubBorrow u32x2 %ua %ub", .golden = R"(
    OpISubBorrow {u32,u32} %pair %ua %ub
    OpCompositeExtract u32 %difference %pair 0
    OpCompositeExtract u32 %borrow %pair 1
    OpCompositeConstruct u32x2 %r %difference %borrow
  )" }
), [] (const auto& info) { return std::string(info.param.name); });

struct PreciseDecorationCase {
  const char* name;
  const char* op;
  // Whether NoContraction is expected on the result.
  bool decorated;
};

class SpirvPreciseDecoration : public testing::TestWithParam<PreciseDecorationCase> { };

// Without float controls 2, a precise float result may not be contracted;
// FIsNan, FPow, integer ops and conversions never take the decoration.
TEST_P(SpirvPreciseDecoration, FollowsTheFloatModeOps) {
  SpirvLowering l(withFlags(arithmeticShader(GetParam().op), ir::OpFlag::Precise), { });
  ASSERT_TRUE(l.succeeded) << l.describe();

  EXPECT_EQ(GetParam().decorated, l.hasDecoration(l.id("r"), spv::Decoration::NoContraction));
}

// The kind of SPIR-V instruction does not decide this. FClamp and FPow both lower to an OpExtInst,
// yet only FClamp is decorated, so a new op needs its own row.
INSTANTIATE_TEST_SUITE_P(Table, SpirvPreciseDecoration, testing::Values(
  PreciseDecorationCase { .name = "FAdd", .op = "%r = FAdd f32 %fa %fb", .decorated = true },
  PreciseDecorationCase { .name = "FClamp", .op = "%r = FClamp f32 %fa %fb %fc", .decorated = true },
  PreciseDecorationCase { .name = "FRound", .op = "%r = FRound f32 %fa 4", .decorated = true },
  PreciseDecorationCase { .name = "FRcp", .op = "%r = FRcp f32 %fa", .decorated = true },
  PreciseDecorationCase { .name = "FIsNan", .op = "%r = FIsNan bool %fa", .decorated = false },
  PreciseDecorationCase { .name = "FPow", .op = "%r = FPow f32 %fa %fb", .decorated = false },
  PreciseDecorationCase { .name = "IAdd", .op = "%r = IAdd u32 %ua %ub", .decorated = false },
  PreciseDecorationCase { .name = "ConvertFtoI", .op = "%r = ConvertFtoI u32 %fa", .decorated = false }
), [] (const auto& info) { return std::string(info.param.name); });

TEST(SpirvPreciseDecoration, ComparisonsFollowTheModeOfTheirWidth) {
  for (bool precise : { false, true }) {
    // The op carries the Precise flag in both rounds, so a difference between them can come only
    // from the SetFpMode op added below.
    test::IrProgram p = withFlags(arithmeticShader("%r = FLt bool %fa %fb"), ir::OpFlag::Precise);
    // The mode is declared for f32, the type of %fa and %fb. The comparison's own result is a
    // bool, which has no float mode, so the lowering has to go by the operands.
    ir::Op mode(ir::OpCode::SetFpMode, ir::ScalarType::F32);
    mode.addOperand(p["ep"]).setFlags(precise ? ir::OpFlag::Precise : ir::OpFlag(0));
    p.builder.add(std::move(mode));

    SpirvLowering l(std::move(p), { });
    ASSERT_TRUE(l.succeeded) << l.describe();
    EXPECT_EQ(precise, l.hasDecoration(l.id("r"), spv::Decoration::NoContraction)) << precise;
  }
}

TEST(SpirvReciprocal, DividesAConstantOneOfEachWidth) {
  // Adds an f16 vector and an f64 to the usual operands, so that the constant one is needed in
  // three widths, twice as a vector with the value in each component.
  SpirvLowering l(test::makeShader(32, std::string(Operands) + R"(
    %lds_h = DclLds f16x3 %ep
    %lds_d = DclLds f64 %ep
  )", std::string(OperandLoads) + R"(
    %h = LdsLoad f16x3 %lds_h
    %d = LdsLoad f64 %lds_d
    %v = CompositeConstruct f32x3 %fa %fb %fc
    %r = FRcp f32x3 %v
    %rh = FRcp f16x3 %h
    %rd = FRcp f64 %d
  )"));
  ASSERT_TRUE(l.succeeded) << l.describe();
  EXPECT_TRUE(test::passesSpirvVal(l.words));

  // The f16 constant is written as bits: 0x3c00 has sign 0, biased exponent 15 and mantissa 0,
  // which is 1.0. A one converted wrongly, for example to the integer bits 0x0001, would not
  // match.
  EXPECT_TRUE(test::matchesGolden(l.words, R"(
    OpFDiv f32x3 %r f32x3(1,1,1) %v
    OpFDiv f16x3 %rh f16x3(0x3c00,0x3c00,0x3c00) %h
    OpFDiv f64 %rd f64(1) %d
  )"));
}

TEST(SpirvReciprocal, PreciseReciprocalStillAllowsTheReciprocal) {
  // With float controls 2 the lowering states the allowed transformations in an FPFastMathMode
  // mask, where the earlier tests expect NoContraction.
  SpirvBuilder::Options options = { .floatControls2 = true };
  SpirvLowering l(withFlags(arithmeticShader("%r = FRcp f32 %fa"), ir::OpFlag::Precise), options);
  ASSERT_TRUE(l.succeeded) << l.describe();

  // The full list is compared, so a second decoration on %r fails the test just like a wrong mask.
  // Each inner vector is one decoration, its kind first and then its operands. AllowRecip is the
  // one bit left for a precise op, as the IR op asks for a reciprocal in the first place.
  EXPECT_EQ((std::vector<std::vector<uint32_t>> { { uint32_t(spv::Decoration::FPFastMathMode),
    uint32_t(spv::FPFastMathModeMask::AllowRecip) } }), l.decorations(l.id("r")));
}

TEST(SpirvDerivatives, ControlledModesNeedTheirCapability) {
  struct DerivativeCase {
    const char* op;
    const char* golden;
    bool capability;
  };

  // Mode 0 leaves the choice to the implementation and needs no more than the basic instruction.
  // Modes 1 and 2 select the Coarse and Fine forms, which SPIR-V permits only with
  // DerivativeControl. The capability must also be absent for mode 0, so declaring it up front
  // would fail.
  for (const DerivativeCase& c : {
      DerivativeCase { .op = "%r = DerivX f32 %x 0", .golden = "OpDPdx f32 %r %x", .capability = false },
      DerivativeCase { .op = "%r = DerivY f32 %x 1", .golden = "OpDPdyCoarse f32 %r %x", .capability = true },
      DerivativeCase { .op = "%r = DerivY f32 %x 2", .golden = "OpDPdyFine f32 %r %x", .capability = true },
      DerivativeCase { .op = "%r = DerivX f32 %x 2", .golden = "OpDPdxFine f32 %r %x", .capability = true } }) {
    // Derivatives belong to pixel shaders, hence stage 1 and an input in place of the LDS
    // operands.
    SpirvLowering l(test::makeShader(1, "%in = DclInput f32 %ep 0 0 0", std::string("%x = InputLoad f32 %in null\n")
      + c.op));
    ASSERT_TRUE(l.succeeded) << l.describe();
    EXPECT_TRUE(test::passesSpirvVal(l.words));
    EXPECT_TRUE(test::matchesGolden(l.words, c.golden)) << c.op;
    EXPECT_EQ(c.capability, hasCapability(l, spv::Capability::DerivativeControl)) << c.op;
  }
}

TEST(SpirvInterpolation, ArrayedInputsAreIndexedFirst) {
  // %color is a plain input and %coords an array of two, so both ways of naming the interpolated
  // value are covered: a null index and a constant one.
  SpirvLowering l(test::makeShader(1, R"(
    %color = DclInput f32x4 %ep 0 0 0
    %coords = DclInput f32x4[2] %ep 1 0 0
    %sid = DclInputBuiltIn u32 %ep 16 1
    %one = Constant u32 1
    %shift = Constant f32x2 0.25 0.25
  )", R"(
    %s = InputLoad u32 %sid null
    %c = InterpolateAtCentroid f32x4 %color null
    %e = InterpolateAtSample f32x4 %coords %one %s
    %o = InterpolateAtOffset f32x4 %color null %shift
  )"));
  ASSERT_TRUE(l.succeeded) << l.describe();
  EXPECT_TRUE(test::passesSpirvVal(l.words));
  EXPECT_TRUE(hasCapability(l, spv::Capability::InterpolationFunction));

  GoldenBindings b;
  // These GLSL instructions take a pointer to the input and not a loaded value. The plain input is
  // therefore passed as the variable itself, while element 1 of the array first needs an access
  // chain.
  ASSERT_TRUE(test::matchesGolden(l.words, R"(
    OpExtInst f32x4 %c %glsl 76 %color
    OpAccessChain ptr(Input,f32x4) %p %coords u32(1)
    OpExtInst f32x4 %e %glsl 77 %p %s
    OpExtInst f32x4 %o %glsl 78 %color f32x2(0.25,0.25)
  )", &b));
  // Ties both pointers to the declared variables; a load in front of the call would bind a
  // different id here.
  EXPECT_EQ(l.id("color"), b["%color"]);
  EXPECT_EQ(l.id("coords"), b["%coords"]);
}

TEST(SpirvComposites, ExtractTakesTheIndicesInOrder) {
  // The path 2 1 means element 2 of the four, then component 1 of that f32x2. The array is loaded
  // whole, so that the extract works on a value and not on memory.
  SpirvLowering l(test::makeShader(32, std::string(Operands) + R"(
    %s = DclScratch f32x2[4] %ep
    %path = Constant u32x2 2 1
  )", std::string(OperandLoads) + R"(
    %whole = ScratchLoad f32x2[4] %s
    %e = CompositeExtract f32 %whole %path
    %pair = CompositeConstruct f32x2 %e %fa
  )"));
  ASSERT_TRUE(l.succeeded) << l.describe();
  EXPECT_TRUE(test::passesSpirvVal(l.words));

  // OpCompositeExtract takes its indices as literals, so the constant's two values appear in the
  // instruction itself. That is also why an index known only at run time is refused in the last
  // test.
  EXPECT_TRUE(test::matchesGolden(l.words, R"(
    OpCompositeExtract f32 %e %whole 2 1
    OpCompositeConstruct f32x2 %pair %e %fa
  )"));
}

// These ops get through the parser, and it is the lowering that has to stop them with an error in
// place of invalid SPIR-V.
TEST(SpirvArithmetic, MalformedValueOpsAreRefused) {
  struct Case {
    const char* op;
    // The message is checked too, so that a row cannot pass because the shader failed for some
    // other reason.
    const char* error;
  };

  // Each row breaks one rule: a reciprocal needs a float type, mode 3 is neither a single rounding
  // bit nor a derivative mode from 0 to 2, extract indices must be constant, and a multiply with
  // two halves needs a two-component result to hold them.
  for (const Case& c : {
      Case { .op = "%r = FRcp u32 %ua", .error = "Reciprocal of u32, which has no float one" },
      Case { .op = "%r = FRound f32 %fa 3", .error = "Unsupported rounding mode" },
      Case { .op = "%r = DerivX f32 %fa 3", .error = "Unsupported derivative mode" },
      Case { .op = "%r = CompositeExtract f32 %fv %ua", .error = "indices that are not a Constant" },
      Case { .op = "%r = UMulExtended u32 %ua %ub", .error = "UMulExtended without a two-component result" } }) {
    EXPECT_TRUE(test::failsToLower(arithmeticShader(c.op), c.error)) << c.op;
  }
}
