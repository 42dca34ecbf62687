/*
 * Defines how scalars are kept, converted and printed. Classification and width go through
 * computeType first, so minimum-precision kinds behave as 32-bit ones everywhere below. Values
 * built from literals pass through normalizeBits, which gives equal scalars equal bits and lets
 * values be compared directly. Float arithmetic can be done in double, with readFloat and
 * writeFloat converting at either end.
 */
#include "irkit/interp/interp_value.h"

#include "irkit/interp/interp_min_precision.h"

#include <bit>
#include <cmath>
#include <ostream>

namespace irkit::test::interp {

using ir::ScalarType;

ScalarClass classOf(ScalarType type) {
  switch (computeType(type)) {
    case ScalarType::Bool:
      return ScalarClass::Bool;
    case ScalarType::I8:
    case ScalarType::I16:
    case ScalarType::I32:
    case ScalarType::I64:
      return ScalarClass::SInt;
    case ScalarType::Unknown:
    case ScalarType::U8:
    case ScalarType::U16:
    case ScalarType::U32:
    case ScalarType::U64:
      return ScalarClass::UInt;
    case ScalarType::F16:
    case ScalarType::F32:
    case ScalarType::F64:
      return ScalarClass::Float;
    default:
      return ScalarClass::Other;
  }
}

uint32_t bitWidth(ScalarType type) {
  type = computeType(type);
  // Bool is answered before the byte size is asked for, since it counts as one bit.
  if (type == ScalarType::Bool)
    return 1;
  if (classOf(type) == ScalarClass::Other)
    return 0;
  return ir::scalarByteSize(type) * 8;
}

uint64_t normalizeBits(ScalarType type, uint64_t bits) {
  uint32_t width = bitWidth(type);
  // Kinds without a width pass through unchanged, and 64-bit kinds need no change; a shift by 64
  // would be undefined.
  if (!width || width == 64)
    return bits;
  // Has to come before the mask, which would keep only the lowest bit and turn 2 into false.
  if (type == ScalarType::Bool)
    return bits ? 1 : 0;
  uint64_t mask = (uint64_t(1) << width) - 1;
  bits &= mask;
  // The top bit within the width is the sign: i16 0x8000 becomes 0xffffffffffff8000.
  if (classOf(type) == ScalarClass::SInt && (bits >> (width - 1)))
    bits |= ~mask;
  return bits;
}

// Rounding relies on nearbyint and so on the default rounding mode, which takes ties to even.
uint16_t roundToF16(double value) {
  uint16_t sign = std::signbit(value) ? 0x8000 : 0;
  double magnitude = std::fabs(value);
  if (std::isnan(value))
    return sign | 0x7e00;
  // 65520 is halfway between the largest finite f16, 65504, and 65536, and the tie goes up to
  // infinity.
  if (magnitude >= 65520.0)
    return sign | 0x7c00;
  // Subnormals count in steps of 2^-24. Rounding up to 1024 gives 0x400, which is already the
  // encoding of the smallest normal number.
  if (magnitude < std::ldexp(1.0, -14))
    return sign | uint16_t(std::nearbyint(std::ldexp(magnitude, 24)));

  int exponent = 0;
  std::frexp(magnitude, &exponent);
  // frexp returns a fraction from 0.5 up to 1, so one is taken off to get the exponent of the form
  // 1.x.
  exponent -= 1;
  double mantissa = std::nearbyint(std::ldexp(magnitude, 10 - exponent));
  // Rounding can carry into the next power of two: 1.9999 gives 2048, which becomes 1024 with the
  // exponent raised, the encoding of 2.0.
  if (mantissa >= 2048.0) {
    mantissa = 1024.0;
    exponent++;
  }
  if (exponent + 15 >= 31)
    return sign | 0x7c00;
  return sign | uint16_t((exponent + 15) << 10) | uint16_t(uint32_t(mantissa) - 1024u);
}

double f16ToDouble(uint16_t bits) {
  double sign = (bits & 0x8000) ? -1.0 : 1.0;
  uint32_t exponent = (bits >> 10) & 0x1f;
  uint32_t mantissa = bits & 0x3ff;
  if (exponent == 0x1f)
    return mantissa ? std::copysign(std::nan(""), sign) : sign * INFINITY;
  if (!exponent)
    return sign * std::ldexp(double(mantissa), -24);
  // Adds the implied leading bit: 0x3c00 has exponent 15 and mantissa 0, so 1024 * 2^-10 gives
  // 1.0.
  return sign * std::ldexp(double(mantissa | 0x400), int(exponent) - 25);
}

double readFloat(ScalarType type, uint64_t bits) {
  switch (computeType(type)) {
    case ScalarType::F16:
      return f16ToDouble(uint16_t(bits));
    case ScalarType::F32:
      return double(std::bit_cast<float>(uint32_t(bits)));
    default:
      return std::bit_cast<double>(bits);
  }
}

uint64_t writeFloat(ScalarType type, double value) {
  switch (computeType(type)) {
    case ScalarType::F16:
      return roundToF16(value);
    case ScalarType::F32:
      return std::bit_cast<uint32_t>(float(value));
    default:
      return std::bit_cast<uint64_t>(value);
  }
}

bool isNanBits(ScalarType type, uint64_t bits) {
  // The class is tested first because integer bits may look like a NaN.
  return classOf(type) == ScalarClass::Float && std::isnan(readFloat(type, bits));
}

Value Value::undefined(const ir::Type& type) {
  Value value;
  value.type = type;
  value.scalars.resize(type.computeFlattenedScalarCount());
  return value;
}

Value Value::fromBits(const ir::Type& type, std::initializer_list<uint64_t> bits) {
  return fromBits(type, std::vector<uint64_t>(bits));
}

Value Value::fromBits(const ir::Type& type, const std::vector<uint64_t>& bits) {
  Value value = undefined(type);
  // Scalars without a literal stay undefined, and surplus literals are ignored.
  for (uint32_t i = 0; i < value.scalars.size() && i < bits.size(); i++)
    value.scalars[i] = Scalar::of(normalizeBits(value.scalarType(i), bits[i]));
  return value;
}

// True for a value without scalars, so callers that need a scalar must check for that separately.
bool Value::isDefined() const {
  for (const Scalar& scalar : scalars) {
    if (!scalar.defined)
      return false;
  }
  return true;
}

Value makeBool(bool value) {
  return Value::fromBits(ScalarType::Bool, { value ? 1u : 0u });
}

Value makeU32(uint32_t value) {
  return Value::fromBits(ScalarType::U32, { value });
}

Value makeI32(int32_t value) {
  // Widening through int64_t keeps the sign.
  return Value::fromBits(ScalarType::I32, { uint64_t(int64_t(value)) });
}

Value makeF32(float value) {
  return Value::fromBits(ScalarType::F32, { std::bit_cast<uint32_t>(value) });
}

Value makeF64(double value) {
  return Value::fromBits(ScalarType::F64, { std::bit_cast<uint64_t>(value) });
}

Value makeF16(uint16_t bits) {
  return Value::fromBits(ScalarType::F16, { bits });
}

Value makeU32x2(uint32_t x, uint32_t y) {
  return Value::fromBits(ir::BasicType(ScalarType::U32, 2), { x, y });
}

Value makeF32x2(float x, float y) {
  return Value::fromBits(ir::BasicType(ScalarType::F32, 2),
    { std::bit_cast<uint32_t>(x), std::bit_cast<uint32_t>(y) });
}

float asF32(const Value& value, uint32_t index) {
  // Reads the bits without looking at the defined flag; an index past the end throws.
  return std::bit_cast<float>(uint32_t(value.scalars.at(index).bits));
}

uint32_t asU32(const Value& value, uint32_t index) {
  return uint32_t(value.scalars.at(index).bits);
}

int32_t asI32(const Value& value, uint32_t index) {
  return int32_t(uint32_t(value.scalars.at(index).bits));
}

std::ostream& operator<<(std::ostream& os, const Value& value) {
  os << value.type << " (";
  for (uint32_t i = 0; i < value.scalars.size(); i++) {
    const Scalar& scalar = value.scalars[i];
    ScalarType type = value.scalarType(i);
    os << (i ? " " : "");
    // Floats print their bits too, which tells NaNs apart: 1.0 as f32 prints as 1[0x3f800000]. The
    // stream is set back to decimal for the scalars that follow.
    if (!scalar.defined)
      os << "undef";
    else if (classOf(type) == ScalarClass::Float)
      os << readFloat(type, scalar.bits) << "[0x" << std::hex << scalar.bits << std::dec << "]";
    else if (classOf(type) == ScalarClass::SInt)
      os << int64_t(scalar.bits);
    else
      os << scalar.bits;
  }
  return os << ")";
}

}
