#pragma once

#include "irkit/ir/type.h"

namespace irkit::ir {

// The scalar kind of a Type's first member; void for a Type without one.
inline ScalarType firstScalarType(const Type& type) {
  return type.isVoidType() ? ScalarType::Void : type.getBaseType(0).getBaseType();
}

// The float kinds, minimum-precision ones included.
inline bool isFloatKind(ScalarType type) {
  return type == ScalarType::F16 || type == ScalarType::F32 || type == ScalarType::F64 ||
         type == ScalarType::MinF16 || type == ScalarType::MinF10;
}

}
