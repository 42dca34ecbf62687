#pragma once

#include <cstdint>
#include <initializer_list>
#include <iosfwd>
#include <vector>

#include "irkit/ir/type.h"

namespace irkit::test::interp {

// One scalar of a value. Integers are kept at 64 bits, signed kinds
// sign-extended and unsigned kinds zero-extended from their width; floats
// hold their bit pattern (f16 in the low 16 bits); bool is 0 or 1. A scalar
// whose defined bit is clear stands for any value of its kind.
struct Scalar {
  uint64_t bits = 0;
  bool defined = false;

  static Scalar of(uint64_t bits) { return Scalar { .bits = bits, .defined = true }; }
  static Scalar undefined() { return Scalar { }; }

  bool operator==(const Scalar&) const = default;
};

// How the interpreter computes with a scalar kind.
enum class ScalarClass : uint8_t {
  Bool,
  SInt,
  UInt,
  Float,
  Other,
};

ScalarClass classOf(ir::ScalarType type);

// Bits the kind computes with: 1 for bool, 32 for unknown and the
// minimum-precision kinds (interp_min_precision.h), 0 for the resources.
uint32_t bitWidth(ir::ScalarType type);

// bits brought to the kept form of the kind: truncated to its width, then
// sign- or zero-extended.
uint64_t normalizeBits(ir::ScalarType type, uint64_t bits);

// Float scalars read as and written from doubles; writing rounds to the
// nearest value of the kind, ties to even (f16 included, unlike the IR
// core's truncating conversion).
double readFloat(ir::ScalarType type, uint64_t bits);
uint64_t writeFloat(ir::ScalarType type, double value);

uint16_t roundToF16(double value);
double f16ToDouble(uint16_t bits);

bool isNanBits(ir::ScalarType type, uint64_t bits);

// Names the declaration a descriptor value was loaded from and the element
// of a descriptor array.
struct DescriptorRef {
  uint32_t declaration = 0;
  uint32_t element = 0;

  bool operator==(const DescriptorRef&) const = default;
};

// A value of any Type: its scalars in flattened order (Type::
// computeFlattenedScalarCount), or a descriptor for the void values of
// DescriptorLoad.
struct Value {
  ir::Type type;
  std::vector<Scalar> scalars;
  DescriptorRef descriptor;

  // Every scalar undefined.
  static Value undefined(const ir::Type& type);

  // Scalars from literals in the kept form of each one's kind.
  static Value fromBits(const ir::Type& type, std::initializer_list<uint64_t> bits);
  static Value fromBits(const ir::Type& type, const std::vector<uint64_t>& bits);

  bool isDefined() const;

  // Scalar kind of flattened scalar i.
  ir::ScalarType scalarType(uint32_t index) const { return type.resolveFlattenedScalarType(index); }

  bool operator==(const Value&) const = default;
};

Value makeBool(bool value);
Value makeU32(uint32_t value);
Value makeI32(int32_t value);
Value makeF32(float value);
Value makeF64(double value);
Value makeF16(uint16_t bits);
Value makeU32x2(uint32_t x, uint32_t y);
Value makeF32x2(float x, float y);

float asF32(const Value& value, uint32_t index = 0);
uint32_t asU32(const Value& value, uint32_t index = 0);
int32_t asI32(const Value& value, uint32_t index = 0);

// Prints the type and each scalar in its kind's natural form, "undef" for an
// undefined one.
std::ostream& operator<<(std::ostream& os, const Value& value);

}
