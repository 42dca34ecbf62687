/*
 * Turns the ops of a Builder into bytes: the constructor gives each op its position in program
 * order, and a reference is then written as the distance between two positions. The size functions
 * and the write functions walk the same fields in the same order, so a change to one side must be
 * made to the other, or computeSerializedSize() no longer matches what serialize() writes. The
 * writers share one offset, which moves only after a check that the bytes fit.
 */
#include "irkit/ir/serialize.h"

#include <stdexcept>

namespace irkit::ir {

namespace {

// Marks table entries of defs that are not in the program order.
constexpr uint32_t NoPosition = ~0u;

// The shortest length whose limit is not below the magnitude; the most
// negative value of each length therefore takes the next one.
uint32_t getVarintLength(uint64_t magnitude) {
  for (uint32_t length = 1; length <= 8u; length++) {
    // One bit of the payload is the sign, so one byte covers -63 to 63 and 64 already takes two.
    if (magnitude < (uint64_t(1) << (7u * length - 1u)))
      return length;
  }
  return 9u;
}

// Negating in unsigned arithmetic keeps the most negative int64_t defined: it gives 2^63, which
// takes the 9-byte form.
uint64_t getMagnitude(int64_t value) {
  return value < 0 ? uint64_t(0) - uint64_t(value) : uint64_t(value);
}

}

Serializer::Serializer(const Builder& builder)
: m_builder(builder), m_positions(size_t(builder.getMaxDef()) + 1u, NoPosition) {
  for (SsaDef def = m_builder.getFirstDef(); def; def = m_builder.getNextDef(def))
    m_positions.at(def.getId()) = m_opCount++;
}

uint32_t Serializer::computeVarintSize(int64_t value) {
  return getVarintLength(getMagnitude(value));
}

uint32_t Serializer::computeSerializedSize() const {
  uint32_t size = computeVarintSize(m_opCount);
  for (SsaDef def = m_builder.getFirstDef(); def; def = m_builder.getNextDef(def))
    size += computeOpSize(m_builder.getOp(def));
  return size;
}

uint32_t Serializer::computeOpHeaderSize(const Op& op) const {
  return computeVarintSize(int64_t(encodeOpCodeAndFlags(op))) + computeVarintSize(op.getOperandCount());
}

uint32_t Serializer::computeTypeSize(const Type& type) {
  uint32_t size = computeVarintSize(int64_t(encodeTypeHeader(type)));
  for (uint32_t i = 0; i < type.getDimensionCount(); i++)
    size += computeVarintSize(type.getArraySize(i));
  return size + type.getStructMemberCount();
}

uint32_t Serializer::computeOpSize(const Op& op) const {
  uint32_t position = getPosition(op.getDef());
  uint32_t size = computeOpHeaderSize(op) + computeTypeSize(op.getType());

  uint32_t count = op.getOperandCount();
  uint32_t references = op.getFirstLiteralOperandIndex();

  // The reference slots run up to getFirstLiteralOperandIndex() even when the op has fewer
  // operands; the absent ones count as distance 0, one byte each, exactly as writeOp() pads them.
  for (uint32_t i = 0; i < references; i++) {
    int64_t distance = i < count ? computeRelativeRef(position, op.getOperandDef(i)) : 0;
    size += computeVarintSize(distance);
  }

  for (uint32_t i = references; i < count; i++)
    size += computeVarintSize(int64_t(op.getOperand(i).getValue()));

  return size;
}

uint32_t Serializer::getPosition(SsaDef def) const {
  uint32_t position = m_positions.at(def.getId());
  if (position == NoPosition)
    throw std::out_of_range("Serializer: def is not in the program order");
  return position;
}

int64_t Serializer::computeRelativeRef(uint32_t position, SsaDef def) const {
  if (!def)
    return 0;
  // An op at position 5 naming the one at 3 stores 2; a forward reference from 3 to 5 stores -2.
  // Both sides are widened first, since a uint32_t difference would wrap.
  return int64_t(position) - int64_t(getPosition(def));
}

uint64_t Serializer::encodeOpCodeAndFlags(const Op& op) {
  // The opcode has to stay below 1024, or it would run into the flags from bit 10 up.
  return uint64_t(op.getOpCode()) | (uint64_t(op.getFlags()) << 10);
}

uint64_t Serializer::encodeTypeHeader(const Type& type) {
  // Two bits are enough for at most three dimensions; one dimension and two members give 1 | (2 <<
  // 2) = 9.
  return uint64_t(type.getDimensionCount()) | (uint64_t(type.getStructMemberCount()) << 2);
}

// The component count of a void member is 0, so its count bits come out
// as all ones.
uint8_t Serializer::encodeMember(BasicType member) {
  uint32_t components = member.getVectorSize();
  return uint8_t(uint32_t(member.getBaseType()) | ((components - 1u) << 5));
}

bool Serializer::writeVarint(uint8_t* dst, uint32_t size, uint32_t& offset, int64_t value) {
  uint32_t length = computeVarintSize(value);
  if (size - offset < length)
    return false;

  uint64_t bits = uint64_t(value);

  if (length == 9u) {
    dst[offset++] = 0xffu;
    for (uint32_t i = 0; i < 8u; i++)
      dst[offset++] = uint8_t(bits >> (56u - 8u * i));
    return true;
  }

  // Cuts the sign extension down to 7 bits per byte, so that it cannot overwrite the marker. 100
  // takes two bytes, marker 0x80 and payload 0x64, written as 0x80 0x64; -1 takes one, with
  // payload 0x7f and a marker of 0.
  uint64_t payload = bits & ((uint64_t(1) << (7u * length)) - 1u);
  uint8_t marker = uint8_t(0xff00u >> (length - 1u));

  dst[offset++] = uint8_t(marker | (payload >> (8u * (length - 1u))));
  for (uint32_t i = length - 1u; i-- > 0; )
    dst[offset++] = uint8_t(payload >> (8u * i));
  return true;
}

bool Serializer::writeType(const Type& type, uint8_t* dst, uint32_t size, uint32_t& offset) {
  if (!writeVarint(dst, size, offset, int64_t(encodeTypeHeader(type))))
    return false;

  for (uint32_t i = 0; i < type.getDimensionCount(); i++) {
    if (!writeVarint(dst, size, offset, type.getArraySize(i)))
      return false;
  }

  uint32_t members = type.getStructMemberCount();
  if (size - offset < members)
    return false;

  for (uint32_t i = 0; i < members; i++)
    dst[offset++] = encodeMember(type.getBaseType(i));
  return true;
}

bool Serializer::writeOp(const Op& op, uint8_t* dst, uint32_t size, uint32_t& offset) const {
  uint32_t position = getPosition(op.getDef());
  uint32_t count = op.getOperandCount();

  if (!writeVarint(dst, size, offset, int64_t(encodeOpCodeAndFlags(op)))
   || !writeVarint(dst, size, offset, count)
   || !writeType(op.getType(), dst, size, offset))
    return false;

  uint32_t references = op.getFirstLiteralOperandIndex();

  for (uint32_t i = 0; i < references; i++) {
    int64_t distance = i < count ? computeRelativeRef(position, op.getOperandDef(i)) : 0;
    if (!writeVarint(dst, size, offset, distance))
      return false;
  }

  for (uint32_t i = references; i < count; i++) {
    if (!writeVarint(dst, size, offset, int64_t(op.getOperand(i).getValue())))
      return false;
  }
  return true;
}

bool Serializer::serialize(uint8_t* dst, uint32_t size) const {
  uint32_t offset = 0;
  // An empty program is a single zero byte. When a later write fails, the bytes that did fit stay
  // in dst.
  if (!writeVarint(dst, size, offset, m_opCount))
    return false;

  for (SsaDef def = m_builder.getFirstDef(); def; def = m_builder.getNextDef(def)) {
    if (!writeOp(m_builder.getOp(def), dst, size, offset))
      return false;
  }
  return true;
}

}
