#include <gtest/gtest.h>

#include <string>

#include "irkit/ir/op.h"

using namespace irkit::ir;

namespace {

struct StringCase {
  const char* text;
  uint32_t operands;
};

class IrkitLiteralString : public testing::TestWithParam<StringCase> { };

TEST_P(IrkitLiteralString, PacksAndReadsBack) {
  Op op(OpCode::DebugName, Type());
  op.addOperand(SsaDef(7));
  op.addLiteralString(GetParam().text);

  EXPECT_EQ(1u + GetParam().operands, op.getOperandCount());
  EXPECT_EQ(std::string(GetParam().text), op.getLiteralString(1));
  EXPECT_EQ("", op.getLiteralString(op.getOperandCount()));
  EXPECT_EQ("", op.getLiteralString(100));
}

INSTANTIATE_TEST_SUITE_P(Lengths, IrkitLiteralString, testing::Values(
  StringCase { .text = "", .operands = 1 },
  StringCase { .text = "a", .operands = 1 },
  StringCase { .text = "exactly8", .operands = 1 },
  StringCase { .text = "nine char", .operands = 2 },
  StringCase { .text = "eleven char", .operands = 2 },
  StringCase { .text = "sixteen chars!!!", .operands = 2 }));

}

TEST(IrkitOp, LiteralStringByteOrder) {
  Op op(OpCode::DebugName, Type());
  op.addLiteralString("abcdefghijk");
  EXPECT_EQ(0x6867666564636261ull, op.getOperand(0).getValue());
  EXPECT_EQ(0x00000000006b6a69ull, op.getOperand(1).getValue());

  std::string chars;
  EXPECT_TRUE(op.getOperand(0).appendChars(chars));
  EXPECT_FALSE(op.getOperand(1).appendChars(chars));
  EXPECT_EQ("abcdefghijk", chars);
}

TEST(IrkitOp, EqualityAndHashIgnoreTheDef) {
  Op a = Op::FAdd(ScalarType::F32, SsaDef(1), SsaDef(2));
  Op b = a;
  b.setDef(SsaDef(40));
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.hash(), b.hash());
  EXPECT_EQ(OpHash()(a), OpHash()(b));
  EXPECT_TRUE(OpEqual()(a, b));

  Op flagged = a;
  flagged.setFlags(OpFlag::Precise);
  EXPECT_NE(a, flagged);

  Op vector = a;
  vector.setType(BasicType(ScalarType::F32, 2));
  EXPECT_NE(a, vector);

  Op high = Op(OpCode::Constant, ScalarType::U64).addOperand(uint64_t(1));
  Op highWord = Op(OpCode::Constant, ScalarType::U64).addOperand(uint64_t(1) | (uint64_t(1) << 32));
  EXPECT_NE(high, highWord);
  EXPECT_NE(high.hash(), highWord.hash());
}

TEST(IrkitOp, HashFollowsTheFixedRule) {
  Op op = Op(OpCode::Constant, ScalarType::U32).addOperand(uint64_t(0x100000005ull));
  op.setFlags(OpFlag::NoNan);

  uint32_t h = uint32_t(OpCode::Constant);
  h = hashCombine(h, 16u);
  h = hashCombine(h, Type(ScalarType::U32).hash());
  h = hashCombine(h, 1u);
  h = hashCombine(h, 5u);
  EXPECT_EQ(h, op.hash());
}

TEST(IrkitOp, MovedFromOpIsEmpty) {
  Type type(BasicType(ScalarType::F32, 4));
  type.addArrayDimension(3);
  Op source(OpCode::FMad, type);
  source.setDef(SsaDef(9));
  source.setFlags(OpFlag::Precise);
  source.addOperand(SsaDef(1)).addOperand(SsaDef(2)).addOperand(SsaDef(3));

  Op target(std::move(source));
  EXPECT_EQ(Op(), source);
  EXPECT_EQ(SsaDef(), source.getDef());
  EXPECT_EQ(OpCode(0), source.getOpCode());
  EXPECT_EQ(0u, source.getType().getDimensionCount());
  EXPECT_EQ(0u, source.getOperandCount());

  Op assigned;
  assigned = std::move(target);
  EXPECT_EQ(SsaDef(9), assigned.getDef());
  EXPECT_EQ(3u, assigned.getOperandCount());
  EXPECT_EQ(Op(), target);
}

TEST(IrkitOp, OperandsPastTheEndReadAsZero) {
  Op op = Op::Branch(SsaDef(5));
  EXPECT_EQ(SsaDef(5), op.getOperandDef(0));
  EXPECT_EQ(SsaDef(), op.getOperandDef(1));
  EXPECT_EQ(0u, op.getOperand(7).getValue());
}

TEST(IrkitOp, OperandEncoding) {
  EXPECT_EQ(0xffffffffull, Operand(SsaDef(0xffffffffu)).getValue());
  EXPECT_EQ(0xffull, Operand(Scope(0xff)).getValue());
  EXPECT_EQ(0x80000000ull, Operand(UavFlag(0x80000000u)).getValue());
  EXPECT_EQ(SsaDef(3), Operand(uint64_t(0x500000003ull)).getDef());
  EXPECT_EQ(ShaderStage::Compute, Operand(ShaderStage::Compute).as<ShaderStage>());
}

TEST(IrkitOp, AddOperandPairChains) {
  Op call = Op::FunctionCall(ScalarType::F32, SsaDef(2));
  call.addOperandPair(SsaDef(3), SsaDef(4)).addOperandPair(SsaDef(5), SsaDef(6));
  ASSERT_EQ(5u, call.getOperandCount());
  EXPECT_EQ(SsaDef(6), call.getOperandDef(4));
  EXPECT_EQ(5u, call.getFirstLiteralOperandIndex());
}
