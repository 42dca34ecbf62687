// Layouts of group-shared, scratch and constant arrays. These belong to the
// shader alone, so dwords that no access types are dropped and the rest
// close up in their order.

#include "irkit/passes/resource_type/resource_type_pass.h"
#include "irkit/passes/resource_type/resource_type_helpers.h"

namespace irkit::ir {

using namespace resource_type;

using ResourceInfo = ResourceTypePass::ResourceInfo;

// Turns the gathered dword records into an element Type and notes in the dwords which member and
// component they end up at. finalizeMemoryLayout drives the steps: vector ranges are typed first,
// then a compact element is tried, or an array of the declared vectors is built when an access is
// dynamic or the compact form fails. That result may be reduced to scalars, and last the dword
// types are read back from it. The steps share dwords, inferredType and inferredOuterDims, which
// must agree because addresses are later rebuilt from them.
bool ResourceInfo::buildCompactElement() {
  Type declaredElement = getDeclaredElementType();
  if (!declaredElement.isArrayType() && declaredElement.getStructMemberCount() == 1
      && declaredElement.getBaseType(0).isVector()) {
    ScalarType scalar = resolveUnknownScalar(getUnifiedScalarType());
    uint32_t typed = 0;
    for (const DwordInfo& dword : dwords)
      typed += dword.scalarType != ScalarType::Void ? 1u : 0u;
    uint32_t component = 0;
    for (DwordInfo& dword : dwords) {
      if (dword.scalarType == ScalarType::Void)
        continue;
      // With x and z of a four-component vector typed, the new vector has two components: x maps
      // to 0 and z to 1. A single typed dword leaves a plain scalar, which has no component to
      // select.
      dword.componentIndex = typed >= 2 ? uint8_t(component++) : NoComponent;
      dword.memberIndex = -1;
    }
    Type type(BasicType(scalar, std::max(1u, typed)));
    addOuterDimensions(type);
    inferredType = std::move(type);
    return true;
  }

  Type element;
  uint32_t count = dwords.size();
  uint32_t k = 0;
  while (k < count) {
    uint32_t size = dwords[k].vectorSize;
    if (dwords[k].scalarType == ScalarType::Void) {
      k += std::max(1u, size);
      continue;
    }
    uint32_t member = element.getStructMemberCount();
    element.addStructMember(BasicType(resolveUnknownScalar(dwords[k].scalarType), std::max(1u, size)));
    for (uint32_t i = 0; i < std::max(1u, size) && k + i < count; i++) {
      dwords[k + i].componentIndex = size >= 2 ? uint8_t(i) : NoComponent;
      dwords[k + i].memberIndex = int16_t(member);
    }
    k += std::max(1u, size);
  }

  // The indices written above may stay behind on failure, because the caller then runs
  // buildFlatArray, which renumbers the groups it keeps.
  if (element.getStructMemberCount() > MaxMembers)
    return false;
  // A lone member becomes the element itself, so an address has no member index to carry.
  if (element.getStructMemberCount() == 1) {
    for (DwordInfo& dword : dwords)
      dword.memberIndex = -1;
  }
  addOuterDimensions(element);
  inferredType = std::move(element);
  return true;
}

bool ResourceInfo::tryCompactElement() {
  return !hasVectorConflict() && buildCompactElement();
}

void ResourceInfo::flattenToScalarArray() {
  Type element = getInferredElementType();
  // The flat index is built from an outer index, so a resource without one gets a dimension of
  // size 1.
  if (!inferredOuterDims) {
    inferredType.addArrayDimension(1);
    inferredOuterDims = 1;
  }

  uint32_t scalars = 0;
  for (uint32_t i = 0; i < element.getStructMemberCount(); i++)
    scalars += element.getBaseType(i).getVectorSize();
  for (uint32_t i = 0; i < element.getDimensionCount(); i++)
    scalars *= element.getArraySize(i);

  ScalarType scalar = resolveUnknownScalar(getUnifiedScalarType());
  // A struct of a vec3 and a scalar holds 4 scalars; with 16 outer elements the new array has 64.
  uint32_t outer = inferredType.getArraySize(inferredType.getDimensionCount() - inferredOuterDims);
  Type type(scalar);
  type.addArrayDimension(scalars * outer);
  inferredType = std::move(type);

  uint32_t typed = 0;
  for (DwordInfo& dword : dwords) {
    dword.componentIndex = NoComponent;
    // Here memberIndex changes meaning: it is the scalar's position inside one element, counted
    // over typed dwords.
    if (dword.scalarType != ScalarType::Void)
      dword.memberIndex = int16_t(typed++);
  }
  isFlattened = true;
  flatScalarCount = scalars;
}

// Testing index inferredOuterDims - 1 finds the outermost dimension only because a compact element
// has no array dimensions of its own.
void ResourceInfo::dropUnitOuterDimensions() {
  while (inferredOuterDims && inferredOuterDims - 1u < inferredType.getDimensionCount()
      && inferredType.getArraySize(inferredOuterDims - 1u) == 1u) {
    inferredType = inferredType.getSubType(0);
    inferredOuterDims--;
  }
}

void ResourceInfo::finalizeMemoryLayout(bool flatten, bool keepTypes, bool dropUnitDimensions) {
  unifyVectorRanges();
  // This has to precede the layout choice, since members take their scalar types from the dwords.
  if (!keepTypes)
    normalizeTo32Bit();
  if (hasDynamicAccess) {
    // A dynamic index may reach any dword, so none may be dropped.
    fillUntypedDwords();
    buildFlatArray();
  } else if (tryCompactElement()) {
    if (dropUnitDimensions)
      dropUnitOuterDimensions();
  } else {
    // A conflict or too many members: the flat array keeps its groups.
    buildFlatArray();
  }
  if (flatten)
    flattenToScalarArray();
  refreshDwordTypes();
}

}
