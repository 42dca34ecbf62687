#pragma once

#include "irkit/ir/op.h"

// Small helpers that the record steps and the IR rewrites of the resource
// layout pass share.
namespace irkit::ir::resource_type {

inline bool isSparseFeedbackAccess(const Op& op) {
  return (uint32_t(op.getFlags()) & uint32_t(OpFlag::SparseFeedback)) != 0;
}

// The first member, or the void scalar for a Type without members.
inline BasicType getLeadingMember(const Type& type) {
  return type.getStructMemberCount() ? type.getBaseType(0) : BasicType();
}

// Layouts never keep the unknown type: it becomes u32.
inline ScalarType resolveUnknownScalar(ScalarType type) {
  return type == ScalarType::Unknown ? ScalarType::U32 : type;
}

}
