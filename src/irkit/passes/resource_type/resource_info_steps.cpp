// Layout steps that every resource kind uses: typing the dwords that vector
// accesses cover, the 32-bit forms, the conflict scan, the array-of-vectors
// fallback and the final re-typing of the dwords from the chosen layout.

#include "irkit/passes/resource_type/resource_type_pass.h"
#include "irkit/passes/resource_type/resource_type_helpers.h"

#include <algorithm>

namespace irkit::ir {

using namespace resource_type;

using ResourceInfo = ResourceTypePass::ResourceInfo;

// Supplies the building blocks that the finalize methods run in sequence on one ResourceInfo.
// unifyVectorRanges and the fill and 32-bit steps only change scalar types and vector sizes,
// hasVectorConflict then judges whether the ranges can become separate members, and buildFlatArray
// sets the inferred Type together with the dwords' indices. refreshDwordTypes comes last, as it
// follows those indices into the finished Type. In between, Void means that a dword may be
// dropped, while Unknown keeps it and later resolves to u32.
Type ResourceTypePass::stripOuterDimensions(const Type& type, uint32_t count) {
  Type result = type;
  for (uint32_t i = 0; i < count; i++)
    result = result.getSubType(0);
  return result;
}

Type ResourceInfo::getDeclaredElementType() const {
  return stripOuterDimensions(declaredType, declaredOuterDims);
}

Type ResourceInfo::getInferredElementType() const {
  return stripOuterDimensions(inferredType, inferredOuterDims);
}

// Array sizes are stored innermost first, so the last declaredOuterDims entries are the outer
// ones. Appending them in the same order keeps their nesting.
void ResourceInfo::addOuterDimensions(Type& type) {
  uint32_t count = declaredType.getDimensionCount();
  for (uint32_t i = count - declaredOuterDims; i < count; i++)
    type.addArrayDimension(declaredType.getArraySize(i));
  inferredOuterDims = declaredOuterDims;
}

uint32_t ResourceInfo::getDeclaredVectorSize() const {
  if (!declaredType.getStructMemberCount())
    return 1u;
  return std::max(1u, declaredType.getBaseType(0).getVectorSize());
}

// Works in three passes: untyped dwords under a vector take its type, sizes are cut at the end of
// the element, then each vector's range settles on one scalar type.
void ResourceInfo::unifyVectorRanges() {
  uint32_t count = dwords.size();
  uint32_t remaining = 0;
  ScalarType rangeType = ScalarType::Void;
  for (uint32_t i = 0; i < count; i++) {
    DwordInfo& dword = dwords[i];
    bool inside = remaining != 0;
    if (remaining)
      remaining--;
    if (dword.vectorSize >= 2) {
      // A vector access without a type still claims its dwords; leaving them Void would let the
      // layout drop them.
      if (dword.scalarType == ScalarType::Void)
        dword.scalarType = ScalarType::Unknown;
      rangeType = dword.scalarType;
      remaining = dword.vectorSize - 1u;
      continue;
    }
    if (dword.scalarType != ScalarType::Void)
      continue;
    // A nonzero size on a Void dword means that an access of unknown type starts here.
    if (dword.vectorSize)
      dword.scalarType = ScalarType::Unknown;
    else if (inside)
      dword.scalarType = rangeType;
  }

  // With 6 dwords, a vec4 starting at dword 4 is cut to 2 components. The next loop indexes j + k
  // without a bounds check and relies on this.
  for (uint32_t i = 1; i <= std::min(4u, count); i++) {
    DwordInfo& dword = dwords[count - i];
    dword.vectorSize = uint8_t(std::min<uint32_t>(dword.vectorSize, i));
  }

  for (uint32_t j = 0; j < count; j++) {
    uint32_t size = dwords[j].vectorSize;
    if (size < 2)
      continue;
    ScalarType type = dwords[j].scalarType;
    // An atomic's type is not mixed with others: one at the start keeps its type for the range,
    // otherwise the first one further in decides.
    if (!dwords[j].isAtomic) {
      for (uint32_t k = 1; k < size; k++) {
        if (dwords[j + k].isAtomic) {
          type = dwords[j + k].scalarType;
          break;
        }
        type = unifyScalarType(type, dwords[j + k].scalarType);
      }
    }
    for (uint32_t k = 0; k < size; k++)
      dwords[j + k].scalarType = type;
  }
}

void ResourceInfo::normalizeTo32Bit() {
  for (DwordInfo& dword : dwords) {
    if (dword.scalarType != ScalarType::Void)
      dword.scalarType = get32BitScalarType(dword.scalarType);
  }
  // dynamicType takes part in getUnifiedScalarType, so it has to follow the dwords.
  if (dynamicType != ScalarType::Void)
    dynamicType = get32BitScalarType(dynamicType);
}

// A dword can belong to one member only. A vec4 at dword 0 and a vec2 at dword 2 conflict, whereas
// a scalar access at dword 2 just selects a component.
bool ResourceInfo::hasVectorConflict() const {
  uint32_t count = dwords.size();
  uint32_t i = 0;
  while (i < count) {
    uint32_t size = dwords[i].vectorSize;
    if (size < 2 || i + 1 == count) {
      i++;
      continue;
    }
    for (uint32_t k = 1; k < size && i + k < count; k++) {
      if (dwords[i + k].vectorSize >= 2 || dwords[i + k].isAtomic)
        return true;
    }
    i += size;
  }
  return false;
}

ScalarType ResourceInfo::getUnifiedScalarType() const {
  // recordAccess stores the atomic's type in dynamicType and later dynamic accesses leave it
  // alone, so it is returned unmixed.
  if (hasAtomic)
    return dynamicType;
  ScalarType type = dynamicType;
  for (const DwordInfo& dword : dwords)
    type = unifyScalarType(type, dword.scalarType);
  return type;
}

void ResourceInfo::fillUntypedDwords() {
  for (DwordInfo& dword : dwords) {
    if (dword.scalarType == ScalarType::Void)
      dword.scalarType = ScalarType::Unknown;
  }
}

void ResourceInfo::fillUntypedIfDynamic() {
  if (hasDynamicAccess)
    fillUntypedDwords();
}

// Groups have the declared vector size. With vec4 groups, 12 dwords and only dwords 0 and 9 typed,
// groups 0 and 2 stay as elements 0 and 1, and dword 9 maps to member 1, component 1.
void ResourceInfo::buildFlatArray() {
  ScalarType scalar = resolveUnknownScalar(getUnifiedScalarType());
  uint32_t size = getDeclaredVectorSize();
  uint32_t count = dwords.size();
  uint32_t element = 0;
  for (uint32_t first = 0; first < count; first += size) {
    uint32_t end = std::min(count, first + size);
    bool keep = hasDynamicAccess;
    for (uint32_t k = first; k < end && !keep; k++)
      keep = dwords[k].scalarType != ScalarType::Void;
    if (!keep)
      continue;
    for (uint32_t k = first; k < end; k++) {
      dwords[k].componentIndex = size == 1 ? NoComponent : uint8_t(k - first);
      dwords[k].memberIndex = int16_t(element);
    }
    element++;
  }

  Type type(BasicType(scalar, size));
  // A declared array stays an array even with one group left, and the maximum avoids a zero-sized
  // dimension when nothing was typed.
  if (getDeclaredElementType().isArrayType() || element > 1) {
    type.addArrayDimension(std::max(1u, element));
  } else {
    for (DwordInfo& dword : dwords)
      dword.memberIndex = -1;
  }
  addOuterDimensions(type);
  inferredType = std::move(type);
}

void ResourceInfo::refreshDwordTypes() {
  Type element = getInferredElementType();
  for (DwordInfo& dword : dwords) {
    if (dword.scalarType == ScalarType::Void)
      continue;
    Type part = element;
    // In a flattened layout memberIndex counts scalars and names no sub-type of the element, which
    // is already the scalar.
    if (dword.memberIndex >= 0 && !isFlattened)
      part = part.getSubType(uint32_t(dword.memberIndex));
    if (dword.componentIndex != NoComponent)
      part = part.getSubType(dword.componentIndex);
    dword.scalarType = part.getStructMemberCount() ? part.getBaseType(0).getBaseType() : ScalarType::Void;
  }
}

}
