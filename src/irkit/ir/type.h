#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>

#include "irkit/util/small_vector.h"

namespace irkit::ir {

// Scalar kinds; the values are stored in serialized IR and must not change.
enum class ScalarType : uint8_t {
  Void = 0,
  Unknown = 1,
  Bool = 2,
  I8 = 3,
  I16 = 4,
  I32 = 5,
  I64 = 6,
  U8 = 7,
  U16 = 8,
  U32 = 9,
  U64 = 10,
  F16 = 11,
  F32 = 12,
  F64 = 13,
  MinI16 = 14,
  MinU16 = 15,
  MinF16 = 16,
  MinF10 = 17,
  Sampler = 22,
  Cbv = 23,
  Srv = 24,
  Uav = 25,
  UavCounter = 26,
  InputTarget = 27,
};

// Bytes a scalar takes in the scalar layout; 0 for kinds without a size.
constexpr uint32_t scalarByteSize(ScalarType type) {
  switch (type) {
    case ScalarType::I8:
    case ScalarType::U8:
      return 1;
    case ScalarType::I16:
    case ScalarType::U16:
    case ScalarType::F16:
      return 2;
    case ScalarType::Unknown:
    case ScalarType::I32:
    case ScalarType::U32:
    case ScalarType::F32:
      return 4;
    case ScalarType::I64:
    case ScalarType::U64:
    case ScalarType::F64:
      return 8;
    default:
      return 0;
  }
}

// Number classes of the scalar kinds; the minimum-precision kinds belong to
// the class of their sized counterparts.
constexpr bool isFloatScalarType(ScalarType type) {
  return type == ScalarType::F16 || type == ScalarType::F32 || type == ScalarType::F64
      || type == ScalarType::MinF16 || type == ScalarType::MinF10;
}

constexpr bool isSignedScalarType(ScalarType type) {
  return type == ScalarType::I8 || type == ScalarType::I16 || type == ScalarType::I32
      || type == ScalarType::I64 || type == ScalarType::MinI16;
}

constexpr bool isUnsignedScalarType(ScalarType type) {
  return type == ScalarType::U8 || type == ScalarType::U16 || type == ScalarType::U32
      || type == ScalarType::U64 || type == ScalarType::MinU16;
}

constexpr bool isIntegerScalarType(ScalarType type) {
  return isSignedScalarType(type) || isUnsignedScalarType(type);
}

// A scalar kind with 1 to 4 components packed into one byte: bits 0-4 hold
// the scalar, bits 5-6 the component count minus one.
class BasicType {
public:
  constexpr BasicType() = default;

  constexpr BasicType(ScalarType type, uint32_t components = 1)
  : m_bits(uint8_t((uint32_t(type) & 0x1fu) | (((components - 1u) & 3u) << 5))) { }

  static constexpr BasicType fromBits(uint8_t bits) {
    BasicType result;
    result.m_bits = bits;
    return result;
  }

  constexpr uint8_t getBits() const { return m_bits; }

  constexpr ScalarType getBaseType() const { return ScalarType(m_bits & 0x1fu); }
  constexpr bool isVector() const { return (m_bits & 0x60u) != 0; }
  constexpr bool isVoid() const { return getBaseType() == ScalarType::Void; }

  // Component count; 0 for the void scalar whatever its vector bits say.
  constexpr uint32_t getVectorSize() const {
    return isVoid() ? 0u : ((m_bits >> 5) & 3u) + 1u;
  }

  constexpr uint32_t byteSize() const { return scalarByteSize(getBaseType()) * getVectorSize(); }

  // Bit 7 never takes part in comparisons.
  constexpr bool operator==(const BasicType& other) const {
    return ((m_bits ^ other.m_bits) & 0x7fu) == 0;
  }

  constexpr uint32_t hash() const {
    return uint32_t(getBaseType()) | ((getVectorSize() - 1u) << 5);
  }

private:
  uint8_t m_bits = 0;
};

static_assert(sizeof(BasicType) == 1, "BasicType is stored as one byte");

// Result type of an op: a member list (none is void, one a scalar or vector,
// several a struct) wrapped in up to three array dimensions.
class Type {
public:
  static constexpr uint32_t MaxDimensions = 3;
  static constexpr uint32_t MaxArraySize = 0xffffu;

  Type() = default;
  Type(ScalarType type);
  Type(BasicType type);

  Type(const Type&) = default;
  Type& operator=(const Type&) = default;

  // A moved-from Type is void without dimensions.
  Type(Type&& other) noexcept;
  Type& operator=(Type&& other) noexcept;

  Type& addStructMember(BasicType type);

  // Adds a new outermost dimension; 0 means runtime-sized. A fourth
  // dimension or a size above 65535 throws std::out_of_range.
  Type& addArrayDimension(uint32_t size);

  uint32_t getDimensionCount() const { return m_dimensionCount; }
  uint32_t getArraySize(uint32_t dimension) const { return m_sizes[dimension]; }
  uint32_t getStructMemberCount() const { return m_members.size(); }
  BasicType getBaseType(uint32_t member) const { return m_members[member]; }

  bool isVoidType() const { return m_members.empty(); }
  bool isArrayType() const { return m_dimensionCount != 0; }
  bool isStructType() const { return !m_dimensionCount && m_members.size() >= 2; }
  bool isVectorType() const { return !m_dimensionCount && m_members.size() == 1 && m_members[0].isVector(); }
  bool isScalarType() const {
    return !m_dimensionCount && (m_members.empty() || (m_members.size() == 1 && !m_members[0].isVector()));
  }

  Type getSubType(uint32_t index) const;

  uint32_t computeTopLevelMemberCount() const;
  uint32_t computeFlattenedScalarCount() const;
  uint32_t computeFlattenedScalarIndex(uint32_t member) const;

  // Void when the Type has no member with components.
  ScalarType resolveFlattenedScalarType(uint32_t index) const;

  uint32_t byteSize() const;
  uint32_t byteAlignment() const;
  uint32_t byteOffset(uint32_t member) const;

  uint32_t hash() const;

  bool operator==(const Type& other) const;

private:
  uint16_t m_dimensionCount = 0;
  std::array<uint16_t, MaxDimensions> m_sizes = { };
  util::small_vector<BasicType, 8> m_members;

  uint32_t computeMemberComponentCount() const;
  uint32_t computeMemberBytes(uint32_t memberCount, uint32_t& alignment) const;
};

std::ostream& operator<<(std::ostream& os, ScalarType type);
std::ostream& operator<<(std::ostream& os, BasicType type);
std::ostream& operator<<(std::ostream& os, const Type& type);

// Combines a value into a running 32-bit hash; Type and Op hashes use it.
constexpr uint32_t hashCombine(uint32_t hash, uint32_t value) {
  return hash ^ (value + 0x9e3779b9u + (hash << 6) + (hash >> 2));
}

// Ready-made struct types of the fixed-function interfaces.
Type makeFixedStructType1();
Type makeFixedStructType2();
Type makeFixedStructType3();
Type makeFixedStructType4();
Type makeFixedStructType5(uint32_t count);
Type makeFixedStructType6(uint32_t count);

}
