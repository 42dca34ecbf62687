#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "irkit/ir/serialize.h"

#include "irkit/ir_text.h"
#include "test_corpus.h"

using namespace irkit::ir;
using irkit::test::parseIr;
using irkit::test::serializeProgram;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes result;
  for (const Bytes& part : parts)
    result.insert(result.end(), part.begin(), part.end());
  return result;
}

// Two u32 constants 5 and 300 and their sum.
Builder buildWorkedExample(OpFlag addFlags = OpFlag(0)) {
  Builder builder;
  SsaDef five = builder.add(Op(OpCode::Constant, ScalarType::U32).addOperand(uint64_t(5)));
  SsaDef big = builder.add(Op(OpCode::Constant, ScalarType::U32).addOperand(uint64_t(300)));
  builder.add(Op::IAdd(ScalarType::U32, five, big).setFlags(addFlags));
  return builder;
}

}

TEST(IrkitSerializer, WorkedExampleOne) {
  EXPECT_EQ(concat({
    { 0x03 },
    { 0x08, 0x01, 0x04, 0x09, 0x05 },
    { 0x08, 0x01, 0x04, 0x09, 0x81, 0x2c },
    { 0x82, 0xe0, 0x02, 0x04, 0x09, 0x02, 0x01 },
  }), serializeProgram(buildWorkedExample()));

  EXPECT_EQ(concat({
    { 0x03 },
    { 0x08, 0x01, 0x04, 0x09, 0x05 },
    { 0x08, 0x01, 0x04, 0x09, 0x81, 0x2c },
    { 0x86, 0xe0, 0x02, 0x04, 0x09, 0x02, 0x01 },
  }), serializeProgram(buildWorkedExample(OpFlag::Precise)));
}

// A branch to a label further down refers forward, by a negative distance.
TEST(IrkitSerializer, WorkedExampleTwo) {
  auto p = parseIr(R"(
    %a = Label void 0
    Branch void %b
    %b = Label void 0
  )");
  EXPECT_EQ(concat({
    { 0x03 },
    { 0x80, 0x60, 0x01, 0x00, 0x00 },
    { 0x80, 0x61, 0x01, 0x00, 0x7f },
    { 0x80, 0x60, 0x01, 0x00, 0x00 },
  }), serializeProgram(p.builder));
}

// The bytes depend on program order only, not on the defs the ops carry.
TEST(IrkitSerializer, DefsDoNotMatter) {
  Builder reordered;
  SsaDef late = reordered.add(Op(OpCode::Constant, ScalarType::U32).addOperand(uint64_t(300)));
  SsaDef early = reordered.addBefore(late, Op(OpCode::Constant, ScalarType::U32).addOperand(uint64_t(5)));
  reordered.add(Op::IAdd(ScalarType::U32, early, late));

  EXPECT_EQ(serializeProgram(buildWorkedExample()), serializeProgram(reordered));
}

struct VarintCase {
  int64_t value;
  Bytes bytes;
};

void PrintTo(const VarintCase& c, std::ostream* os) {
  *os << c.value;
}

class IrkitSerializerVarint : public testing::TestWithParam<VarintCase> { };

// The value travels as the literal of an i64 constant: one op of code 8,
// one operand and the Type header and member of i64.
TEST_P(IrkitSerializerVarint, WritesShortestFormAndReadsItBack) {
  const VarintCase& c = GetParam();
  Builder builder;
  builder.add(Op(OpCode::Constant, ScalarType::I64).addOperand(uint64_t(c.value)));

  Bytes stream = serializeProgram(builder);
  EXPECT_EQ(concat({ { 0x01, 0x08, 0x01, 0x04, 0x06 }, c.bytes }), stream);

  Builder read;
  ASSERT_TRUE(Deserializer(stream.data(), uint32_t(stream.size())).deserialize(read));
  EXPECT_EQ(uint64_t(c.value), read.getOp(SsaDef(1)).getOperand(0).getValue());
}

INSTANTIATE_TEST_SUITE_P(Table, IrkitSerializerVarint, testing::Values(
  VarintCase { 0, { 0x00 } },
  VarintCase { 1, { 0x01 } },
  VarintCase { -1, { 0x7f } },
  VarintCase { 63, { 0x3f } },
  VarintCase { -63, { 0x41 } },
  VarintCase { 64, { 0x80, 0x40 } },
  VarintCase { -64, { 0xbf, 0xc0 } },
  VarintCase { 300, { 0x81, 0x2c } },
  VarintCase { 8191, { 0x9f, 0xff } },
  VarintCase { 8192, { 0xc0, 0x20, 0x00 } },
  VarintCase { -8192, { 0xdf, 0xe0, 0x00 } },
  VarintCase { int64_t(1) << 27, { 0xf0, 0x08, 0x00, 0x00, 0x00 } },
  VarintCase { (int64_t(1) << 55) - 1, { 0xfe, 0x7f, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff } },
  VarintCase { int64_t(1) << 55, { 0xff, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00 } },
  VarintCase { -(int64_t(1) << 55), { 0xff, 0xff, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00 } },
  VarintCase { INT64_MAX, { 0xff, 0x7f, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff } },
  VarintCase { INT64_MIN, { 0xff, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00 } }));

TEST(IrkitSerializer, EmptyProgram) {
  EXPECT_EQ(Bytes { 0x00 }, serializeProgram(Builder()));
}

TEST(IrkitSerializer, ShortBufferStopsAtTheFirstFieldThatDoesNotFit) {
  Builder builder = buildWorkedExample();
  Bytes full = serializeProgram(builder);

  Serializer serializer(builder);
  for (uint32_t size = 0; size < full.size(); size++) {
    Bytes buffer(full.size(), 0xcc);
    EXPECT_FALSE(serializer.serialize(buffer.data(), size));

    // What was written is a prefix of the stream; nothing lies at or past
    // the given size.
    for (uint32_t i = 0; i < buffer.size(); i++) {
      if (buffer[i] != 0xcc) {
        EXPECT_LT(i, size);
        EXPECT_EQ(full[i], buffer[i]);
      }
    }
  }

  Bytes larger(full.size() + 4, 0xcc);
  EXPECT_TRUE(serializer.serialize(larger.data(), uint32_t(larger.size())));
  EXPECT_EQ(Bytes(4, 0xcc), Bytes(larger.end() - 4, larger.end()));
}

TEST(IrkitSerializer, CodeFieldAndArraySizes) {
  Builder builder;
  builder.add(Op(OpCode(1023), Type()).setFlags(OpFlag(0xff)));
  builder.add(Op(OpCode::DclTmp, Type().addArrayDimension(0).addArrayDimension(8191).addArrayDimension(8192)));

  // The declaration goes ahead of the code op.
  EXPECT_EQ(concat({
    { 0x02 },
    { 0x2d, 0x00, 0x03, 0x00, 0x9f, 0xff, 0xc0, 0x20, 0x00 },
    { 0xc3, 0xff, 0xff, 0x00, 0x00 },
  }), serializeProgram(builder));
}

// Member bytes hold the scalar and the component count minus one; a void
// member has no components, so its count bits are all set.
TEST(IrkitSerializer, MemberBytes) {
  Builder builder;
  Type type;
  type.addStructMember(BasicType(ScalarType::F32, 4));
  type.addStructMember(BasicType(ScalarType::Void));
  type.addStructMember(BasicType(ScalarType::U16, 2));
  builder.add(Op(OpCode::DclTmp, type));

  EXPECT_EQ((Bytes { 0x01, 0x2d, 0x00, 0x0c, 0x6c, 0xe0, 0x28 }), serializeProgram(builder));
}

// A reference position at or beyond the operand count is written as 00.
TEST(IrkitSerializer, ReferencePositionsBeyondOperands) {
  Builder builder;
  SsaDef zero = builder.makeConstantU32(0);
  builder.add(Op(OpCode::BufferLoad, ScalarType::U32).addOperand(zero));

  EXPECT_EQ(concat({
    { 0x02 },
    { 0x08, 0x01, 0x04, 0x09, 0x00 },
    { 0x81, 0x2d, 0x01, 0x04, 0x09, 0x01, 0x00 },
  }), serializeProgram(builder));
}

TEST(IrkitSerializer, SizeIsExactForTheCorpus) {
  for (const auto& program : irkit::test::buildCorpus()) {
    SCOPED_TRACE(program.name);
    Serializer serializer(program.builder);
    uint32_t size = serializer.computeSerializedSize();

    Bytes buffer(size + 1u, 0xcc);
    EXPECT_TRUE(serializer.serialize(buffer.data(), size));
    EXPECT_FALSE(size && serializer.serialize(buffer.data(), size - 1u));
    EXPECT_EQ(0xcc, buffer[size]);
  }
}

// A reference to a def that holds no op has no position; writing a distance
// anyway would name some other op when read back.
TEST(IrkitSerializer, ReferenceToRemovedDefThrows) {
  Builder builder;
  SsaDef one = builder.makeConstantU32(1);
  SsaDef gone = builder.add(Op::IAdd(ScalarType::U32, one, one));
  SsaDef user = builder.add(Op::IAdd(ScalarType::U32, one, one));
  builder.remove(gone);

  builder.rewriteOp(user, Op::IAdd(ScalarType::U32, one, gone));

  Serializer serializer(builder);
  EXPECT_THROW(serializer.computeSerializedSize(), std::out_of_range);

  Bytes buffer(64);
  EXPECT_THROW(serializer.serialize(buffer.data(), uint32_t(buffer.size())), std::out_of_range);
}
