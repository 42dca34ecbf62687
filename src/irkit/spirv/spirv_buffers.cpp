// Buffer loads, stores and size queries. Typed buffers are texel buffers,
// reached with image instructions; constant buffers, UAV counters and raw or
// structured buffers are blocks, reached through access chains.

#include "irkit/spirv/spirv_builder.h"

#include <utility>

#include "irkit/spirv/spirv_rules.h"
#include "irkit/spirv/spirv_words.h"

namespace irkit::spirv {

using ir::OpCode;

namespace {

// A block of anything but a plain struct wraps the declared type as its
// member 0, which an access chain steps into first.
bool needsLeadingZero(const ir::Op& declaration) {
  return !declaration.getType().isStructType();
}

// Loads turn this flag into the Volatile memory operand, and only for UAVs that are not flagged
// read-only.
bool isPrecise(const ir::Op& op) {
  return hasAnyFlag(op.getFlags(), ir::OpFlag::Precise);
}

// Aligned takes the lowest set bit of the stated alignment and the access
// size, which no address the IR computes can miss.
uint32_t getAccessAlignment(const ir::Op& op, uint32_t alignmentOperand, const ir::Type& type) {
  // A 12-byte vector at a stated alignment of 16 gives 16 | 12 = 28, whose lowest set bit is 4.
  // Taking 16 as it stands would promise more than the access size bears out.
  uint32_t bits = uint32_t(op.getOperand(alignmentOperand).getValue()) | type.byteSize();
  return bits & (~bits + 1u);
}

}

// The class has to agree with the one the block's variable was declared with, so constant buffers
// ask isStorageBufferCbv. SRVs, UAVs and counters are StorageBuffer blocks in either case.
spv::StorageClass SpirvBuilder::getBlockStorageClass(const ir::Op& declaration) const {
  if (declaration.getOpCode() == OpCode::DclCbv && !isStorageBufferCbv(declaration))
    return spv::StorageClass::Uniform;
  return spv::StorageClass::StorageBuffer;
}

bool SpirvBuilder::usesRawAccessChain(const ir::Op& declaration) const {
  // Constant buffers and counters keep ordinary chains: raw chains address
  // raw and structured buffers only.
  if (!m_options.rawAccessChains)
    return false;
  // Loads and stores both decide by this answer, after their typed-buffer path has returned.
  if (declaration.getOpCode() != OpCode::DclSrv && declaration.getOpCode() != OpCode::DclUav)
    return false;

  ir::ResourceKind kind = getResourceKind(declaration);
  return kind == ir::ResourceKind::BufferRaw || kind == ir::ResourceKind::BufferStructured;
}

// Operand 0 is the DescriptorLoad, operand 1 the address and operand 2 the alignment. The load
// takes one of three routes: an image instruction for typed buffers, a single raw access chain
// where the option allows it, or ordinary access chains that may split a vector into scalars.
void SpirvBuilder::emitBufferLoad(const ir::Op& op) {
  const ir::Op& descriptor = getDescriptorLoad(op);
  const ir::Op& declaration = m_builder.getOperandOp(descriptor, 0);
  bool isUav = declaration.getOpCode() == OpCode::DclUav;
  bool sparse = hasAnyFlag(op.getFlags(), ir::OpFlag::SparseFeedback);
  bool nonUniform = hasAnyFlag(descriptor.getFlags(), ir::OpFlag::NonUniform);

  if (sparse)
    enableCapability(spv::Capability::SparseResidency);

  uint32_t resultTypeId = getTypeId(op.getType());
  uint32_t descriptorId = getIdForDef(descriptor.getDef());
  // An earlier instruction may have referenced this result already, in which case the same id
  // comes back. Whichever route is taken must define exactly this id.
  uint32_t id = getIdForDef(op.getDef());

  if (!isBufferBlockDescriptor(declaration)) {
    SpirvImageOperands imageOperands;
    if (isUav)
      addUavTexelOperands(imageOperands.mask, declaration, op, m_shaderStage);

    // SPIR-V reads storage texel buffers with OpImageRead and sampled ones with OpImageFetch. The
    // sparse forms return a struct of residency code and texel, so the op's own type has to be
    // that struct.
    spv::Op opcode = isUav
      ? (sparse ? spv::Op::OpImageSparseRead : spv::Op::OpImageRead)
      : (sparse ? spv::Op::OpImageSparseFetch : spv::Op::OpImageFetch);

    SpirvOperandWords operands = { resultTypeId, id, descriptorId, getIdForDef(op.getOperandDef(1)) };
    // Image operands are optional trailing words and have to follow the coordinate.
    imageOperands.push(operands);
    emitCode(opcode, operands);
    emitDebugName(op.getDef(), id);
    return;
  }

  // This is the type the declared layout holds at the address. It can be a scalar where the op
  // wants a vector, which decides below between one load and several.
  ir::Type loadType = getAddressedType(declaration.getType(), op.getOperandDef(1));

  // SRVs and constant buffers keep an empty mask. Under the Vulkan memory model an access without
  // NonPrivatePointer takes no part in synchronization between invocations, so UAVs that are both
  // read and written need it when they are coherent, and in compute shaders in any case.
  SpirvMemoryOperands memoryOperands;
  if (isUav) {
    ir::UavFlag flags = getUavFlags(declaration);
    if (hasAnyFlag(flags, ir::UavFlag::ReadOnly)) {
      memoryOperands.mask = 0;
    } else if (hasAnyFlag(flags, ir::UavFlag::WriteOnly)) {
      if (isPrecise(op))
        memoryOperands.mask = uint32_t(spv::MemoryAccessMask::Volatile);
    } else {
      if (hasAnyFlag(flags, ir::UavFlag::Coherent) || m_shaderStage == ir::ShaderStage::Compute)
        memoryOperands.mask |= uint32_t(spv::MemoryAccessMask::NonPrivatePointer);
      if (isPrecise(op))
        memoryOperands.mask |= uint32_t(spv::MemoryAccessMask::Volatile);
    }
  }

  if (usesRawAccessChain(declaration)) {
    // The chain is given the op's full type, so a vector needs no splitting here even where the
    // buffer is declared as an array of scalars.
    uint32_t pointerId = emitRawAccessChain(spv::StorageClass::StorageBuffer, op.getType(), declaration,
      descriptorId, op.getOperandDef(1));
    // The decoration belongs on the pointer that the memory access consumes; marking the
    // descriptor index alone does not cover the access.
    if (nonUniform)
      decorateNonUniform(pointerId);

    memoryOperands.mask |= uint32_t(spv::MemoryAccessMask::Aligned);
    // Operand 2 holds the alignment of a load. A store keeps its value there and its alignment in
    // operand 3.
    memoryOperands.alignment = getAccessAlignment(op, 2, op.getType());

    SpirvOperandWords operands = { resultTypeId, id, pointerId };
    memoryOperands.push(operands);
    emitCode(spv::Op::OpLoad, operands);
    emitDebugName(op.getDef(), id);
    return;
  }

  spv::StorageClass storageClass = getBlockStorageClass(declaration);
  spv::Op chainOp = getAccessChainOpcode(op);

  // An address that reaches one scalar of a vector result is read one
  // component after the next; the chains all come first.
  util::small_vector<uint32_t, 4> pointerIds;
  // With matching types one chain reaches the whole value, so the offset added to the last index
  // is 0.
  if (loadType == op.getType()) {
    pointerIds.push_back(emitAccessChain(chainOp, storageClass, declaration.getType(), descriptorId,
      op.getOperandDef(1), 0, needsLeadingZero(declaration)));
  } else {
    // The split handles a vector laid over scalar elements and nothing else; other mismatches end
    // the lowering.
    if (!op.getType().isVectorType() || !loadType.isScalarType())
      fail("Buffer load of ", op.getType(), " from elements of ", loadType);

    // A three-component load at element 5 builds chains to elements 5, 6 and 7.
    for (uint32_t k = 0; k < op.getType().getBaseType(0).getVectorSize(); k++) {
      pointerIds.push_back(emitAccessChain(chainOp, storageClass, declaration.getType(), descriptorId,
        op.getOperandDef(1), k, needsLeadingZero(declaration)));
    }
  }

  uint32_t loadTypeId = getTypeId(loadType);
  util::small_vector<uint32_t, 4> componentIds;

  for (uint32_t pointerId : pointerIds) {
    if (nonUniform)
      decorateNonUniform(pointerId);

    // A lone load defines the op's id directly. With several, each gets a fresh id, because the
    // op's id is kept for the composite that joins them.
    uint32_t loadId = pointerIds.size() == 1u ? id : allocateId();
    SpirvOperandWords operands = { loadTypeId, loadId, pointerId };
    memoryOperands.push(operands);
    emitCode(spv::Op::OpLoad, operands);
    componentIds.push_back(loadId);
  }

  // Components were gathered in address order, which is the order OpCompositeConstruct expects.
  if (pointerIds.size() > 1u) {
    SpirvOperandWords operands = { resultTypeId, id };
    operands.append(componentIds);
    emitCode(spv::Op::OpCompositeConstruct, operands);
  }

  emitDebugName(op.getDef(), id);
}

// This mirrors emitBufferLoad with the value as operand 2 and the alignment as operand 3. Changes
// to chain building or memory operands usually have to be made in both, or loads and stores of one
// buffer stop agreeing.
void SpirvBuilder::emitBufferStore(const ir::Op& op) {
  const ir::Op& descriptor = getDescriptorLoad(op);
  const ir::Op& declaration = m_builder.getOperandOp(descriptor, 0);
  const ir::Op& value = m_builder.getOperandOp(op, 2);
  bool nonUniform = hasAnyFlag(descriptor.getFlags(), ir::OpFlag::NonUniform);

  // Without this check getIdForDef would return 0 for the missing value, and 0 is not a valid
  // SPIR-V id.
  if (!value.getDef())
    fail("Buffer store without a value");

  uint32_t descriptorId = getIdForDef(descriptor.getDef());

  if (!isBufferBlockDescriptor(declaration)) {
    SpirvImageOperands imageOperands;
    addNonPrivateTexelOperand(imageOperands.mask, declaration, m_shaderStage);

    // OpImageWrite has no result, so the words start with the image instead of a type and an id.
    SpirvOperandWords operands = { descriptorId, getIdForDef(op.getOperandDef(1)), getIdForDef(value.getDef()) };
    imageOperands.push(operands);
    emitCode(spv::Op::OpImageWrite, operands);
    return;
  }

  SpirvMemoryOperands memoryOperands;
  ir::UavFlag flags = getUavFlags(declaration);
  // NonPrivatePointer follows the same conditions as in emitBufferLoad, so that both sides of a
  // shared access take part in synchronization.
  if (!hasAnyFlag(flags, ir::UavFlag::ReadOnly | ir::UavFlag::WriteOnly)
   && (hasAnyFlag(flags, ir::UavFlag::Coherent) || m_shaderStage == ir::ShaderStage::Compute))
    memoryOperands.mask = uint32_t(spv::MemoryAccessMask::NonPrivatePointer);

  if (usesRawAccessChain(declaration)) {
    uint32_t pointerId = emitRawAccessChain(spv::StorageClass::StorageBuffer, value.getType(), declaration,
      descriptorId, op.getOperandDef(1));
    if (nonUniform)
      decorateNonUniform(pointerId);

    memoryOperands.mask |= uint32_t(spv::MemoryAccessMask::Aligned);
    memoryOperands.alignment = getAccessAlignment(op, 3, value.getType());

    SpirvOperandWords operands = { pointerId, getIdForDef(value.getDef()) };
    memoryOperands.push(operands);
    emitCode(spv::Op::OpStore, operands);
    return;
  }

  spv::Op chainOp = getAccessChainOpcode(op);
  ir::Type storeType = getAddressedType(declaration.getType(), op.getOperandDef(1));

  // Pointers and component values are all prepared first, which leaves the store instructions next
  // to each other.
  util::small_vector<std::pair<uint32_t, uint32_t>, 4> stores;
  if (storeType == value.getType()) {
    uint32_t pointerId = emitAccessChain(chainOp, spv::StorageClass::StorageBuffer, declaration.getType(),
      descriptorId, op.getOperandDef(1), 0, needsLeadingZero(declaration));
    stores.push_back({ pointerId, getIdForDef(value.getDef()) });
  } else {
    if (!value.getType().isVectorType() || !storeType.isScalarType())
      fail("Buffer store of ", value.getType(), " into elements of ", storeType);

    // Component k goes to the element k places after the address. A two-component store at element
    // 8 writes elements 8 and 9 and leaves element 10 alone.
    for (uint32_t k = 0; k < value.getType().getBaseType(0).getVectorSize(); k++) {
      uint32_t pointerId = emitAccessChain(chainOp, spv::StorageClass::StorageBuffer, declaration.getType(),
        descriptorId, op.getOperandDef(1), k, needsLeadingZero(declaration));
      stores.push_back({ pointerId, getComponentId(value.getDef(), k) });
    }
  }

  for (auto [pointerId, valueId] : stores) {
    if (nonUniform)
      decorateNonUniform(pointerId);

    SpirvOperandWords operands = { pointerId, valueId };
    memoryOperands.push(operands);
    emitCode(spv::Op::OpStore, operands);
  }
}

// Blocks report the element count of their outermost array, not a byte size; typed buffers report
// their texel count.
void SpirvBuilder::emitBufferQuerySize(const ir::Op& op) {
  const ir::Op& descriptor = getDescriptorLoad(op);
  const ir::Op& declaration = m_builder.getOperandOp(descriptor, 0);
  uint32_t id = getIdForDef(op.getDef());

  if (isBufferBlockDescriptor(declaration)) {
    // Only a run-time array has a length to ask for.
    const ir::Type& type = declaration.getType();
    // The outermost dimension is the last one, and a size of 0 there marks a run-time array.
    if (!type.isArrayType() || type.getArraySize(type.getDimensionCount() - 1u))
      fail("Array length of ", type, ", which has no run-time size");

    // OpArrayLength wants the pointer to the enclosing struct and a member number. Array
    // declarations are wrapped, so the array is member 0.
    pushInstruction(m_code, spv::Op::OpArrayLength, getTypeId(op.getType()), id,
      getIdForDef(descriptor.getDef()), 0u);
    return;
  }

  // Texel buffers have no mip levels, so the query without a level of detail fits SRVs and UAVs
  // alike.
  enableCapability(spv::Capability::ImageQuery);
  pushInstruction(m_code, spv::Op::OpImageQuerySize, getTypeId(op.getType()), id, getIdForDef(descriptor.getDef()));
}

}
