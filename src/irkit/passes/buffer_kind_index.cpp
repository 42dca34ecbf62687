// Address arithmetic for buffers that became typed u32 buffers: an address
// walks the old element Type level by level (array element, struct member,
// vector component); the rewritten access needs one index in 32-bit
// elements. Only elements of 32-bit scalars are converted, so a vector
// component is one element and a run-time component index adds directly.

#include "irkit/passes/buffer_kind_pass.h"

namespace irkit::ir {

namespace {

// Turns an access address into a dword index, and tells beforehand whether that can be done.
// selectsMemberAtRunTime is asked while the declaration still has its old kind; buildDwordIndex
// runs later from the typed rewriters, on a copy of the old Type that it narrows level by level.
// Both look through CompositeConstruct for constants, so they judge an address component alike.
uint32_t componentCount(const Type& type) {
  return type.isVoidType() ? 0u : type.getBaseType(0).getVectorSize();
}

}

SsaDef BufferKindPass::buildDwordIndex(Type& type, SsaDef before, SsaDef address) {
  const Type& addressType = m_builder.getOp(address).getType();
  if (addressType.isVoidType() || addressType.getBaseType(0).isVoid())
    return SsaDef();

  Type indexType(addressType.getBaseType(0).getBaseType());
  uint32_t components = componentCount(addressType);

  SsaDef index;
  for (uint32_t j = 0; j < components; j++) {
    SsaDef term;
    if (type.isArrayType()) {
      type = type.getSubType(0);
      // Taken after the step into the element, so this is the element's size. With 16-byte
      // elements and a vector member 1 at byte 4, address (i, 1, 2) becomes i * 4 + 1 + 2.
      uint32_t stride = type.byteSize() / 4u;
      term = extractComponent(before, address, j);
      if (stride > 1u)
        term = m_builder.addBefore(before, Op::IMul(indexType, term, m_builder.makeConstantU32(stride)));
    } else if (type.isVectorType() && !isConstantComponent(address, j)) {
      term = extractComponent(before, address, j);
      type = type.getSubType(0);
    } else {
      // A run-time struct member would come back as 0 and silently address the first member;
      // canConvertToTyped refuses such buffers before any access is rewritten.
      uint32_t member = getConstantComponent(address, j);
      term = m_builder.makeConstantU32(type.byteOffset(member) / 4u);
      type = type.getSubType(member);
    }

    index = index ? m_builder.addBefore(before, Op::IAdd(indexType, index, term)) : term;
  }
  return index;
}

// Returns 0 for a run-time value too, so callers that must tell the two apart ask
// isConstantComponent. Component 1 of CompositeConstruct(i, Constant 2) steps to that scalar
// Constant, where the index restarts at 0, and gives 2.
uint32_t BufferKindPass::getConstantComponent(SsaDef value, uint32_t component) const {
  while (true) {
    const Op& op = m_builder.getOp(value);
    if (op.getOpCode() == OpCode::Constant)
      return uint32_t(op.getOperand(component).getValue());
    if (op.getOpCode() != OpCode::CompositeConstruct)
      return 0u;
    value = op.getOperandDef(component);
    component = 0u;
  }
}

bool BufferKindPass::isConstantComponent(SsaDef value, uint32_t component) const {
  while (true) {
    const Op& op = m_builder.getOp(value);
    if (op.getOpCode() == OpCode::Constant)
      return true;
    if (op.getOpCode() != OpCode::CompositeConstruct)
      return false;
    value = op.getOperandDef(component);
    component = 0u;
  }
}

bool BufferKindPass::selectsMemberAtRunTime(const Type& declType, SsaDef address) const {
  Type type = declType;
  uint32_t components = componentCount(m_builder.getOp(address).getType());
  for (uint32_t j = 0; j < components; j++) {
    if (type.isArrayType()) {
      type = type.getSubType(0);
      continue;
    }
    if (type.isStructType() && !isConstantComponent(address, j))
      return true;
    // A run-time vector component reads as 0 here, which does no harm because the components of a
    // vector share one type.
    type = type.getSubType(getConstantComponent(address, j));
  }
  return false;
}

// Adds a CompositeExtract only when the component is not already at hand as a scalar, a
// CompositeConstruct operand or part of a constant.
SsaDef BufferKindPass::extractComponent(SsaDef before, SsaDef value, uint32_t component) {
  const Op& op = m_builder.getOp(value);
  const Type& type = op.getType();
  if (type.isScalarType())
    return value;

  if (op.getOpCode() == OpCode::CompositeConstruct)
    return op.getOperandDef(component);

  Type componentType = type.getSubType(0);
  if (op.getOpCode() == OpCode::Constant) {
    Op constant(OpCode::Constant, componentType);
    constant.addOperand(op.getOperand(component));
    return m_builder.add(std::move(constant));
  }

  return m_builder.addBefore(before, Op::CompositeExtract(componentType, value, m_builder.makeConstantU32(component)));
}

}
