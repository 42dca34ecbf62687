#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "irkit/ir/constant_conversion.h"
#include "irkit/ir/literal_bits.h"

using namespace irkit::ir;
using irkit::test::f32Bits;
using irkit::test::f64Bits;

namespace {

Op constant(BasicType type, std::vector<uint64_t> literals) {
  Op op(OpCode::Constant, Type(type));
  for (uint64_t literal : literals)
    op.addOperand(literal);
  return op;
}

std::vector<uint64_t> literals(const Op& op) {
  std::vector<uint64_t> result;
  for (const Operand& operand : op.getOperands())
    result.push_back(operand.getValue());
  return result;
}

uint64_t i64(int64_t value) { return uint64_t(value); }

const uint64_t Lowest = uint64_t(std::numeric_limits<int64_t>::min());

enum class Operation { Convert, Cast, Consume };

struct ConversionCase {
  const char* name;
  Operation operation;
  BasicType source;
  std::vector<uint64_t> input;
  BasicType target;
  std::vector<uint64_t> expected;
};

class IrkitConstantConversion : public testing::TestWithParam<ConversionCase> { };

TEST_P(IrkitConstantConversion, Converts) {
  const ConversionCase& c = GetParam();
  Op source = constant(c.source, c.input);
  Op result = c.operation == Operation::Convert ? convertConstant(source, c.target)
            : c.operation == Operation::Cast ? castConstant(source, c.target)
            : consumeConstantAs(source, c.target);

  EXPECT_EQ(OpCode::Constant, result.getOpCode());
  EXPECT_EQ(Type(c.target), result.getType());
  EXPECT_EQ(c.expected, literals(result));
}

const BasicType F16(ScalarType::F16);
const BasicType F32(ScalarType::F32);
const BasicType F64(ScalarType::F64);
const BasicType I8(ScalarType::I8);
const BasicType I16(ScalarType::I16);
const BasicType I32(ScalarType::I32);
const BasicType I64(ScalarType::I64);
const BasicType U8(ScalarType::U8);
const BasicType U16(ScalarType::U16);
const BasicType U32(ScalarType::U32);
const BasicType U64(ScalarType::U64);
const BasicType Bool(ScalarType::Bool);
const BasicType MinF10(ScalarType::MinF10);

using enum Operation;

INSTANTIATE_TEST_SUITE_P(Values, IrkitConstantConversion, testing::Values(
  ConversionCase { .name = "f32_to_i32_truncates", .operation = Convert, .source = F32, .input = { f32Bits(2.75f) },
      .target = I32, .expected = { 2 } },
  ConversionCase { .name = "negative_f32_to_i32", .operation = Convert, .source = F32, .input = { f32Bits(-2.75f) },
      .target = I32, .expected = { i64(-2) } },
  ConversionCase { .name = "two_pow_31_wraps", .operation = Convert, .source = F32, .input = { f32Bits(2147483648.0f) },
      .target = I32, .expected = { i64(std::numeric_limits<int32_t>::min()) } },
  ConversionCase { .name = "two_pow_32_wraps", .operation = Convert, .source = F32, .input = { f32Bits(4294967296.0f) },
      .target = I32, .expected = { 0 } },
  ConversionCase { .name = "huge_to_i32", .operation = Convert, .source = F32, .input = { f32Bits(1e20f) },
      .target = I32, .expected = { 0 } },
  ConversionCase { .name = "infinity_to_u32", .operation = Convert, .source = F32, .input = { f32Bits(INFINITY) },
      .target = U32, .expected = { 0 } },
  ConversionCase { .name = "nan_to_i64", .operation = Convert, .source = F32, .input = { f32Bits(NAN) }, .target = I64,
      .expected = { Lowest } },
  ConversionCase { .name = "huge_to_u64", .operation = Convert, .source = F32, .input = { f32Bits(1e20f) },
      .target = U64, .expected = { Lowest } },
  ConversionCase { .name = "minus_one_to_u32", .operation = Convert, .source = F32, .input = { f32Bits(-1.0f) },
      .target = U32, .expected = { 0xffffffffull } },
  ConversionCase { .name = "half_to_bool", .operation = Convert, .source = F32, .input = { f32Bits(0.5f) },
      .target = Bool, .expected = { 0 } },
  ConversionCase { .name = "negative_zero_to_bool", .operation = Convert, .source = F32, .input = { f32Bits(-0.0f) },
      .target = Bool, .expected = { 0 } },
  ConversionCase { .name = "nan_to_bool", .operation = Convert, .source = F32, .input = { f32Bits(NAN) },
      .target = Bool, .expected = { 1 } },
  ConversionCase { .name = "integer_to_bool", .operation = Convert, .source = I32, .input = { i64(-8) },
      .target = Bool, .expected = { 1 } },
  ConversionCase { .name = "u8_to_i8", .operation = Convert, .source = U8, .input = { 255 }, .target = I8,
      .expected = { i64(-1) } },
  ConversionCase { .name = "i8_to_u16", .operation = Convert, .source = I8, .input = { i64(-1) }, .target = U16,
      .expected = { 65535 } },
  ConversionCase { .name = "u64_top_bit_to_f64", .operation = Convert, .source = U64,
      .input = { 0x8000000000000001ull }, .target = F64, .expected = { f64Bits(9223372036854775808.0) } },
  ConversionCase { .name = "i64_to_f64", .operation = Convert, .source = I64, .input = { i64(-3) }, .target = F64,
      .expected = { f64Bits(-3.0) } },
  ConversionCase { .name = "u32_to_f16", .operation = Convert, .source = U32, .input = { 3 }, .target = F16,
      .expected = { 0x4200 } },
  ConversionCase { .name = "f16_to_i32", .operation = Convert, .source = F16, .input = { 0xc500 }, .target = I32,
      .expected = { i64(-5) } },
  ConversionCase { .name = "widen_vector", .operation = Convert, .source = BasicType(ScalarType::U32, 3),
      .input = { 1, 2, 3 }, .target = BasicType(ScalarType::F32, 4),
          .expected = { f32Bits(1.0f), f32Bits(2.0f), f32Bits(3.0f), 0 } },
  ConversionCase { .name = "narrow_vector", .operation = Convert, .source = BasicType(ScalarType::U32, 4),
      .input = { 1, 2, 3, 4 }, .target = BasicType(ScalarType::U32, 2), .expected = { 1, 2 } },
  ConversionCase { .name = "from_minf10", .operation = Convert, .source = MinF10, .input = { 12345 }, .target = U32,
      .expected = { 0 } },
  ConversionCase { .name = "to_minf10", .operation = Convert, .source = F32, .input = { f32Bits(1.0f) },
      .target = MinF10, .expected = { 0 } },
  ConversionCase { .name = "to_void", .operation = Convert, .source = F32, .input = { f32Bits(1.0f) },
      .target = BasicType(), .expected = { } },

  ConversionCase { .name = "pack_u16x2", .operation = Cast, .source = BasicType(ScalarType::U16, 2),
      .input = { 0x1234, 0xabcd }, .target = U32, .expected = { 0xabcd1234ull } },
  ConversionCase { .name = "split_u32", .operation = Cast, .source = U32, .input = { 0xabcd1234ull },
      .target = BasicType(ScalarType::U16, 2), .expected = { 0x1234, 0xabcd } },
  ConversionCase { .name = "pack_bytes_signed", .operation = Cast, .source = BasicType(ScalarType::U8, 4),
      .input = { 0x01, 0x02, 0x03, 0x84 }, .target = I32, .expected = { i64(int32_t(0x84030201u)) } },
  ConversionCase { .name = "same_width_vector", .operation = Cast, .source = BasicType(ScalarType::F32, 2),
      .input = { f32Bits(-1.0f), f32Bits(2.0f) }, .target = BasicType(ScalarType::I32, 2),
          .expected = { i64(int32_t(0xbf800000u)), 0x40000000ull } },
  ConversionCase { .name = "pack_bool", .operation = Cast, .source = BasicType(ScalarType::Bool, 2),
      .input = { 1, 1 }, .target = Bool, .expected = { 0 } },
  ConversionCase { .name = "split_bool", .operation = Cast, .source = Bool, .input = { 1 },
      .target = BasicType(ScalarType::U8, 4), .expected = { 1, 0, 0, 0 } },
  ConversionCase { .name = "split_f64", .operation = Cast, .source = F64, .input = { 0x0123456789abcdefull },
      .target = BasicType(ScalarType::U32, 2), .expected = { 0x89abcdefull, 0x01234567ull } },
  ConversionCase { .name = "pack_u32_into_u64", .operation = Cast, .source = BasicType(ScalarType::U32, 2),
      .input = { 0x89abcdefull, 0x01234567ull }, .target = U64, .expected = { 0x0123456789abcdefull } },
  ConversionCase { .name = "mismatched_widths_stay_in_range", .operation = Cast,
      .source = BasicType(ScalarType::U32, 4), .input = { 1, 2, 3, 4 }, .target = U64,
          .expected = { 0x0000000200000001ull } },

  ConversionCase { .name = "consume_i16_as_u32", .operation = Consume, .source = I16, .input = { i64(-1) },
      .target = U32, .expected = { 0xffffffffull } },
  ConversionCase { .name = "consume_u16_as_i16", .operation = Consume, .source = U16, .input = { 65535 },
      .target = I16, .expected = { i64(-1) } },
  ConversionCase { .name = "consume_f16_as_u16", .operation = Consume, .source = F16, .input = { 0x3c00 },
      .target = U16, .expected = { 0 } },
  ConversionCase { .name = "consume_f64_as_u32x2", .operation = Consume, .source = F64,
      .input = { 0x0123456789abcdefull }, .target = BasicType(ScalarType::U32, 2),
          .expected = { 0x89abcdefull, 0x01234567ull } },
  ConversionCase { .name = "consume_f32_as_u32", .operation = Consume, .source = F32, .input = { f32Bits(1.0f) },
      .target = U32, .expected = { 0x3f800000ull } }),
  [] (const testing::TestParamInfo<ConversionCase>& info) { return std::string(info.param.name); });

}

TEST(IrkitConstantConversionIdentity, SameTypeComesBackUnchanged) {
  Op source = constant(BasicType(ScalarType::U32, 2), { 1, 2, 3 });
  source.setDef(SsaDef(9));
  source.setFlags(OpFlag::Precise);

  EXPECT_EQ(SsaDef(9), convertConstant(source, BasicType(ScalarType::U32, 2)).getDef());
  EXPECT_EQ(3u, castConstant(source, BasicType(ScalarType::U32, 2)).getOperandCount());

  Op converted = convertConstant(source, BasicType(ScalarType::I32, 2));
  EXPECT_EQ(SsaDef(), converted.getDef());
  EXPECT_EQ(OpFlag(0), converted.getFlags());
}

TEST(IrkitNormalisation, Tables) {
  const std::pair<ScalarType, ScalarType> cases[] = {
    { ScalarType::Unknown, ScalarType::U32 }, { ScalarType::Bool, ScalarType::Unknown },
    { ScalarType::I8, ScalarType::I32 }, { ScalarType::I16, ScalarType::I32 },
    { ScalarType::I32, ScalarType::I32 }, { ScalarType::I64, ScalarType::I64 },
    { ScalarType::U8, ScalarType::U32 }, { ScalarType::U16, ScalarType::U32 },
    { ScalarType::U32, ScalarType::U32 }, { ScalarType::U64, ScalarType::U64 },
    { ScalarType::F16, ScalarType::F32 }, { ScalarType::F32, ScalarType::F32 },
    { ScalarType::F64, ScalarType::F64 }, { ScalarType::MinI16, ScalarType::I32 },
    { ScalarType::MinU16, ScalarType::U32 }, { ScalarType::MinF16, ScalarType::F32 },
    { ScalarType::MinF10, ScalarType::Unknown }, { ScalarType::Void, ScalarType::Unknown },
    { ScalarType::Sampler, ScalarType::Unknown }, { ScalarType(30), ScalarType::Unknown },
  };
  for (const auto& [type, normalized] : cases)
    EXPECT_EQ(normalized, getNormalizedScalarType(type)) << type;

  EXPECT_EQ(BasicType(ScalarType::Unknown), getNormalizedBasicType(BasicType::fromBits(0x60)));
  EXPECT_EQ(BasicType(ScalarType::Unknown, 3), getNormalizedBasicType(BasicType(ScalarType::MinF10, 3)));
  EXPECT_EQ(BasicType(ScalarType::Unknown, 2), getNormalizedBasicType(BasicType(ScalarType::Bool, 2)));
  EXPECT_EQ(0x6cu, getNormalizedBasicType(BasicType::fromBits(0xeb)).getBits());

  EXPECT_TRUE(is64BitType(BasicType(ScalarType::F64, 2)));
  EXPECT_TRUE(is64BitType(BasicType(ScalarType::I64)));
  EXPECT_FALSE(is64BitType(BasicType(ScalarType::U32, 2)));
}
