#include "irkit/ir/serialize.h"

#include <algorithm>
#include <array>
#include <bit>
#include <sstream>
#include <string>

namespace irkit::ir {

namespace {

// Every op record takes at least its code, operand count and Type header.
constexpr uint32_t MinOpRecordSize = 3;

}

Deserializer::Deserializer(const uint8_t* data, uint32_t size)
: m_data(data), m_size(size) { }

bool Deserializer::readVarint(int64_t& value) {
  if (!getRemaining())
    return false;

  uint8_t first = m_data[m_offset];
  uint32_t length = uint32_t(std::countl_one(first)) + 1u;
  if (length > 9u)
    length = 9u;

  if (getRemaining() < length)
    return false;

  uint64_t bits = 0;
  if (length == 9u) {
    for (uint32_t i = 1; i <= 8u; i++)
      bits = (bits << 8) | m_data[m_offset + i];
    value = int64_t(bits);
  } else {
    bits = first & (0xffu >> length);
    for (uint32_t i = 1; i < length; i++)
      bits = (bits << 8) | m_data[m_offset + i];

    uint32_t unused = 64u - 7u * length;
    value = int64_t(bits << unused) >> unused;
  }

  m_offset += length;
  return true;
}

bool Deserializer::isKnownScalarType(uint32_t scalarType) {
  switch (ScalarType(scalarType)) {
    case ScalarType::Void:
    case ScalarType::Unknown:
    case ScalarType::Bool:
    case ScalarType::I8:
    case ScalarType::I16:
    case ScalarType::I32:
    case ScalarType::I64:
    case ScalarType::U8:
    case ScalarType::U16:
    case ScalarType::U32:
    case ScalarType::U64:
    case ScalarType::F16:
    case ScalarType::F32:
    case ScalarType::F64:
    case ScalarType::MinI16:
    case ScalarType::MinU16:
    case ScalarType::MinF16:
    case ScalarType::MinF10:
    case ScalarType::Sampler:
    case ScalarType::Cbv:
    case ScalarType::Srv:
    case ScalarType::Uav:
    case ScalarType::UavCounter:
    case ScalarType::InputTarget:
      return true;
  }
  return false;
}

bool Deserializer::isKnownOpCode(uint32_t opCode) {
  return opCode <= 0xFFFF && ir::isKnownOpCode(OpCode(opCode));
}

bool Deserializer::readType(Type& type) {
  int64_t header;
  if (!readVarint(header) || header < 0)
    return false;

  uint64_t members = uint64_t(header) >> 2;
  if (members > MaxTypeMembers)
    return false;

  type = Type();

  for (uint32_t i = 0; i < uint32_t(header & 3); i++) {
    int64_t size;
    if (!readVarint(size))
      return false;
    type.addArrayDimension(uint16_t(size));
  }

  if (getRemaining() < members)
    return false;

  for (uint32_t i = 0; i < uint32_t(members); i++) {
    uint8_t bits = m_data[m_offset++] & 0x7fu;
    BasicType member = BasicType::fromBits(bits);

    if (!isKnownScalarType(uint32_t(member.getBaseType())))
      return false;

    // Void members are written with all count bits set; they come back as
    // the plain void member, so that a round trip keeps the Type equal.
    type.addStructMember(member.isVoid() ? BasicType() : member);
  }
  return true;
}

bool Deserializer::readOp(Op& op, uint32_t position) {
  int64_t code;
  int64_t operandCount;
  Type type;

  if (!readVarint(code) || !readVarint(operandCount) || !readType(type))
    return false;

  uint32_t opCode = uint32_t(code) & 0x3ffu;
  if (!isKnownOpCode(opCode))
    return false;

  // Every operand entry takes at least one byte, which bounds the storage
  // reserved below by the input that is left.
  uint32_t count = uint32_t(operandCount);
  if (count > getRemaining())
    return false;

  op = Op(OpCode(opCode), std::move(type));
  op.setFlags(OpFlag(uint8_t(uint64_t(code) >> 10)));
  op.setDef(SsaDef(position));

  // The literal split depends on the operand count only.
  for (uint32_t i = 0; i < count; i++)
    op.addOperand(Operand());

  uint32_t references = op.getFirstLiteralOperandIndex();

  for (uint32_t i = 0; i < references; i++) {
    int64_t distance;
    if (!readVarint(distance))
      return false;

    if (i >= count || !distance)
      continue;

    // A forward reference reaches at most the last op the stream can hold;
    // whether it names an op actually read is checked once all are read.
    if (distance >= int64_t(position) || distance < -int64_t(MaxOpCount))
      return false;

    op.setOperand(i, SsaDef(uint32_t(int64_t(position) - distance)));
  }

  for (uint32_t i = references; i < count; i++) {
    int64_t value;
    if (!readVarint(value))
      return false;
    op.setOperand(i, uint64_t(value));
  }
  return true;
}

bool Deserializer::deserialize(Builder& target) {
  target = Builder();

  int64_t announced;
  if (!readVarint(announced))
    return false;

  uint32_t opCount = uint32_t(announced);
  if (opCount > MaxOpCount)
    return false;

  if (!getRemaining())
    return opCount == 0u;

  std::vector<Op> ops;
  ops.reserve(std::min(opCount, getRemaining() / MinOpRecordSize));

  // First pass: every op gets the def of its stream position, which the
  // references already assume, forward ones included. Constants and Undefs
  // without operands go in complete; every other op, and a constant equal
  // to an earlier one (which the Builder would merge into it), is held by a
  // placeholder until all defs exist.
  std::vector<bool> isPlaceholder;

  while (getRemaining()) {
    if (ops.size() >= MaxOpCount)
      return false;

    uint32_t position = uint32_t(ops.size()) + 1u;
    Op op;
    if (!readOp(op, position))
      return false;

    bool isMerged = op.getOpCode() == OpCode::Constant || op.getOpCode() == OpCode::Undef;
    bool isComplete = isMerged && op.getFirstLiteralOperandIndex() == 0u;

    SsaDef def;
    if (isComplete)
      def = target.add(op);

    bool placeholder = !isComplete || def != SsaDef(position);
    if (placeholder) {
      // DebugName is a declaration the Builder never merges.
      OpCode holder = isMerged ? OpCode::DebugName : op.getOpCode();
      def = target.add(Op(holder, op.getType()));
    }

    if (def != SsaDef(position))
      return false;

    ops.push_back(std::move(op));
    isPlaceholder.push_back(placeholder);
  }

  uint32_t opsRead = uint32_t(ops.size());

  for (const Op& op : ops) {
    uint32_t references = std::min(op.getFirstLiteralOperandIndex(), op.getOperandCount());
    for (uint32_t i = 0; i < references; i++) {
      if (op.getOperandDef(i).getId() > opsRead)
        return false;
    }
  }

  // Second pass: complete ops replace their placeholders, which records
  // the uses of every referenced def.
  for (uint32_t i = 0; i < opsRead; i++) {
    if (isPlaceholder[i])
      target.rewriteOp(SsaDef(i + 1u), std::move(ops[i]));
  }

  return opsRead == opCount;
}

}
