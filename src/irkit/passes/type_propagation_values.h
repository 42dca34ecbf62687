#pragma once

#include "irkit/ir/type.h"

namespace irkit::ir {

// One member and no array dimension: a value with one BasicType.
inline bool isSimpleValue(const Type& type) {
  return !type.isArrayType() && type.getStructMemberCount() == 1u;
}

// A simple value of the unknown type or a number: what type propagation may
// take as evidence and convert. Bool, void and the descriptors are neither.
inline bool isConvertibleValue(const Type& type) {
  if (!isSimpleValue(type))
    return false;
  uint32_t scalar = uint32_t(type.getBaseType(0).getBaseType());
  return scalar == uint32_t(ScalarType::Unknown)
      || (scalar >= uint32_t(ScalarType::I8) && scalar <= uint32_t(ScalarType::MinF10));
}

}
