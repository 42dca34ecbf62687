#pragma once

#include <cstdint>
#include <vector>

#include "irkit/ir/builder.h"

namespace irkit::ir {

// Byte form of a whole program, the payload of the shader cache: a varint
// op count and one record per op in program order. An op names another by
// the distance between their positions, so the bytes depend only on the
// program order and the ops, never on the defs they happen to carry.
//
// Varint: the count of leading one bits of the first byte is the number of
// bytes that follow; up to eight bytes hold a 7n-bit two's-complement value,
// most significant first, and 0xFF is followed by all 64 bits.

// Writes one Builder, which must not change while the Serializer lives.
class Serializer {
public:
  // Numbers the ops; a Builder whose program order holds a def beyond its
  // own range throws std::out_of_range.
  explicit Serializer(const Builder& builder);

  // The exact byte count serialize() writes.
  uint32_t computeSerializedSize() const;

  // Writes from the start of dst; false when the stream does not fit, with
  // nothing written at or past size.
  bool serialize(uint8_t* dst, uint32_t size) const;

private:
  const Builder& m_builder;
  uint32_t m_opCount = 0;
  std::vector<uint32_t> m_positions;

  // Bytes a varint of the value takes (1 to 9).
  static uint32_t computeVarintSize(int64_t value);

  uint32_t computeOpSize(const Op& op) const;
  uint32_t computeOpHeaderSize(const Op& op) const;
  static uint32_t computeTypeSize(const Type& type);

  // Own position minus the referenced op's position, 0 for the null def. A
  // reference to a def that holds no op throws std::out_of_range rather than
  // writing a distance that reads back as some other op.
  int64_t computeRelativeRef(uint32_t position, SsaDef def) const;
  uint32_t getPosition(SsaDef def) const;

  static uint64_t encodeOpCodeAndFlags(const Op& op);
  static uint64_t encodeTypeHeader(const Type& type);
  static uint8_t encodeMember(BasicType member);

  static bool writeVarint(uint8_t* dst, uint32_t size, uint32_t& offset, int64_t value);
  static bool writeType(const Type& type, uint8_t* dst, uint32_t size, uint32_t& offset);
  bool writeOp(const Op& op, uint8_t* dst, uint32_t size, uint32_t& offset) const;
};

// Rebuilds a Builder from bytes that may come from a damaged file: every
// malformed input gives false, never an exception, an access outside the
// input or an allocation out of proportion to the input size.
class Deserializer {
public:
  // The stream never holds more ops than this.
  static constexpr uint32_t MaxOpCount = 0xffffffu;

  // Records with more members are rejected.
  static constexpr uint32_t MaxTypeMembers = 512u;

  Deserializer(const uint8_t* data, uint32_t size);

  // Replaces the target's program with the one read. True when the input
  // held exactly the announced number of complete, valid ops. On false the
  // target holds whatever was rebuilt so far.
  bool deserialize(Builder& target);

private:
  const uint8_t* m_data;
  uint32_t m_size;
  uint32_t m_offset = 0;

  uint32_t getRemaining() const { return m_size - m_offset; }

  bool readVarint(int64_t& value);
  bool readType(Type& type);
  bool readOp(Op& op, uint32_t position);

  static bool isKnownOpCode(uint32_t opCode);
  static bool isKnownScalarType(uint32_t scalarType);
};

}
