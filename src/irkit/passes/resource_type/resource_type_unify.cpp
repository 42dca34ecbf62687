// Which type a dword gets when accesses of different types meet it. Types
// of one number class merge to the wider one; integer against float, or
// against the unknown type, loses the class and keeps only the size.

#include "irkit/passes/resource_type/resource_type_pass.h"

namespace irkit::ir {

namespace {

bool isIntegerClass(ScalarType type) {
  return isIntegerScalarType(type);
}

bool isFloatClass(ScalarType type) {
  // MinF10 is left out here, so unifyAccessType settles the pairs that involve it in branches of
  // their own.
  return type == ScalarType::F16 || type == ScalarType::F32 || type == ScalarType::F64 || type == ScalarType::MinF16;
}

bool isSizedFloat(ScalarType type) {
  return type == ScalarType::F16 || type == ScalarType::F32 || type == ScalarType::F64;
}

}

// The result depends on argument order: on a tie in size a wins, so I32 met by U32 stays I32. Void
// on one side yields the other type.
BasicType ResourceTypePass::unifyAccessType(BasicType a, BasicType b) {
  ScalarType sa = a.getBaseType();
  ScalarType sb = b.getBaseType();
  if (sa == ScalarType::Void || a == b)
    return b;
  // Unknown is sticky: once a has lost its class, no b changes it or its vector size.
  if (sa == ScalarType::Unknown)
    return a;
  if (sb == ScalarType::Void)
    return a;
  if ((isIntegerClass(sa) && isIntegerClass(sb)) || (isFloatClass(sa) && isFloatClass(sb))) {
    uint32_t sizeB = b.byteSize();
    return sizeB && sizeB > a.byteSize() ? b : a;
  }
  if (isFloatClass(sa) && sb == ScalarType::MinF10)
    return a;
  // MinF10 gives way to F16, F32 or F64 but holds against MinF16. Against an integer or Unknown it
  // falls through to the returns below.
  if (sa == ScalarType::MinF10) {
    if (isSizedFloat(sb))
      return b;
    if (sb == ScalarType::MinF16 || sb == ScalarType::MinF10)
      return a;
  }
  // A known a goes to its 32-bit form here: F16 against Unknown gives F32.
  if (sb == ScalarType::Unknown)
    return BasicType(get32BitScalarType(sa), a.getVectorSize());
  return BasicType(ScalarType::Unknown, a.getVectorSize());
}

ScalarType ResourceTypePass::unifyScalarType(ScalarType a, ScalarType b) {
  return unifyAccessType(BasicType(a), BasicType(b)).getBaseType();
}

ScalarType ResourceTypePass::get32BitScalarType(ScalarType type) {
  switch (type) {
    case ScalarType::I8:
    case ScalarType::I16:
    case ScalarType::I32:
      return ScalarType::I32;
    case ScalarType::U8:
    case ScalarType::U16:
    case ScalarType::U32:
      return ScalarType::U32;
    case ScalarType::F16:
    case ScalarType::F32:
      return ScalarType::F32;
    // F64 and the minimum-precision floats end up here, so they turn into Unknown instead of
    // changing size.
    default:
      return ScalarType::Unknown;
  }
}

BasicType ResourceTypePass::get32BitBasicType(BasicType type) {
  if (type.isVoid())
    return BasicType(ScalarType::Unknown);
  return BasicType(get32BitScalarType(type.getBaseType()), type.getVectorSize());
}

}
