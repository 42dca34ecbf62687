// Merge of two candidate types of one value, shared by type propagation and
// the function cleanup. Floats and integers mixed give raw u32 bits; integers
// of mixed signedness give the signed type so that a sign test of the value
// keeps working; min-precision types count as narrower than any sized type.

#include "irkit/passes/merge_candidate_types.h"

namespace irkit::ir {

namespace {

enum class TypeClass : uint8_t {
  Void,
  Unknown,
  Signed,
  Unsigned,
  Float,
  Other,
};

TypeClass classify(ScalarType type) {
  if (type == ScalarType::Void)
    return TypeClass::Void;
  if (type == ScalarType::Unknown)
    return TypeClass::Unknown;
  if (isSignedScalarType(type))
    return TypeClass::Signed;
  if (isUnsignedScalarType(type))
    return TypeClass::Unsigned;
  return isFloatScalarType(type) ? TypeClass::Float : TypeClass::Other;
}

ScalarType signedCounterpart(ScalarType type) {
  switch (type) {
    case ScalarType::U8: return ScalarType::I8;
    case ScalarType::U16: return ScalarType::I16;
    case ScalarType::U32: return ScalarType::I32;
    case ScalarType::U64: return ScalarType::I64;
    case ScalarType::MinU16: return ScalarType::MinI16;
    default: return type;
  }
}

// The vector size of a as stored, whatever its scalar is.
uint32_t storedVectorSize(BasicType type) {
  return ((type.getBits() >> 5) & 3u) + 1u;
}

}

BasicType mergeCandidateTypes(BasicType a, BasicType b) {
  if (a == b)
    return a;

  TypeClass ca = classify(a.getBaseType());
  TypeClass cb = classify(b.getBaseType());
  if (ca == TypeClass::Void)
    return b;
  if (cb == TypeClass::Void)
    return a;

  uint32_t n = storedVectorSize(a);
  if (n != storedVectorSize(b) || ca == TypeClass::Unknown || cb == TypeClass::Unknown)
    return BasicType(ScalarType::Unknown, n);

  if ((ca == TypeClass::Float) != (cb == TypeClass::Float))
    return BasicType(ScalarType::U32, n);

  bool isInteger = ca == TypeClass::Signed || ca == TypeClass::Unsigned;
  if (isInteger && (ca == TypeClass::Signed) != (cb == TypeClass::Signed)) {
    a = BasicType(signedCounterpart(a.getBaseType()), n);
    b = BasicType(signedCounterpart(b.getBaseType()), n);
  }

  // Equal component counts, so the scalar sizes decide.
  return scalarByteSize(b.getBaseType()) > scalarByteSize(a.getBaseType()) ? b : a;
}

}
