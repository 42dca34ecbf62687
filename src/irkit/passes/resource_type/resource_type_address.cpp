// Rebuilds an access's address for the inferred layout: the element
// indices that the new Type still has, then the member and component that
// the old dword maps to, or one scalar index into a flattened array.

#include "irkit/passes/resource_type/resource_type_pass.h"

namespace irkit::ir {

namespace {

// Translates a declared address into one that fits the inferred Type. rewriteAddress keeps the
// outer indices that still exist, then either appends the member and component recorded for the
// dword or folds everything into a single index with the help of computeFlatScalarIndex. Both read
// components through extractAddressComponent, which adds an instruction only when the value cannot
// be taken from a constant or a construct. The layout must be finished before any of this runs.
const Type AddressIndexType = Type(ScalarType::U32);

uint32_t addressComponentCount(const Op& address) {
  const Type& type = address.getType();
  return type.getStructMemberCount() ? type.getBaseType(0).getVectorSize() : 0u;
}

}

SsaDef ResourceTypePass::extractAddressComponent(SsaDef address, uint32_t component) {
  const Op& op = m_builder.getOp(address);
  // A scalar address is its own single component, so the component number is ignored here.
  if (op.getType().isScalarType())
    return address;
  if (op.getOpCode() == OpCode::Constant) {
    uint64_t value = component < op.getOperandCount() ? op.getOperand(component).getValue() : 0u;
    return m_builder.makeConstantU32(uint32_t(value));
  }
  if (op.getOpCode() == OpCode::CompositeConstruct)
    return op.getOperandDef(component);
  ScalarType scalar = op.getType().getStructMemberCount() ? op.getType().getBaseType(0).getBaseType() : ScalarType::Void;
  return m_builder.add(Op::CompositeExtract(Type(scalar), address, m_builder.makeConstantU32(component)));
}

// Gives the scalar offset inside one outer element, or a null def when the declared shape offers
// no index to compute it from.
SsaDef ResourceTypePass::computeFlatScalarIndex(const ResourceInfo& info, SsaDef address) {
  uint32_t n = addressComponentCount(m_builder.getOp(address));
  uint32_t k = info.declaredOuterDims;
  // The address stops at the outer indices and so means the start of the element.
  if (n == k)
    return m_builder.makeConstantU32(0);
  if (!info.hasDynamicAccess)
    return m_builder.makeConstantU32(uint32_t(getDwordInfo(info, address).memberIndex));

  // Dynamic layouts drop no dwords, so the declared shape still gives the offset: for an array of
  // vec4, index 2 and component 3 give 2 * 4 + 3 = 11.
  Type element = info.getDeclaredElementType();
  if (element.isArrayType()) {
    if (n <= k)
      return SsaDef();
    SsaDef index = extractAddressComponent(address, k);
    Type inner = element.getSubType(0);
    uint32_t size = inner.getStructMemberCount() ? inner.getBaseType(0).getVectorSize() : 0u;
    if (size >= 2)
      index = m_builder.add(Op::IMul(AddressIndexType, index, m_builder.makeConstantU32(size)));
    if (inner.isVectorType() && n > k + 1u)
      index = m_builder.add(Op::IAdd(AddressIndexType, index, extractAddressComponent(address, k + 1u)));
    return index;
  }
  if (element.isVectorType() && n > k)
    return extractAddressComponent(address, k);
  return SsaDef();
}

SsaDef ResourceTypePass::rewriteAddress(const ResourceInfo& info, SsaDef address, uint32_t componentCount) {
  // Such a layout keeps the declared groups in place, so the old indices remain valid.
  if (info.hasDynamicAccess && !info.isFlattened)
    return address;

  util::small_vector<SsaDef, 4> indices;
  uint32_t k = info.declaredOuterDims;
  uint32_t m = info.inferredOuterDims;
  if (k < m) {
    // Flattening added an outer dimension that the address never had; its one element is index 0.
    for (uint32_t i = k; i < m; i++)
      indices.push_back(m_builder.makeConstantU32(0));
  } else {
    // Leading indices belong to the outermost dimensions. Those are the ones
    // dropUnitOuterDimensions removed, after hasOnlyZeroOuterIndices found them to be zero.
    for (uint32_t i = k - m; i < k; i++)
      indices.push_back(extractAddressComponent(address, i));
  }

  if (info.isFlattened) {
    SsaDef element = indices.back();
    // With 4 scalars per element, element 5 and offset 2 reach scalar 5 * 4 + 2 = 22.
    if (info.flatScalarCount > 1u)
      element = m_builder.add(Op::IMul(AddressIndexType, element, m_builder.makeConstantU32(info.flatScalarCount)));
    // Shapes without a flat index never get flattened; the element start
    // is the safe reading should one appear.
    SsaDef scalar = computeFlatScalarIndex(info, address);
    indices.back() = scalar ? m_builder.add(Op::IAdd(AddressIndexType, element, scalar)) : element;
  } else {
    Type element = info.getInferredElementType();
    DwordInfo dword = getDwordInfo(info, address);
    if (dword.memberIndex >= 0) {
      indices.push_back(m_builder.makeConstantU32(uint32_t(dword.memberIndex)));
      element = element.getSubType(uint32_t(dword.memberIndex));
    }
    uint32_t component = dword.componentIndex;
    // A four-component load of a vec4 member addresses the vector itself, while a load of just its
    // first component needs an explicit index 0.
    bool wholeVector = componentCount >= 2 && element.isVectorType()
      && element.getBaseType(0).getVectorSize() == componentCount;
    // The upper bound filters out NoComponent, which is 255.
    if (component && component < 128u)
      indices.push_back(m_builder.makeConstantU32(component));
    else if (!component && !wholeVector)
      indices.push_back(m_builder.makeConstantU32(0));
  }

  // No index is left when the resource is now a single value, so the access gets a null address.
  if (indices.empty())
    return SsaDef();
  if (indices.size() == 1)
    return indices[0];
  Op construct(OpCode::CompositeConstruct, Type(BasicType(ScalarType::U32, indices.size())));
  for (SsaDef index : indices)
    construct.addOperand(index);
  return m_builder.add(std::move(construct));
}

}
