/*
 * Lowers short IR texts that hold constants and reads the resulting SPIR-V back, to see which
 * instruction each constant became and which ids are shared. A test builds a SpirvLowering, checks
 * whether it succeeded, then goes from an IR name to its id and from the id to the defining
 * instruction. Operands 0 and 1 of such an instruction are the result type and result id, so
 * literals and members start at operand 2. The last test also asks the lowering for more ids
 * afterwards, and must then refresh its copy of the words.
 */
#include <gtest/gtest.h>

#include "irkit/spirv/spirv_test_utils.h"

using namespace irkit;
using irkit::ir::ScalarType;
using irkit::ir::Type;
using irkit::test::SpirvLowering;

namespace {

// The expected words are the literal alone, without type and id, in the order the module stores
// them.
struct ScalarConstantCase {
  const char* name;
  const char* program;
  std::vector<uint32_t> words;
};

class SpirvScalarConstants : public testing::TestWithParam<ScalarConstantCase> { };

}

TEST_P(SpirvScalarConstants, WriteTheLiteralInTheTypesWidth) {
  SpirvLowering l(GetParam().program);
  ASSERT_TRUE(l.succeeded) << l.describe();

  auto constant = l.definition(l.id("c"));
  ASSERT_EQ(spv::Op::OpConstant, constant.op) << l.describe();
  // Comparing everything after type and id also catches a literal of the wrong length, such as two
  // words for a u16.
  EXPECT_EQ(GetParam().words, std::vector<uint32_t>(constant.operands.begin() + 2, constant.operands.end()));
}

// A literal fills whole 32-bit words, so a narrow signed type repeats its sign bit: i16 0x8000
// becomes 0xffff8000. Bits above the type's width are dropped: u16 0x12345 leaves 0x2345. A 64-bit
// value takes two words, so 0x100000002 gives 2, then 1.
INSTANTIATE_TEST_SUITE_P(Table, SpirvScalarConstants, testing::Values(
  ScalarConstantCase { .name = "u64_low_word_first", .program = "%c = Constant u64 0x100000002", .words = { 2, 1 } },
  ScalarConstantCase { .name = "f64_low_word_first", .program = "%c = Constant f64 0x3ff0000000000000",
    .words = { 0, 0x3ff00000u } },
  ScalarConstantCase { .name = "i8_sign_extended", .program = "%c = Constant i8 0xff", .words = { 0xffffffffu } },
  ScalarConstantCase { .name = "u8_zero_extended", .program = "%c = Constant u8 0xff", .words = { 255 } },
  ScalarConstantCase { .name = "i16_sign_extended", .program = "%c = Constant i16 0x8000", .words = { 0xffff8000u } },
  ScalarConstantCase { .name = "u16_low_bits", .program = "%c = Constant u16 0x12345", .words = { 0x2345 } },
  ScalarConstantCase { .name = "f16_keeps_its_bits", .program = "%c = Constant f16 0x3c00", .words = { 0x3c00 } },
  ScalarConstantCase { .name = "i32_low_bits", .program = "%c = Constant i32 -2", .words = { 0xfffffffeu } },
  ScalarConstantCase { .name = "f32_bits", .program = "%c = Constant f32 1.5", .words = { 0x3fc00000u } }
), [] (const auto& info) { return std::string(info.param.name); });

// The low 32 bits of 0x100000000 are all zero, so a test of those alone would turn %t into false.
TEST(SpirvConstants, BoolLiteralTestsAllSixtyFourBits) {
  SpirvLowering l(R"(
    %t = Constant bool 0x100000000
    %f = Constant bool 0
  )");
  ASSERT_TRUE(l.succeeded);

  EXPECT_EQ(spv::Op::OpConstantTrue, l.definition(l.id("t")).op);
  EXPECT_EQ(spv::Op::OpConstantFalse, l.definition(l.id("f")).op);
}

TEST(SpirvConstants, VectorsAreSharedArraysAreNot) {
  test::IrProgram p = test::parseIr(R"(
    %v = Constant u32x2 1 2
    %a = Constant u32[2] 1 2
  )");
  // Different flags keep the IR from merging the copies.
  ir::Op vector = p.builder.getOp(p["v"]);
  ir::Op array = p.builder.getOp(p["a"]);
  p.names["v2"] = p.builder.add(vector.setFlags(ir::OpFlag::Precise));
  p.names["a2"] = p.builder.add(array.setFlags(ir::OpFlag::Precise));

  SpirvLowering l(std::move(p), { });
  ASSERT_TRUE(l.succeeded) << l.describe();

  EXPECT_EQ(l.id("v"), l.id("v2"));
  EXPECT_NE(l.id("a"), l.id("a2"));

  // One u32 1, one u32 2 and the array length 2 shared with them.
  EXPECT_EQ(2u, l.find(spv::Op::OpConstant).size());
  // One vector serves both %v and %v2, while %a and %a2 keep an array each.
  EXPECT_EQ(3u, l.find(spv::Op::OpConstantComposite).size());

  auto vectorConstant = l.definition(l.id("v"));
  auto arrayConstant = l.definition(l.id("a"));
  // The members are compared by id, so the vector and the array must use the very same scalar
  // constants.
  EXPECT_EQ(std::vector<uint32_t>(vectorConstant.operands.begin() + 2, vectorConstant.operands.end()),
            std::vector<uint32_t>(arrayConstant.operands.begin() + 2, arrayConstant.operands.end()));
}

// The literals form one flat list: 1.0 goes to the f32, then 3 and 4 to the u32x2, which is a
// composite of its own. That leaves the outer constant four operands: type, id and two members.
TEST(SpirvConstants, StructConstantsTakeTheirMembersInOrder) {
  SpirvLowering l("%c = Constant {f32,u32x2} 1.0 3 4");
  ASSERT_TRUE(l.succeeded) << l.describe();

  auto composite = l.definition(l.id("c"));
  ASSERT_EQ(spv::Op::OpConstantComposite, composite.op);
  ASSERT_EQ(4u, composite.operands.size());

  auto first = l.definition(composite.operands[2]);
  auto second = l.definition(composite.operands[3]);
  EXPECT_EQ(0x3f800000u, first.operands.at(2));
  EXPECT_EQ(spv::Op::OpConstantComposite, second.op);
  EXPECT_EQ(3u, l.definition(second.operands.at(2)).operands.at(2));
  EXPECT_EQ(4u, l.definition(second.operands.at(3)).operands.at(2));
}

TEST(SpirvConstants, MissingLiteralsReadAsZero) {
  SpirvLowering l("%c = Constant u32x3 5");
  ASSERT_TRUE(l.succeeded);

  auto composite = l.definition(l.id("c"));
  // Operand 2 is the given 5; operands 3 and 4 have no literal and share one zero constant.
  uint32_t zero = composite.operands.at(3);
  EXPECT_EQ(zero, composite.operands.at(4));
  EXPECT_EQ(0u, l.definition(zero).operands.at(2));
}

TEST(SpirvConstants, UndefIsTheSharedNullConstant) {
  SpirvLowering l("%u = Undef f32x4");
  ASSERT_TRUE(l.succeeded);

  auto null = l.definition(l.id("u"));
  ASSERT_EQ(spv::Op::OpConstantNull, null.op);
  // Asking for the null of the same type again must return the existing id.
  EXPECT_EQ(l.id("u"), l.access.getNullConstantId(null.operands[0]));
  EXPECT_TRUE(l.find(spv::Op::OpUndef).empty());
}

TEST(SpirvConstants, UnsizedArrayConstantIsRefused) {
  SpirvLowering l("%c = Constant u32[] 1 2");

  EXPECT_FALSE(l.succeeded);
  ASSERT_EQ(1u, l.log.errors.size());
  EXPECT_NE(std::string::npos, l.log.errors[0].find("Constant of an unsized array"));
}

TEST(SpirvComponents, PicksComponentsWithoutExtractingWherePossible) {
  SpirvLowering l(R"(
    %a = Constant f32 1.0
    %b = Constant f32 2.0
    %c = Constant f32 3.0
    %v = Constant f32x3 4.0 5.0 6.0
    %u = Undef f32x3
  )");
  ASSERT_TRUE(l.succeeded);
  // This composite is added after the lowering ran, so it has no instruction in the module. Its
  // components must come straight from its IR operands.
  ir::SsaDef composite = l.program.builder.add(ir::Op::CompositeConstruct(
    ir::BasicType(ScalarType::F32, 3), l.program["a"], l.program["b"], l.program["c"]));
  size_t sizeBefore = l.access.getWords().size();

  EXPECT_EQ(l.id("c"), l.access.getComponentId(composite, 2));
  EXPECT_EQ(l.id("a"), l.access.getComponentId(l.program["a"], 1));
  // Neither request may emit a word: the first returns the operand's id, the second the scalar
  // itself, whatever the index.
  EXPECT_EQ(sizeBefore, l.access.getWords().size());

  uint32_t five = l.access.getComponentId(l.program["v"], 1);
  // The lookup may have added instructions, so the copy is refreshed before the id is looked up in
  // it.
  l.words = l.access.getWords();
  EXPECT_EQ(0x40a00000u, l.definition(five).operands.at(2));

  // A null constant has no member ids to hand out, so here an extract is needed.
  uint32_t extracted = l.access.getComponentId(l.program["u"], 2);
  l.words = l.access.getWords();
  auto extract = l.definition(extracted);
  ASSERT_EQ(spv::Op::OpCompositeExtract, extract.op);
  EXPECT_EQ((std::vector<uint32_t> { l.access.getTypeId(ScalarType::F32), extracted, l.id("u"), 2 }),
    extract.operands);
}
