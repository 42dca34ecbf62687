#include <gtest/gtest.h>

#include <bit>
#include <vector>

#include "irkit/ir/builder.h"
#include "irkit/ir/literal.h"
#include "irkit/ir/literal_bits.h"

using namespace irkit::ir;
using irkit::test::f32Bits;

namespace {

std::vector<uint64_t> literals(const Builder& builder, SsaDef def) {
  std::vector<uint64_t> result;
  for (const Operand& operand : builder.getOp(def).getOperands())
    result.push_back(operand.getValue());
  return result;
}

}

TEST(IrkitConstantMakers, ScalarMakers) {
  Builder builder;
  SsaDef zero = builder.makeConstantU32(0);
  EXPECT_EQ(zero, builder.makeConstantU32(0));

  SsaDef minusOne = builder.makeConstantI32(-1);
  SsaDef allOnes = builder.makeConstantU32(4294967295u);
  EXPECT_NE(minusOne, allOnes);
  EXPECT_EQ(std::vector<uint64_t>({ ~uint64_t(0) }), literals(builder, minusOne));
  EXPECT_EQ(std::vector<uint64_t>({ 0xffffffffull }), literals(builder, allOnes));

  SsaDef one = builder.makeConstantF32(1.0f);
  EXPECT_EQ(std::vector<uint64_t>({ 0x3f800000ull }), literals(builder, one));
  EXPECT_EQ(Type(ScalarType::F32), builder.getOp(one).getType());

  SsaDef yes = builder.makeConstantBool(true);
  EXPECT_EQ(std::vector<uint64_t>({ 1 }), literals(builder, yes));
  EXPECT_EQ(Type(ScalarType::Bool), builder.getOp(yes).getType());
  EXPECT_EQ(OpCode::Constant, builder.getOp(yes).getOpCode());
  EXPECT_TRUE(builder.getOp(yes).isDeclarative());
}

namespace {

struct SplatCase {
  BasicType type;
  int32_t value;
  std::vector<uint64_t> literals;
};

class IrkitConstantSplat : public testing::TestWithParam<SplatCase> { };

TEST_P(IrkitConstantSplat, EncodesEveryComponent) {
  Builder builder;
  SsaDef def = builder.makeConstantSplat(GetParam().type, GetParam().value);
  EXPECT_EQ(GetParam().literals, literals(builder, def)) << GetParam().type;
  EXPECT_EQ(Type(GetParam().type), builder.getOp(def).getType());
}

INSTANTIATE_TEST_SUITE_P(Values, IrkitConstantSplat, testing::Values(
  SplatCase { .type = BasicType(ScalarType::F32, 4), .value = 2,
      .literals = { f32Bits(2.0f), f32Bits(2.0f), f32Bits(2.0f), f32Bits(2.0f) } },
  SplatCase { .type = BasicType(ScalarType::U16, 2), .value = 70000, .literals = { 4464, 4464 } },
  SplatCase { .type = BasicType(ScalarType::I8), .value = 200, .literals = { uint64_t(int64_t(-56)) } },
  SplatCase { .type = BasicType(ScalarType::U64), .value = -1, .literals = { ~uint64_t(0) } },
  SplatCase { .type = BasicType(ScalarType::I64), .value = -2, .literals = { uint64_t(int64_t(-2)) } },
  SplatCase { .type = BasicType(ScalarType::U32), .value = -1, .literals = { 0xffffffffull } },
  SplatCase { .type = BasicType(ScalarType::MinU16), .value = -1, .literals = { 0xffffffffull } },
  SplatCase { .type = BasicType(ScalarType::MinI16), .value = -3, .literals = { uint64_t(int64_t(-3)) } },
  SplatCase { .type = BasicType(ScalarType::Bool, 3), .value = 5, .literals = { 1, 1, 1 } },
  SplatCase { .type = BasicType(ScalarType::Bool), .value = 0, .literals = { 0 } },
  SplatCase { .type = BasicType(ScalarType::F16), .value = 1, .literals = { 0x3c00 } },
  SplatCase { .type = BasicType(ScalarType::MinF16), .value = 3, .literals = { f32Bits(3.0f) } },
  SplatCase { .type = BasicType(ScalarType::F64), .value = -7, .literals = { std::bit_cast<uint64_t>(-7.0) } },
  SplatCase { .type = BasicType(ScalarType::MinF10), .value = 9, .literals = { 0 } },
  SplatCase { .type = BasicType(ScalarType::Srv), .value = 9, .literals = { 0 } },
  SplatCase { .type = BasicType(), .value = 9, .literals = { } }));

}

TEST(IrkitConstantMakers, ZeroOfAnyType) {
  Builder builder;
  Type type;
  type.addStructMember(BasicType(ScalarType::F32, 4)).addStructMember(ScalarType::U32).addArrayDimension(3);

  SsaDef zero = builder.makeConstantZero(type);
  EXPECT_EQ(std::vector<uint64_t>(15, 0), literals(builder, zero));
  EXPECT_EQ(type, builder.getOp(zero).getType());
  EXPECT_EQ(zero, builder.makeConstantZero(type));

  SsaDef none = builder.makeConstantZero(Type());
  EXPECT_TRUE(literals(builder, none).empty());
  EXPECT_TRUE(builder.getOp(none).getType().isVoidType());
}

namespace {

struct LiteralCase {
  ScalarType type;
  bool isSigned;
  uint64_t value;
  uint64_t literal;
};

class IrkitLiteralConversion : public testing::TestWithParam<LiteralCase> { };

TEST_P(IrkitLiteralConversion, EncodesTheScalar) {
  const LiteralCase& c = GetParam();
  uint64_t literal = c.isSigned
    ? convertSignedToLiteral(Type(c.type), int64_t(c.value))
    : convertUnsignedToLiteral(Type(c.type), c.value);
  EXPECT_EQ(c.literal, literal) << c.type << (c.isSigned ? " signed " : " unsigned ") << c.value;
}

INSTANTIATE_TEST_SUITE_P(Values, IrkitLiteralConversion, testing::Values(
  LiteralCase { .type = ScalarType::U8, .isSigned = true, .value = 511, .literal = 255 },
  LiteralCase { .type = ScalarType::I16, .isSigned = true, .value = 98304, .literal = uint64_t(int64_t(-32768)) },
  LiteralCase { .type = ScalarType::I16, .isSigned = false, .value = 98304, .literal = uint64_t(int64_t(-32768)) },
  LiteralCase { .type = ScalarType::U32, .isSigned = true, .value = uint64_t(-1), .literal = 0xffffffffull },
  LiteralCase { .type = ScalarType::I64, .isSigned = false, .value = ~uint64_t(0), .literal = ~uint64_t(0) },
  LiteralCase { .type = ScalarType::F64, .isSigned = false, .value = ~uint64_t(0),
      .literal = std::bit_cast<uint64_t>(18446744073709551616.0) },
  LiteralCase { .type = ScalarType::F64, .isSigned = true, .value = ~uint64_t(0),
      .literal = std::bit_cast<uint64_t>(-1.0) },
  LiteralCase { .type = ScalarType::F32, .isSigned = true, .value = 16777217, .literal = f32Bits(16777216.0f) },
  LiteralCase { .type = ScalarType::F32, .isSigned = true, .value = 16777219, .literal = f32Bits(16777220.0f) },
  LiteralCase { .type = ScalarType::F16, .isSigned = true, .value = 2, .literal = 0x4000 },
  LiteralCase { .type = ScalarType::F16, .isSigned = false, .value = 100000, .literal = 0x7bff },
  // bool and the minimum-precision kinds encode like their counterparts.
  LiteralCase { .type = ScalarType::Bool, .isSigned = true, .value = 0, .literal = 0 },
  LiteralCase { .type = ScalarType::Bool, .isSigned = true, .value = 7, .literal = 1 },
  LiteralCase { .type = ScalarType::Bool, .isSigned = false, .value = uint64_t(1) << 40, .literal = 1 },
  LiteralCase { .type = ScalarType::MinI16, .isSigned = true, .value = uint64_t(-5), .literal = uint64_t(int64_t(-5)) },
  LiteralCase { .type = ScalarType::MinU16, .isSigned = true, .value = uint64_t(-5), .literal = 0xfffffffbull },
  LiteralCase { .type = ScalarType::MinF16, .isSigned = true, .value = 3, .literal = f32Bits(3.0f) },
  LiteralCase { .type = ScalarType::Unknown, .isSigned = true, .value = uint64_t(-1), .literal = 0xffffffffull },
  LiteralCase { .type = ScalarType::MinF10, .isSigned = true, .value = 3, .literal = 0 },
  LiteralCase { .type = ScalarType::Uav, .isSigned = true, .value = 3, .literal = 0 },
  LiteralCase { .type = ScalarType::Void, .isSigned = true, .value = 3, .literal = 0 }));

}

TEST(IrkitLiteralConversionType, ReadsTheFirstMemberScalar) {
  Type type;
  type.addStructMember(BasicType(ScalarType::I8, 4)).addStructMember(ScalarType::F32);
  EXPECT_EQ(uint64_t(int64_t(-1)), convertSignedToLiteral(type, 255));
}
