/*
 * Checks how ScratchPass replaces indexed arrays: scratch arrays become DclTmp temporaries, and
 * loads from constant arrays become folded values or chains of Selects. Some tests inspect the
 * rewritten ops, others run the result in the interpreter through readOutput and compare what the
 * shader outputs for a given index. The options start from IrShaderScratchOptions, so the expected
 * limits and results depend on its settings. Tests that need another setting change a local copy.
 */
#include <gtest/gtest.h>

#include "irkit/interp/interpreter.h"
#include "irkit/passes/scratch/scratch_test.h"

using namespace irkit::ir;
using irkit::test::IrProgram;
using irkit::test::IrShaderScratchOptions;
using irkit::test::countOps;
using irkit::test::findOp;
using irkit::test::parseScratchShader;
using irkit::test::printIr;

namespace {

// Whether an array of the given size is promoted with the IR shader's
// options, for each way of indexing it.
struct LimitCase {
  const char* name;
  const char* declaration;  // %s, sized with {N}
  const char* code;
  // Largest element count that is still promoted; the test also tries one more, which has to stay.
  uint32_t promotedUpTo;
};

// {N} becomes the size, {V} that many literals.
std::string withSize(std::string text, uint32_t size) {
  // {N} must be present, because replace throws when find returns npos. Only its first occurrence
  // is filled in, while {V} is optional.
  text.replace(text.find("{N}"), 3, std::to_string(size));
  size_t values = text.find("{V}");
  if (values != std::string::npos) {
    std::string literals;
    // The literals run 1 3 5 2 4 and then repeat, so neighbours always differ and none is zero. A
    // chain over them cannot merge two elements into one run.
    for (uint32_t i = 0; i < size; i++)
      literals += std::to_string(i * 7u % 5u + 1u) + " ";
    text.replace(values, 3, literals);
  }
  return text;
}

class IrkitScratchPromotionLimit : public testing::TestWithParam<LimitCase> { };

TEST_P(IrkitScratchPromotionLimit, PromotesUpToTheLimit) {
  const LimitCase& c = GetParam();
  // Running both sides of the limit catches a limit that is too low as well as one that is too
  // high: with 2, size 2 must be promoted and size 3 must not.
  for (uint32_t size : { c.promotedUpTo, c.promotedUpTo + 1 }) {
    IrProgram p = parseScratchShader(withSize(c.declaration, size) + "%c0 = Constant u32 0\n%c1 = Constant u32 1\n",
      c.code);
    bool promoted = ScratchPass::runPromoteArraysPass(p.builder, IrShaderScratchOptions);
    EXPECT_EQ(size <= c.promotedUpTo, promoted) << c.name << " of " << size;
    EXPECT_TRUE(irkit::test::collectAllErrors(p.builder).empty()) << printIr(p.builder);
  }
}

// Each case has just one access at a computed index, so that access alone decides the limit. The
// other accesses to the array use %c0.
INSTANTIATE_TEST_SUITE_P(Cases, IrkitScratchPromotionLimit, testing::Values(
  LimitCase { .name = "DynamicStore", .declaration = "%s = DclScratch u32[{N}] %ep\n",
    .code = "%i = InputLoad u32 %in null\nScratchStore void %s %i %i\n%v = ScratchLoad u32 %s %c0\n"
            "OutputStore void %out null %v\n", .promotedUpTo = 2 },
  LimitCase { .name = "DynamicLoad", .declaration = "%s = DclScratch u32[{N}] %ep\n",
    .code = "%i = InputLoad u32 %in null\nScratchStore void %s %c0 %i\n%v = ScratchLoad u32 %s %i\n"
            "OutputStore void %out null %v\n", .promotedUpTo = 8 },
  LimitCase { .name = "DynamicConstantLoad", .declaration = "%s = Constant u32[{N}] {V}\n",
    .code = "%i = InputLoad u32 %in null\n%v = ConstantLoad u32 %s %i\nOutputStore void %out null %v\n",
    .promotedUpTo = 4 }),
  [](const auto& info) { return std::string(info.param.name); });

// Index 999 is the last of the 1000 elements and the only one used. With the flag set the load
// disappears; with it clear the load has to survive.
TEST(IrkitScratchPromotion, ConstantIndexedArrayOfAnySizeNeedsTheFlag) {
  for (uint8_t flag : { uint8_t(0), uint8_t(1) }) {
    IrProgram p = parseScratchShader("%s = DclScratch u32[1000] %ep\n%c7 = Constant u32 7\n%c999 = Constant u32 999\n", R"(
      %i = InputLoad u32 %in null
      ScratchStore void %s %c999 %i
      %v = ScratchLoad u32 %s %c999
      OutputStore void %out null %v
    )");
    ScratchPass::Options options = IrShaderScratchOptions;
    options.promoteConstantIndexed = flag;
    EXPECT_EQ(flag != 0, ScratchPass::runPromoteArraysPass(p.builder, options));
    EXPECT_EQ(flag ? 0u : 1u, countOps(p.builder, OpCode::ScratchLoad));
  }
}

// Four vectors of four components make 16 temporaries, although the shader reads only two of the
// scalars and stores none.
TEST(IrkitScratchPromotion, VectorArrayGetsOneTemporaryPerScalar) {
  IrProgram p = parseScratchShader("%s = DclScratch f32x4[4] %ep\n%at = Constant u32x2 2 1\n", R"(
    %v = ScratchLoad f32x2 %s %at
  )");
  ScratchPass pass(p.builder, IrShaderScratchOptions);
  EXPECT_TRUE(pass.promoteArray(p["s"]));
  std::string text = printIr(p.builder);
  EXPECT_EQ(16u, countOps(p.builder, OpCode::DclTmp)) << text;

  std::vector<SsaDef> temporaries;
  // Collects the temporaries in program order. The checks below rely on that order matching the
  // flattened scalars, element by element and component by component.
  for (SsaDef def = p.builder.getFirstDef(); def; def = p.builder.getNextDef(def)) {
    if (p.builder.getOp(def).getOpCode() == OpCode::DclTmp)
      temporaries.push_back(def);
  }
  const Op& v = p.builder.getOp(p["v"]);
  ASSERT_EQ(OpCode::CompositeConstruct, v.getOpCode()) << text;
  // %at is element 2, component 1, so the first scalar is 2 * 4 + 1 = 9 and the two-component read
  // takes 9 and 10. Each part of the composite is an op that has its temporary as operand 0.
  EXPECT_EQ(temporaries[9], p.builder.getOperandOp(v, 0).getOperandDef(0));
  EXPECT_EQ(temporaries[10], p.builder.getOperandOp(v, 1).getOperandDef(0));
}

TEST(IrkitScratchPromotion, ArraysThatStay) {
  const char* programs[] = {
    // Unsized: no element count to make temporaries for.
    "%s = DclScratch u32[] %ep\n%c0 = Constant u32 0\n|%v = ScratchLoad u32 %s %c0\n",
    // Array of arrays.
    "%s = DclScratch u32[2][2] %ep\n%c0 = Constant u32x2 0 0\n|%v = ScratchLoad u32 %s %c0\n",
    // Dynamic index with the dynamic flag clear (below).
    "%s = DclScratch u32[2] %ep\n|%i = InputLoad u32 %in null\n%v = ScratchLoad u32 %s %i\n",
  };
  for (const char* program : programs) {
    std::string text(program);
    // The bar separates the declarations from the shader code, which parseScratchShader takes as
    // two strings.
    size_t split = text.find('|');
    IrProgram p = parseScratchShader(text.substr(0, split), text.substr(split + 1));
    ScratchPass::Options options = IrShaderScratchOptions;
    // Cleared for all three programs, but only the last one depends on it, since the first two use
    // constant indices.
    options.promoteDynamicIndexed = 0;
    EXPECT_FALSE(ScratchPass::runPromoteArraysPass(p.builder, options)) << program;
    EXPECT_EQ(1u, countOps(p.builder, OpCode::ScratchLoad)) << program;
  }
}

// Two elements and constant indices would otherwise qualify for promotion. What keeps the array is
// that %main writes it and %helper reads it.
TEST(IrkitScratchPromotion, ArrayUsedByTwoFunctionsStays) {
  IrProgram p = irkit::test::parseIr(R"(
    %ep = EntryPoint void %main 1
    %s = DclScratch u32[2] %ep
    %c0 = Constant u32 0
    %helper = Function u32
    %hb = Label void 0
    %v = ScratchLoad u32 %s %c0
    Return u32 %v
    FunctionEnd void
    %main = Function void
    %entry = Label void 0
    ScratchStore void %s %c0 %c0
    %r = FunctionCall u32 %helper
    Return void
    FunctionEnd void
  )");
  EXPECT_FALSE(ScratchPass::runPromoteArraysPass(p.builder, IrShaderScratchOptions));
}

// Reaches past the last temporary: the read gives 0 and the write goes
// nowhere instead of indexing past the temporaries.
TEST(IrkitScratchPromotion, AccessPastTheLastTemporaryReadsZero) {
  IrProgram p = parseScratchShader("%s = DclScratch u32[2] %ep\n%c1 = Constant u32 1\n%c5 = Constant u32 5\n", R"(
    %i = InputLoad u32 %in null
    ScratchStore void %s %c5 %i
    ScratchStore void %s %c1 %i
    %v = ScratchLoad u32 %s %c5
    %w = ScratchLoad u32 %s %c1
    %sum = IAdd u32 %v %w
    OutputStore void %out null %sum
  )");
  EXPECT_TRUE(ScratchPass::runPromoteArraysPass(p.builder, IrShaderScratchOptions));
  const Op& sum = p.builder.getOp(p["sum"]);
  // Operand 0 is the read at index 5, folded to zero. Operand 1 is %i itself, so the read of
  // element 1 was replaced by the stored value and the stray write did not disturb it.
  EXPECT_EQ(p.builder.makeConstantU32(0), sum.getOperandDef(0)) << printIr(p.builder);
  EXPECT_EQ(p["i"], sum.getOperandDef(1)) << printIr(p.builder);
}

// Runs the program with the given value in user input slot 0 and returns user output slot 0, so
// the program has to write %out.
irkit::test::interp::Value readOutput(const Builder& builder, uint32_t input) {
  irkit::test::interp::Environment environment;
  environment.inputs[irkit::test::interp::IoSlot::user(0)] = irkit::test::interp::makeU32(input);
  return irkit::test::interp::run(builder, environment).outputs.at(irkit::test::interp::IoSlot::user(0));
}

// Dynamic reads of a promoted constant become chains of Selects over runs
// of equal values.
struct ChainCase {
  const char* name;
  const char* array;
  bool inBounds;
  uint32_t firstValue;  // the chain's unguarded start
  // Number of Selects expected in the whole program, one for each run of equal values that the
  // start does not already cover.
  uint32_t selects;
  std::vector<std::pair<uint32_t, uint32_t>> reads;  // (index, value)
};

class IrkitScratchConstantLoadChain : public testing::TestWithParam<ChainCase> { };

TEST_P(IrkitScratchConstantLoadChain, SelectsTheElement) {
  const ChainCase& c = GetParam();
  IrProgram p = parseScratchShader(std::string("%a = ") + c.array + "\n", R"(
    %d = InputLoad u32 %in null
    %v = ConstantLoad u32 %a %d
    OutputStore void %out null %v
  )");
  // The program text sets no flag, so the in-bounds cases mark the parsed load before it is
  // lowered.
  if (c.inBounds)
    p.builder.rewriteOp(p["v"], Op(p.builder.getOp(p["v"])).setFlags(OpFlag::InBounds));
  ScratchPass pass(p.builder, IrShaderScratchOptions);
  // Passes a copy of the op, so the argument does not refer into the builder while the load is
  // being replaced there.
  pass.lowerConstantLoad(Op(p.builder.getOp(p["v"])));
  std::string text = printIr(p.builder);

  EXPECT_EQ(c.selects, countOps(p.builder, OpCode::Select)) << text;
  const Op& first = findOp(p.builder, OpCode::Select);
  ASSERT_EQ(OpCode::Select, first.getOpCode()) << text;
  // Operand 2 is what the first Select yields when its condition fails, which makes it the start
  // of the chain.
  EXPECT_EQ(p.builder.makeConstantU32(c.firstValue), first.getOperandDef(2)) << text;
  for (auto [index, value] : c.reads)
    EXPECT_EQ(irkit::test::interp::makeU32(value), readOutput(p.builder, index)) << "index " << index << "\n" << text;
}

// For 3 3 3 7 a read that may go past the end starts at 0 and needs a Select for the run of 3 and
// one for 7. In bounds the chain starts at 3, so only 7 needs one and index 5 falls through to 3.
// In 5 0 5 the zero splits the fives into two runs, hence two Selects.
INSTANTIATE_TEST_SUITE_P(Cases, IrkitScratchConstantLoadChain, testing::Values(
  ChainCase { .name = "ZeroStart", .array = "Constant u32[4] 3 3 3 7", .inBounds = false, .firstValue = 0,
    .selects = 2, .reads = { { 0, 3 }, { 2, 3 }, { 3, 7 }, { 4, 0 }, { 5, 0 } } },
  ChainCase { .name = "InBounds", .array = "Constant u32[4] 3 3 3 7", .inBounds = true, .firstValue = 3,
    .selects = 1, .reads = { { 0, 3 }, { 3, 7 }, { 5, 3 } } },
  ChainCase { .name = "SmallestFirst", .array = "Constant u32[2] 9 2", .inBounds = true, .firstValue = 2,
    .selects = 1, .reads = { { 0, 9 }, { 1, 2 } } },
  ChainCase { .name = "ZeroElement", .array = "Constant u32[3] 5 0 5", .inBounds = true, .firstValue = 0,
    .selects = 2, .reads = { { 0, 5 }, { 1, 0 }, { 2, 5 } } }),
  [](const auto& info) { return std::string(info.param.name); });

// Element 1, component 2 is flattened position 1 * 4 + 2 = 6, where the values 7 8 begin. Element
// 9 does not exist, so that load folds to a zero vector.
TEST(IrkitScratchConstantLoad, ConstantIndexFoldsToTheStoredValues) {
  IrProgram p = parseScratchShader(R"(
    %a = Constant u32x4[2] 1 2 3 4 5 6 7 8
    %in_range = Constant u32x2 1 2
    %past = Constant u32x2 9 0
    %expected = Constant u32x2 7 8
  )", R"(
    %v = ConstantLoad u32x2 %a %in_range
    %w = ConstantLoad u32x2 %a %past
    %x = IAdd u32x2 %v %w
  )");
  ScratchPass pass(p.builder, IrShaderScratchOptions);
  pass.lowerConstantLoad(Op(p.builder.getOp(p["v"])));
  pass.lowerConstantLoad(Op(p.builder.getOp(p["w"])));
  // Fetched after both loads are lowered, because the lowering changes the operands of %x.
  const Op& x = p.builder.getOp(p["x"]);
  EXPECT_EQ(p["expected"], x.getOperandDef(0));
  EXPECT_EQ(p.builder.makeConstantZero(Type(BasicType(ScalarType::U32, 2))), x.getOperandDef(1));
}

TEST(IrkitScratchPass, NothingToDoIsNoProgress) {
  IrProgram p = parseScratchShader("%c1 = Constant u32 1\n", "OutputStore void %out null %c1\n");
  std::string before = printIr(p.builder);
  EXPECT_FALSE(ScratchPass::runPass(p.builder, IrShaderScratchOptions));
  EXPECT_EQ(before, printIr(p.builder));
}

}

namespace {

// A promoted read past the end gives 0 under bounds checks, element 0
// without them or when the read is marked in bounds.
TEST(IrkitScratchPromotion, DynamicReadPastTheEnd) {
  struct Variant {
    uint8_t boundsCheck;
    bool inBounds;
    uint32_t expected;
  };
  // The array holds 11 and 22 and is read at index 5. Only the first variant has to produce 0; the
  // other two fall back to element 0, which is 11.
  for (Variant variant : { Variant { 1, false, 0 }, Variant { 0, false, 11 }, Variant { 1, true, 11 } }) {
    IrProgram p = parseScratchShader("%s = DclScratch u32[2] %ep\n%c0 = Constant u32 0\n%c1 = Constant u32 1\n"
      "%c11 = Constant u32 11\n%c22 = Constant u32 22\n", R"(
      %d = InputLoad u32 %in null
      %k = IAdd u32 %c11 %c0
      ScratchStore void %s %c0 %k
      ScratchStore void %s %c1 %c22
      %v = ScratchLoad u32 %s %d
      OutputStore void %out null %v
    )");
    if (variant.inBounds)
      p.builder.rewriteOp(p["v"], Op(p.builder.getOp(p["v"])).setFlags(OpFlag::InBounds));
    ScratchPass::Options options = IrShaderScratchOptions;
    options.boundsCheck = variant.boundsCheck;
    // Has to hold before anything is run, as the outputs below are meant to come from the promoted
    // form.
    ASSERT_TRUE(ScratchPass::runPromoteArraysPass(p.builder, options));
    // Index 1 is in range, so it gives 22 whatever the variant.
    EXPECT_EQ(irkit::test::interp::makeU32(22), readOutput(p.builder, 1));
    EXPECT_EQ(irkit::test::interp::makeU32(variant.expected), readOutput(p.builder, 5))
      << int(variant.boundsCheck) << variant.inBounds << "\n" << printIr(p.builder);
  }
}

}

namespace {

// With four elements and a computed store the array is over the promotion limit of 2 and stays in
// memory. Bounds checks are then the only step that can change the program, so the result of
// runPass follows the option.
TEST(IrkitScratchPass, BoundsChecksRunOnlyWhenAsked) {
  for (uint8_t boundsCheck : { uint8_t(0), uint8_t(1) }) {
    IrProgram p = parseScratchShader("%s = DclScratch u32[4] %ep\n", R"(
      %d = InputLoad u32 %in null
      ScratchStore void %s %d %d
      %v = ScratchLoad u32 %s %d
      OutputStore void %out null %v
    )");
    ScratchPass::Options options = IrShaderScratchOptions;
    options.boundsCheck = boundsCheck;
    EXPECT_EQ(boundsCheck != 0, ScratchPass::runPass(p.builder, options));
    // The read contributes the one UMin, which clamps its index, and the store contributes the one
    // BranchConditional, which skips it when the index is out of range.
    EXPECT_EQ(boundsCheck ? 1u : 0u, countOps(p.builder, OpCode::UMin));
    EXPECT_EQ(boundsCheck ? 1u : 0u, countOps(p.builder, OpCode::BranchConditional));
  }
}

}
