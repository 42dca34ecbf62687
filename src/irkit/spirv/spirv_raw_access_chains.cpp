// Raw and structured buffers addressed by byte offsets through
// OpRawAccessChainNV, which bounds-checks the element or the component the
// way the source shader model does.

#include "irkit/spirv/spirv_builder.h"

#include <optional>

#include "irkit/spirv/spirv_rules.h"
#include "irkit/spirv/spirv_words.h"

namespace irkit::spirv {

using ir::OpCode;

namespace {

// The constant value of address component k, when it has one.
std::optional<uint32_t> getConstantComponent(const ir::Builder& builder, const ir::Op& address, uint32_t k) {
  // A Constant holds all its components as literals, so component k is literal k.
  if (address.getOpCode() == OpCode::Constant)
    return uint32_t(address.getOperand(k).getValue());

  // Components are looked at one by one, so a vector built from a constant and a computed value
  // still yields its constant part. Each constant component is a scalar op of its own, hence
  // literal 0.
  if (address.getOpCode() == OpCode::CompositeConstruct) {
    const ir::Op& component = builder.getOperandOp(address, k);
    if (component.getOpCode() == OpCode::Constant)
      return uint32_t(component.getOperand(0).getValue());
  }
  return std::nullopt;
}

}

// Turns an address into a pointer to type inside the buffer block at baseId. Stride, index and
// offset stay separate operands, because the robustness mode decides how the access is checked
// from them.
uint32_t SpirvBuilder::emitRawAccessChain(spv::StorageClass storageClass, const ir::Type& type,
    const ir::Op& declaration, uint32_t baseId, ir::SsaDef address) {
  enableCapability(spv::Capability::RawAccessChainsNV);

  const ir::Type& declaredType = declaration.getType();
  if (!declaredType.isArrayType())
    fail("Raw access chain into ", declaredType, ", which is no array");

  ir::Type elementType = declaredType.getSubType(0);
  uint32_t elementSize = elementType.byteSize();

  uint32_t strideId = 0;
  uint32_t indexId = 0;
  uint32_t offsetId = 0;
  uint32_t operandsMask = 0;

  // A raw buffer has no elements to check against, so stride and index are 0 and the whole address
  // goes into the offset: index 5 with 4-byte elements gives offset 20. A structured buffer keeps
  // the element apart: with elements of four U32, address (3, 2) gives stride 16, index 3 and
  // offset 8.
  if (getResourceKind(declaration) == ir::ResourceKind::BufferRaw) {
    strideId = getConstantU32Id(0);
    indexId = getConstantU32Id(0);
    offsetId = emitScaledAddressComponent(address, elementSize);
    operandsMask = uint32_t(spv::RawAccessChainOperandsMask::RobustnessPerComponentNV);
  } else {
    strideId = getConstantU32Id(elementSize);
    indexId = emitScaledAddressComponent(address, 1);
    offsetId = emitStructuredByteOffset(address, elementType);
    operandsMask = uint32_t(spv::RawAccessChainOperandsMask::RobustnessPerElementNV);
  }

  uint32_t pointerTypeId = getPointerTypeId(getTypeId(type), storageClass);
  uint32_t id = allocateId();
  pushInstruction(m_code, spv::Op::OpRawAccessChainNV, pointerTypeId, id, baseId, strideId, indexId, offsetId,
    operandsMask);
  return id;
}

// Returns the id of address component 0 times factor. A constant component is folded into one
// constant and needs no code.
uint32_t SpirvBuilder::emitScaledAddressComponent(ir::SsaDef address, uint32_t factor) {
  if (!address)
    fail("Raw access chain without an address");
  const ir::Op& addressOp = m_builder.getOp(address);

  if (std::optional<uint32_t> value = getConstantComponent(m_builder, addressOp, 0))
    return getConstantU32Id(*value * factor);

  uint32_t componentId = 0;
  // OpCompositeExtract needs a composite, so a scalar address is used directly.
  if (!addressOp.getType().isVectorType()) {
    componentId = getIdForDef(address);
  } else if (addressOp.getOpCode() == OpCode::CompositeConstruct) {
    // The scalar that went into the vector already has an id, which saves an extract.
    componentId = getIdForDef(addressOp.getOperandDef(0));
  } else {
    componentId = allocateId();
    pushInstruction(m_code, spv::Op::OpCompositeExtract,
      getTypeId(ir::Type(addressOp.getType().getBaseType(0).getBaseType())), componentId, getIdForDef(address), 0u);
  }

  // The structured path asks for factor 1 and gets the bare index, without a multiplication.
  if (factor == 1u)
    return componentId;

  uint32_t id = allocateId();
  pushInstruction(m_code, spv::Op::OpIMul, getTypeId(ir::ScalarType::U32), id, componentId, getConstantU32Id(factor));
  return id;
}

// Component 0 picks the buffer element, so the walk starts at component 1 and goes one type level
// deeper with each. Constant indices add up in constantSum, computed ones in a chain of OpIAdd.
// For an element of three arrays of four U32, address (i, 2, j) gives 2 * 16 = 32 constant bytes
// plus j * 4.
uint32_t SpirvBuilder::emitStructuredByteOffset(ir::SsaDef address, const ir::Type& elementType) {
  const ir::Op& addressOp = m_builder.getOp(address);
  const ir::Type& addressType = addressOp.getType();
  uint32_t count = addressType.isVoidType() ? 0u : addressType.getBaseType(0).getVectorSize();

  uint32_t u32TypeId = getTypeId(ir::ScalarType::U32);
  ir::Type current = elementType;
  uint32_t constantSum = 0;
  uint32_t dynamicId = 0;

  for (uint32_t k = 1; k < count; k++) {
    if (std::optional<uint32_t> index = getConstantComponent(m_builder, addressOp, k)) {
      // The offset has to be taken before current moves on, since it is measured in the enclosing
      // type.
      constantSum += current.byteOffset(*index);
      current = current.getSubType(*index);
      continue;
    }

    // A computed index selects an element of an array, never a member.
    current = current.getSubType(0);

    uint32_t componentId = allocateId();
    pushInstruction(m_code, spv::Op::OpCompositeExtract,
      getTypeId(ir::Type(addressType.getBaseType(0).getBaseType())), componentId, getIdForDef(address), k);

    uint32_t termId = allocateId();
    // current is already the selected element here, so its size is the distance between
    // neighbours.
    pushInstruction(m_code, spv::Op::OpIMul, u32TypeId, termId, componentId, getConstantU32Id(current.byteSize()));

    // An id of 0 marks that no term exists yet; the first term becomes the sum without an
    // addition.
    if (dynamicId) {
      uint32_t sumId = allocateId();
      pushInstruction(m_code, spv::Op::OpIAdd, u32TypeId, sumId, dynamicId, termId);
      dynamicId = sumId;
    } else {
      dynamicId = termId;
    }
  }

  // An address with no inner component ends here too, with offset 0.
  if (!dynamicId)
    return getConstantU32Id(constantSum);
  if (!constantSum)
    return dynamicId;

  uint32_t id = allocateId();
  pushInstruction(m_code, spv::Op::OpIAdd, u32TypeId, id, dynamicId, getConstantU32Id(constantSum));
  return id;
}

}
