#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "irkit/ir/serialize.h"
#include "irkit/ir/validator.h"

#include "irkit/ir_text.h"
#include "test_corpus.h"

using namespace irkit::ir;
using irkit::test::printIr;
using irkit::test::serializeProgram;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes result;
  for (const Bytes& part : parts)
    result.insert(result.end(), part.begin(), part.end());
  return result;
}

bool read(const Bytes& bytes, Builder& target) {
  return Deserializer(bytes.data(), uint32_t(bytes.size())).deserialize(target);
}

uint32_t countOps(const Builder& builder) {
  uint32_t count = 0;
  for (SsaDef def = builder.getFirstDef(); def; def = builder.getNextDef(def))
    count++;
  return count;
}

// The program with references written as program positions, so that two
// Builders holding the same ops under different defs compare equal.
std::string describeByPosition(const Builder& builder) {
  std::unordered_map<uint32_t, uint32_t> positions;
  uint32_t position = 0;
  for (SsaDef def = builder.getFirstDef(); def; def = builder.getNextDef(def))
    positions[def.getId()] = position++;

  std::stringstream text;
  for (SsaDef def = builder.getFirstDef(); def; def = builder.getNextDef(def)) {
    const Op& op = builder.getOp(def);
    text << op.getOpCode() << " flags " << uint32_t(op.getFlags()) << " " << op.getType();

    uint32_t references = op.getFirstLiteralOperandIndex();
    for (uint32_t i = 0; i < op.getOperandCount(); i++) {
      if (i >= references)
        text << " " << op.getOperand(i).getValue();
      else if (!op.getOperandDef(i))
        text << " null";
      else
        text << " @" << positions.at(op.getOperandDef(i).getId());
    }
    text << "\n";
  }
  return text.str();
}

// Two u32 constants 5 and 300 and their sum, after an op count byte.
const Bytes WorkedExampleOps = concat({
  { 0x08, 0x01, 0x04, 0x09, 0x05 },
  { 0x08, 0x01, 0x04, 0x09, 0x81, 0x2c },
  { 0x82, 0xe0, 0x02, 0x04, 0x09, 0x02, 0x01 },
});

// One op: a u32 DclParam.
const Bytes ParamOp = { 0x2e, 0x00, 0x04, 0x09 };

}

TEST(IrkitDeserializer, CorpusRoundTrip) {
  for (const auto& program : irkit::test::buildCorpus()) {
    SCOPED_TRACE(program.name);
    Bytes stream = serializeProgram(program.builder);

    Builder rebuilt;
    ASSERT_TRUE(read(stream, rebuilt));
    EXPECT_EQ(describeByPosition(program.builder), describeByPosition(rebuilt));
    EXPECT_EQ(stream, serializeProgram(rebuilt));
    EXPECT_EQ(Validator(program.builder).collectErrors().size(), Validator(rebuilt).collectErrors().size());
  }
}

// Defs follow stream positions, so a program written from defs in order
// comes back identical, defs included.
TEST(IrkitDeserializer, TextProgramsKeepTheirDefs) {
  for (const char* name : { "loop", "calls_and_switch", "debug_names" }) {
    SCOPED_TRACE(name);
    auto p = irkit::test::parseIr(irkit::test::getCorpusText(name));
    Builder rebuilt;
    ASSERT_TRUE(read(serializeProgram(p.builder), rebuilt));
    EXPECT_EQ(printIr(p.builder), printIr(rebuilt));
    EXPECT_TRUE(Validator(rebuilt).collectErrors().empty());
  }
}

TEST(IrkitDeserializer, EmptyAndTruncatedInput) {
  Builder target;
  EXPECT_TRUE(read({ 0x00 }, target));
  EXPECT_EQ(SsaDef(), target.getFirstDef());

  target.add(Op::Label());
  EXPECT_FALSE(read({ }, target));
  EXPECT_EQ(SsaDef(), target.getFirstDef());

  target.add(Op::Label());
  EXPECT_FALSE(read({ 0x03 }, target));
  EXPECT_EQ(SsaDef(), target.getFirstDef());

  // Cut inside a varint, inside a Type and inside the operands.
  Bytes stream = concat({ { 0x03 }, WorkedExampleOps });
  for (uint32_t size = 1; size < stream.size(); size++) {
    EXPECT_FALSE(read(Bytes(stream.begin(), stream.begin() + size), target)) << size;
  }
}

TEST(IrkitDeserializer, CountMismatchKeepsTheProgram) {
  for (uint8_t count : { 0x00, 0x02, 0x04 }) {
    Builder target;
    EXPECT_FALSE(read(concat({ { count }, WorkedExampleOps }), target));
    EXPECT_EQ(3u, countOps(target));
    EXPECT_EQ(OpCode::IAdd, target.getOp(SsaDef(3)).getOpCode());
    EXPECT_EQ(SsaDef(2), target.getOp(SsaDef(3)).getOperandDef(1));
  }
}

TEST(IrkitDeserializer, LongerThanNeededVarints) {
  Builder target;
  ASSERT_TRUE(read({ 0x01, 0x08, 0x01, 0x04, 0x06, 0x40 }, target));
  EXPECT_EQ(uint64_t(-64), target.getOp(SsaDef(1)).getOperand(0).getValue());

  ASSERT_TRUE(read({ 0x01, 0x08, 0x01, 0x04, 0x06, 0xc0, 0x00, 0x40 }, target));
  EXPECT_EQ(64u, target.getOp(SsaDef(1)).getOperand(0).getValue());

  ASSERT_TRUE(read({ 0xff, 0, 0, 0, 0, 0, 0, 0, 1, 0x08, 0x01, 0x04, 0x06, 0x05 }, target));
  EXPECT_EQ(5u, target.getOp(SsaDef(1)).getOperand(0).getValue());
}

// Only the low 32 bits of the op count count.
TEST(IrkitDeserializer, OpCountAboveThirtyTwoBits) {
  Builder target;
  EXPECT_TRUE(read(concat({ { 0xf1, 0x00, 0x00, 0x00, 0x01 }, ParamOp }), target));
  EXPECT_EQ(1u, countOps(target));
}

TEST(IrkitDeserializer, DeclarationAfterCodeMovesAhead) {
  Builder target;
  ASSERT_TRUE(read(concat({ { 0x02 }, { 0x80, 0x40, 0x00, 0x00 }, ParamOp }), target));
  EXPECT_EQ(SsaDef(2), target.getFirstDef());
  EXPECT_EQ(OpCode::DclParam, target.getOp(SsaDef(2)).getOpCode());
  EXPECT_EQ(OpCode::Function, target.getOp(SsaDef(1)).getOpCode());
  EXPECT_EQ(SsaDef(1), target.getNextDef(SsaDef(2)));
}

TEST(IrkitDeserializer, FlagsAndVoidMembers) {
  Builder original;
  Type type;
  type.addStructMember(BasicType(ScalarType::Void));
  type.addStructMember(BasicType(ScalarType::F32, 2));
  original.add(Op(OpCode::DclTmp, type));
  original.add(Op(OpCode::Drain, ScalarType::U32).setFlags(OpFlag(0xff)));

  Builder target;
  ASSERT_TRUE(read(serializeProgram(original), target));
  EXPECT_EQ(type, target.getOp(SsaDef(1)).getType());
  EXPECT_EQ(OpFlag(0xff), target.getOp(SsaDef(2)).getFlags());
}

TEST(IrkitDeserializer, SelfReferenceReadsAsNull) {
  Builder original;
  SsaDef one = original.makeConstantU32(1);
  SsaDef add = original.add(Op::IAdd(ScalarType::U32, one, one));
  original.rewriteOp(add, Op::IAdd(ScalarType::U32, one, add));

  Builder target;
  ASSERT_TRUE(read(serializeProgram(original), target));
  EXPECT_EQ(SsaDef(1), target.getOp(SsaDef(2)).getOperandDef(0));
  EXPECT_EQ(SsaDef(), target.getOp(SsaDef(2)).getOperandDef(1));
}

TEST(IrkitDeserializer, ReferencePositionsBeyondOperandsAreSkipped) {
  Builder target;
  ASSERT_TRUE(read({ 0x02, 0x08, 0x01, 0x04, 0x09, 0x00, 0x81, 0x2d, 0x01, 0x04, 0x09, 0x01, 0x55 }, target));
  EXPECT_EQ(1u, target.getOp(SsaDef(2)).getOperandCount());
  EXPECT_EQ(SsaDef(1), target.getOp(SsaDef(2)).getOperandDef(0));
}

TEST(IrkitDeserializer, SecondCallResetsAndFails) {
  Bytes stream = concat({ { 0x03 }, WorkedExampleOps });
  Deserializer deserializer(stream.data(), uint32_t(stream.size()));

  Builder target;
  EXPECT_TRUE(deserializer.deserialize(target));
  EXPECT_FALSE(deserializer.deserialize(target));
  EXPECT_EQ(SsaDef(), target.getFirstDef());
}

// Equal constants, and Undefs of one type, keep one def each: references
// stay tied to stream positions.
TEST(IrkitDeserializer, EqualConstantsAreNotMerged) {
  Builder target;
  ASSERT_TRUE(read(concat({
    { 0x05 },
    { 0x08, 0x01, 0x04, 0x09, 0x05 },
    { 0x08, 0x01, 0x04, 0x09, 0x05 },
    { 0x09, 0x00, 0x04, 0x0c },
    { 0x09, 0x00, 0x04, 0x0c },
    { 0x82, 0xe0, 0x02, 0x04, 0x09, 0x04, 0x03 },
  }), target));

  EXPECT_EQ(OpCode::Constant, target.getOp(SsaDef(2)).getOpCode());
  EXPECT_EQ(OpCode::Undef, target.getOp(SsaDef(4)).getOpCode());
  EXPECT_EQ(SsaDef(1), target.getOp(SsaDef(5)).getOperandDef(0));
  EXPECT_EQ(SsaDef(2), target.getOp(SsaDef(5)).getOperandDef(1));
  EXPECT_EQ(1u, target.getUses(SsaDef(2)).size());
  EXPECT_TRUE(Validator(target).collectErrors().empty());

  // New constants still share the first of the equal ones.
  EXPECT_EQ(SsaDef(1), target.makeConstantU32(5));
}

struct MalformedCase {
  const char* name;
  Bytes bytes;
};

class IrkitDeserializerMalformed : public testing::TestWithParam<MalformedCase> { };

// Every malformed stream gives false: no exception, no access outside the
// input, no allocation sized by a count the input cannot hold.
TEST_P(IrkitDeserializerMalformed, IsRejected) {
  Builder target;
  EXPECT_FALSE(read(GetParam().bytes, target));
}

INSTANTIATE_TEST_SUITE_P(Crafted, IrkitDeserializerMalformed, testing::Values(
  MalformedCase { "ReferenceBeforeTheFirstOp", { 0x01, 0x82, 0xe0, 0x02, 0x04, 0x09, 0x01, 0x05 } },
  MalformedCase { "ReferenceBeyondTheLastOp", { 0x01, 0x82, 0xe0, 0x02, 0x04, 0x09, 0x7f, 0x7d } },
  MalformedCase { "ReferenceFarBeyond", { 0x01, 0x82, 0xe0, 0x02, 0x04, 0x09, 0x7f,
    0xff, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00 } },
  MalformedCase { "OpCountAboveTheLimit", { 0xe1, 0x00, 0x00, 0x00, 0x2e, 0x00, 0x04, 0x09 } },
  MalformedCase { "OpCountOfMinusOne", { 0xef, 0xff, 0xff, 0xff, 0x2e, 0x00, 0x04, 0x09 } },
  MalformedCase { "OpCountAtTheLimitWithOneOp", { 0xe0, 0xff, 0xff, 0xff, 0x2e, 0x00, 0x04, 0x09 } },
  MalformedCase { "OperandCountBeyondTheInput", { 0x01, 0x82, 0xe0, 0xe7, 0xff, 0xff, 0xff, 0x04, 0x09, 0x01 } },
  MalformedCase { "OperandCountOfMinusOne", { 0x01, 0x08, 0x7f, 0x04, 0x09, 0x01 } },
  MalformedCase { "UnknownOpcode", { 0x01, 0x05, 0x00, 0x00 } },
  MalformedCase { "OpcodeZero", { 0x01, 0x00, 0x00, 0x00 } },
  MalformedCase { "UnknownScalarKind", { 0x01, 0x08, 0x01, 0x04, 0x12, 0x05 } },
  MalformedCase { "TooManyMembers", { 0x01, 0x2e, 0x00, 0x88, 0x04 } },
  MalformedCase { "MembersBeyondTheInput", { 0x01, 0x2e, 0x00, 0x84, 0x00, 0x09 } },
  MalformedCase { "NegativeTypeHeader", { 0x01, 0x2e, 0x00, 0x7f } },
  MalformedCase { "HugeTypeHeader", { 0x01, 0x2e, 0x00, 0xff, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x04, 0x09 } },
  MalformedCase { "TruncatedNineByteVarint", { 0xff, 0x00, 0x00 } },
  MalformedCase { "OpCountWithoutOps", { 0x02 } }),
  [] (const testing::TestParamInfo<MalformedCase>& info) { return std::string(info.param.name); });

TEST(IrkitDeserializer, TooManyMembersWrittenButNotRead) {
  Builder original;
  Type type;
  for (uint32_t i = 0; i < 513u; i++)
    type.addStructMember(BasicType(ScalarType::U32));
  original.add(Op(OpCode::DclTmp, type));

  Bytes stream = serializeProgram(original);
  EXPECT_EQ(1u + 2u + 2u + 513u, stream.size());

  Builder target;
  EXPECT_FALSE(read(stream, target));
}
