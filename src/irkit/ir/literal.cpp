/*
 * Encodes integers as the 64-bit literal of a type's first scalar. Both public converters share
 * one template, whose parameter keeps the signedness of the source for the float conversions.
 */
#include "irkit/ir/literal.h"

#include <bit>

#include "irkit/util/half.h"

namespace irkit::ir {

// With 8 bits, 0xFF ^ 0x80 is 0x7F, and subtracting 0x80 wraps to all ones, which is -1; 0x7F
// becomes 0xFF and returns to 0x7F.
uint64_t signExtend(uint64_t value, uint32_t bits) {
  uint64_t sign = uint64_t(1) << (bits - 1u);
  // Shifting in two steps keeps 64 bits valid: the sign bit drops out, and 0 - 1 gives a full
  // mask.
  uint64_t mask = (sign << 1) - 1u;
  value &= mask;
  return (value ^ sign) - sign;
}

namespace {

// Needs bits below 64, since a shift by the full width is undefined.
uint64_t zeroExtend(uint64_t value, uint32_t bits) {
  return value & ((uint64_t(1) << bits) - 1u);
}

// Integer kinds take the bits of the two's-complement value; floats take the
// value itself, which the caller converts with the right signedness.
template<typename T>
uint64_t encodeScalar(ScalarType type, T value) {
  uint64_t bits = uint64_t(value);

  switch (type) {
    case ScalarType::Bool:
      return value != T(0) ? 1u : 0u;
    case ScalarType::I8:
      return signExtend(bits, 8);
    case ScalarType::I16:
      return signExtend(bits, 16);
    case ScalarType::I32:
    case ScalarType::MinI16:
      return signExtend(bits, 32);
    case ScalarType::U8:
      return zeroExtend(bits, 8);
    case ScalarType::U16:
      return zeroExtend(bits, 16);
    case ScalarType::Unknown:
    case ScalarType::U32:
    case ScalarType::MinU16:
      return zeroExtend(bits, 32);
    case ScalarType::I64:
    case ScalarType::U64:
      return bits;
    case ScalarType::F16:
      return util::f32tof16(float(value));
    case ScalarType::F32:
    case ScalarType::MinF16:
      return std::bit_cast<uint32_t>(float(value));
    case ScalarType::F64:
      return std::bit_cast<uint64_t>(double(value));
    default:
      return 0;
  }
}

// Void is answered before member 0 is read, and then encodes as 0.
ScalarType firstScalar(const Type& type) {
  return type.isVoidType() ? ScalarType::Void : type.getBaseType(0).getBaseType();
}

}

uint64_t convertSignedToLiteral(const Type& type, int64_t value) {
  return encodeScalar(firstScalar(type), value);
}

// For F32, all 64 bits set encode about 1.8e19 here, but -1.0 through the signed converter.
uint64_t convertUnsignedToLiteral(const Type& type, uint64_t value) {
  return encodeScalar(firstScalar(type), value);
}

}
