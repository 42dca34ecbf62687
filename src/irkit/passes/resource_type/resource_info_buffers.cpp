// Layouts of host-bound buffers. The host writes these bytes, so every
// dword stays at its byte position: dwords are typed and grouped into
// vectors that never cross a 16-byte row (constant buffers) or an element
// (structured buffers), and only a constant buffer loses the rows after its
// last typed dword.

#include "irkit/passes/resource_type/resource_type_pass.h"

#include <algorithm>

namespace irkit::ir {

using ResourceInfo = ResourceTypePass::ResourceInfo;
using DwordInfo = ResourceTypePass::DwordInfo;

namespace {

ScalarType memberScalar(ScalarType type) {
  return type == ScalarType::Unknown || type == ScalarType::Void ? ScalarType::U32 : type;
}

bool isVectorStart(const DwordInfo& dword) {
  return dword.vectorSize >= 2;
}

// Gives the dwords from `first` one member, a vector of `size` components
// or a scalar, and appends it.
void addMember(Type& element, ResourceInfo& info, uint32_t first, uint32_t size, ScalarType type) {
  uint32_t member = element.getStructMemberCount();
  element.addStructMember(BasicType(memberScalar(type), size));
  for (uint32_t i = 0; i < size; i++) {
    info.dwords[first + i].componentIndex = size >= 2 ? uint8_t(i) : ResourceTypePass::NoComponent;
    info.dwords[first + i].memberIndex = int16_t(member);
  }
}

// A run of at most four dwords from `first` that are no vector starts and
// agree on one type (untouched dwords agree with anything); returns its
// length.
uint32_t addRun(Type& element, ResourceInfo& info, uint32_t first, uint32_t end) {
  ScalarType type = info.dwords[first].vectorSize ? info.dwords[first].scalarType : ScalarType::Void;
  uint32_t length = 1;
  while (length < 4 && first + length < end) {
    const DwordInfo& next = info.dwords[first + length];
    if (isVectorStart(next))
      break;
    if (next.vectorSize) {
      if (type == ScalarType::Void)
        type = next.scalarType;
      else if (next.scalarType != type)
        break;
    }
    length++;
  }
  addMember(element, info, first, length, type);
  return length;
}

// With one member the element is that member; the dwords then name no
// member.
bool finishMembers(ResourceInfo& info, Type& element) {
  if (element.getStructMemberCount() > ResourceTypePass::MaxMembers)
    return false;
  if (element.getStructMemberCount() == 1) {
    for (DwordInfo& dword : info.dwords)
      dword.memberIndex = -1;
  }
  return true;
}

}

void ResourceInfo::trimConstantBuffer() {
  if (hasDynamicAccess)
    return;
  uint32_t length = 0;
  for (uint32_t i = 0; i < dwords.size(); i++) {
    if (dwords[i].scalarType != ScalarType::Void)
      length = i + 1;
  }
  fillUntypedDwords();
  uint32_t rows = (length + 3u) / 4u;
  if (rows * 4u < dwords.size()) {
    while (dwords.size() > rows * 4u)
      dwords.pop_back();
  } else {
    dwords.resize(rows * 4u);
  }
}

bool ResourceInfo::packConstantBufferRows() {
  Type element;
  for (uint32_t row = 0; row * 4u < dwords.size(); row++) {
    uint32_t first = row * 4u;
    uint32_t end = std::min(first + 4u, dwords.size());
    uint8_t covered[4] = { };
    bool overlap = false;
    for (uint32_t k = first; k < end; k++) {
      if (!isVectorStart(dwords[k]))
        continue;
      if (k + dwords[k].vectorSize > first + 4u)
        return false;
      for (uint32_t p = k; p < k + dwords[k].vectorSize; p++)
        overlap |= covered[p - first]++ != 0;
    }

    if (overlap) {
      ScalarType type = ScalarType::Void;
      for (uint32_t k = first; k < end; k++)
        type = unifyScalarType(type, dwords[k].scalarType);
      addMember(element, *this, first, end - first, type);
      continue;
    }

    uint32_t k = first;
    while (k < end) {
      if (isVectorStart(dwords[k])) {
        uint32_t size = dwords[k].vectorSize;
        addMember(element, *this, k, size, dwords[k].scalarType);
        k += size;
      } else {
        k += addRun(element, *this, k, end);
      }
    }
  }

  if (!finishMembers(*this, element))
    return false;
  inferredType = std::move(element);
  inferredOuterDims = 0;
  return true;
}

bool ResourceInfo::tryPackConstantBufferRows() {
  return dwords.size() <= MaxPackedDwords && packConstantBufferRows();
}

bool ResourceInfo::buildStructuredMembers() {
  if (dwords.empty())
    return false;
  Type element;
  uint32_t k = 0;
  while (k < dwords.size()) {
    if (isVectorStart(dwords[k])) {
      uint32_t size = dwords[k].vectorSize;
      addMember(element, *this, k, size, dwords[k].scalarType);
      k += size;
    } else {
      k += addRun(element, *this, k, dwords.size());
    }
  }
  if (!finishMembers(*this, element))
    return false;
  addOuterDimensions(element);
  inferredType = std::move(element);
  return true;
}

bool ResourceInfo::tryStructuredMembers() {
  return !hasVectorConflict() && getDeclaredElementType().isArrayType() && buildStructuredMembers();
}

void ResourceInfo::finalizeBufferLayout(bool split) {
  unifyVectorRanges();
  normalizeTo32Bit();
  fillUntypedDwords();
  // A conflict and a failed split both end in the array of vectors.
  if (!(split && !hasDynamicAccess && tryStructuredMembers()))
    buildFlatArray();
  refreshDwordTypes();
}

void ResourceInfo::finalizeConstantBufferLayout(bool pack) {
  unifyVectorRanges();
  normalizeTo32Bit();
  trimConstantBuffer();
  if (!(pack && !hasDynamicAccess && tryPackConstantBufferRows()))
    buildFlatArray();
  // A buffer block needs a member; one that nothing reads gets one u32.
  if (inferredType.isVoidType())
    inferredType = Type(ScalarType::U32);
  refreshDwordTypes();
}

}
