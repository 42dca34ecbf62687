/*
 * Feeds small parsed programs to ScratchPass::runConstantArraysPass and checks when a scratch
 * array turns into a Constant. The positive tests follow the rewritten loads to their array
 * operand and compare its literals, while the Kept cases demand a false result and an unchanged
 * printout. Programs come as two strings, declarations and shader code, and p["name"] finds the
 * value the text calls %name, also after the pass has rewritten it.
 */
#include <cstring>

#include <gtest/gtest.h>

#include "irkit/passes/scratch/scratch_test.h"

using namespace irkit::ir;
using irkit::test::IrProgram;
using irkit::test::countOps;
using irkit::test::parseScratchShader;
using irkit::test::printIr;

namespace {

// Returns the raw operands in order, one per scalar, without checking that they are literals, so
// it fits a Constant but not an op whose operands refer to other values.
std::vector<uint64_t> literalsOf(const Op& op) {
  std::vector<uint64_t> values;
  for (uint32_t i = 0; i < op.getOperandCount(); i++)
    values.push_back(op.getOperand(i).getValue());
  return values;
}

// Literals are compared as raw 64-bit values, so a float goes in as its zero-extended bit pattern:
// 1.0f gives 0x3f800000.
uint64_t f32Bits(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, 4);
  return bits;
}

TEST(IrkitScratchConstantArrays, WriteOnceTableBecomesAConstant) {
  IrProgram p = parseScratchShader(R"(
    %s = DclScratch f32[4] %ep
    DebugName void %s "table"
    %c0 = Constant u32 0
    %c1 = Constant u32 1
    %c2 = Constant u32 2
    %c3 = Constant u32 3
    %one = Constant f32 1.0
    %two = Constant f32 2.0
    %three = Constant f32 3.0
    %four = Constant f32 4.0
  )", R"(
    ScratchStore void %s %c0 %one
    ScratchStore void %s %c1 %two
    ScratchStore void %s %c2 %three
    ScratchStore void %s %c3 %four
    %i = InputLoad u32 %in null
    %v = ScratchLoad f32 %s %i
    %w = ScratchLoad f32 %s %c2
  )");
  // Sets the flags on a copy and writes it back over %w, while %v keeps the flags it was parsed
  // with. The pass has to carry them over to the ConstantLoad.
  p.builder.rewriteOp(p["w"], Op(p.builder.getOp(p["w"])).setFlags(OpFlag::InBounds | OpFlag::Precise));

  EXPECT_TRUE(ScratchPass::runConstantArraysPass(p.builder, { }));
  std::string text = printIr(p.builder);
  EXPECT_EQ(0u, countOps(p.builder, OpCode::ScratchStore)) << text;

  const Op& v = p.builder.getOp(p["v"]);
  const Op& w = p.builder.getOp(p["w"]);
  ASSERT_EQ(OpCode::ConstantLoad, v.getOpCode()) << text;
  ASSERT_EQ(OpCode::ConstantLoad, w.getOpCode()) << text;
  // The index of a load may be computed, as %i is here, and passes through untouched.
  EXPECT_EQ(p["i"], v.getOperandDef(1));
  EXPECT_EQ(p["c2"], w.getOperandDef(1));
  EXPECT_EQ(OpFlag::InBounds | OpFlag::Precise, w.getFlags());
  EXPECT_EQ(v.getOperandDef(0), w.getOperandDef(0));

  const Op& table = p.builder.getOp(v.getOperandDef(0));
  EXPECT_EQ(OpCode::Constant, table.getOpCode());
  EXPECT_EQ(Type(ScalarType::F32).addArrayDimension(4), table.getType());
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ((std::vector<uint64_t> { f32Bits(1.0f), f32Bits(2.0f), f32Bits(3.0f), f32Bits(4.0f) }), literalsOf(table));
  EXPECT_TRUE(irkit::test::collectAllErrors(p.builder).empty()) << text;
}

TEST(IrkitScratchConstantArrays, VectorStoreFillsItsElementAndTheRestReadsZero) {
  IrProgram p = parseScratchShader(R"(
    %s = DclScratch u32x4[4] %ep
    %at = Constant u32x2 2 0
    %row = Constant u32x4 5 6 7 8
    %c1 = Constant u32 1
  )", R"(
    ScratchStore void %s %at %row
    %v = ScratchLoad u32x4 %s %c1
  )");
  EXPECT_TRUE(ScratchPass::runConstantArraysPass(p.builder, { }));
  const Op& table = p.builder.getOperandOp(p.builder.getOp(p["v"]), 0);
  std::vector<uint64_t> expected(16, 0);
  // %at means element 2, component 0, and an element has four scalars, so the store begins at 2 *
  // 4 + 0 = 8 and covers 8 to 11.
  expected[8] = 5;
  expected[9] = 6;
  expected[10] = 7;
  expected[11] = 8;
  EXPECT_EQ(expected, literalsOf(table)) << printIr(p.builder);
}

// Both arrays flatten to 9 0, and the two loads must name the same definition, not just equal
// ones.
TEST(IrkitScratchConstantArrays, EqualTablesShareOneConstant) {
  IrProgram p = parseScratchShader(R"(
    %a = DclScratch u32[2] %ep
    %b = DclScratch u32[2] %ep
    %c0 = Constant u32 0
    %nine = Constant u32 9
  )", R"(
    ScratchStore void %a %c0 %nine
    ScratchStore void %b %c0 %nine
    %x = ScratchLoad u32 %a %c0
    %y = ScratchLoad u32 %b %c0
  )");
  EXPECT_TRUE(ScratchPass::runConstantArraysPass(p.builder, { }));
  EXPECT_EQ(p.builder.getOp(p["x"]).getOperandDef(0), p.builder.getOp(p["y"]).getOperandDef(0));
}

struct KeptCase {
  const char* name;
  const char* code;
};

class IrkitScratchConstantArraysKept : public testing::TestWithParam<KeptCase> { };

TEST_P(IrkitScratchConstantArraysKept, LeavesTheProgramUnchanged) {
  IrProgram p = parseScratchShader(R"(
    %s = DclScratch u32[4] %ep
    %c0 = Constant u32 0
    %c1 = Constant u32 1
    %seven = Constant u32 7
  )", GetParam().code);
  std::string before = printIr(p.builder);
  EXPECT_FALSE(ScratchPass::runConstantArraysPass(p.builder, { }));
  EXPECT_EQ(before, printIr(p.builder));
}

// Each case breaks one condition: an element stored twice, a value or an index that depends on the
// input, and a load that runs before the store. In the last one a table would hand 7 to a read
// that happens before 7 is written.
INSTANTIATE_TEST_SUITE_P(Cases, IrkitScratchConstantArraysKept, testing::Values(
  KeptCase { .name = "SameIndexTwice", .code = "ScratchStore void %s %c0 %seven\nScratchStore void %s %c0 %c1\n"
                                               "%v = ScratchLoad u32 %s %c0\n" },
  KeptCase { .name = "ComputedValue", .code = "%i = InputLoad u32 %in null\nScratchStore void %s %c0 %i\n"
                                              "%v = ScratchLoad u32 %s %c0\n" },
  KeptCase { .name = "ComputedIndex", .code = "%i = InputLoad u32 %in null\nScratchStore void %s %i %seven\n"
                                              "%v = ScratchLoad u32 %s %c0\n" },
  KeptCase { .name = "ReadFirst", .code = "%v = ScratchLoad u32 %s %c0\nScratchStore void %s %c0 %seven\n" }),
  [](const auto& info) { return std::string(info.param.name); });

}
