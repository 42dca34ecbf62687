// Raw 64-bit addresses as PhysicalStorageBuffer pointers, and the loads and
// stores through them.

#include "irkit/spirv/spirv_builder.h"

#include <optional>

#include "irkit/spirv/spirv_rules.h"
#include "irkit/spirv/spirv_words.h"

namespace irkit::spirv {

using ir::OpCode;

namespace {

// The only flags that alter the pointer type. Masking with them keeps pointers that differ in,
// say, Coherent alone on one cached type.
constexpr ir::UavFlag AccessFlags = ir::UavFlag::ReadOnly | ir::UavFlag::WriteOnly;

ir::UavFlag getPointerFlags(const ir::Op& pointer) {
  return ir::UavFlag(pointer.getOperand(1).getValue());
}

}

// Builds the pointer type once for each pointee and access flags. The flags belong in the key
// because they become decorations on the struct's members: a read-only and a writable pointer to
// the same pointee cannot share a struct.
uint32_t SpirvBuilder::getPhysicalPointerType(const ir::Type& pointee, ir::UavFlag accessFlags) {
  SpirvPhysicalPointerKey key = { .pointee = pointee, .accessFlags = uint32_t(accessFlags & AccessFlags) };

  auto entry = m_physicalPointerTypeIds.find(key);
  if (entry != m_physicalPointerTypeIds.end())
    return entry->second;

  std::optional<spv::Decoration> decoration;
  // ReadOnly is tested first, so a pointer with both flags gets NonWritable alone.
  if (hasAnyFlag(accessFlags, ir::UavFlag::ReadOnly))
    decoration = spv::Decoration::NonWritable;
  else if (hasAnyFlag(accessFlags, ir::UavFlag::WriteOnly))
    decoration = spv::Decoration::NonReadable;

  // Memory behind a pointer needs explicit offsets and strides, in a copy
  // of each aggregate of its own.
  bool aggregate = pointee.isArrayType() || pointee.isStructType();
  uint32_t baseTypeId = aggregate ? defineType(pointee, true, ir::SsaDef()) : getTypeId(pointee);

  uint32_t structId = baseTypeId;
  // Block can only decorate a struct, so any other pointee becomes member 0 of a wrapper.
  // emitMemoryAccessChain passes the same isStructType test on to emitAccessChain; the two must
  // agree, or the indices are off by one level.
  if (!pointee.isStructType()) {
    structId = defineStructWrapper(baseTypeId);
    if (decoration)
      pushInstruction(m_annotations, spv::Op::OpMemberDecorate, structId, 0u, *decoration);
  } else if (decoration) {
    for (uint32_t i = 0; i < pointee.getStructMemberCount(); i++)
      pushInstruction(m_annotations, spv::Op::OpMemberDecorate, structId, i, *decoration);
  }
  addDecoration(structId, spv::Decoration::Block);

  uint32_t id = getPointerTypeId(structId, spv::StorageClass::PhysicalStorageBuffer);
  m_physicalPointerTypeIds.emplace(std::move(key), id);
  return id;
}

// The op's type is the pointee, not the pointer. The address keeps its bits and only changes type.
void SpirvBuilder::emitPointer(const ir::Op& op) {
  uint32_t typeId = getPhysicalPointerType(op.getType(), getPointerFlags(op));

  uint32_t id = getIdForDef(op.getDef());
  pushInstruction(m_code, spv::Op::OpBitcast, typeId, id, getIdForDef(op.getOperandDef(0)));
  emitDebugName(op.getDef(), id);
}

// Shared by loads and stores: emits the chain to the accessed data and fills memoryOperands, which
// the caller appends to its own instruction.
uint32_t SpirvBuilder::emitMemoryAccessChain(const ir::Op& access, SpirvMemoryOperands& memoryOperands) {
  const ir::Op& pointer = m_builder.getOperandOp(access, 0);
  if (pointer.getOpCode() != OpCode::Pointer)
    fail("Memory access through ", pointer.getDef(), ", which is no Pointer");

  ir::UavFlag flags = getPointerFlags(pointer);

  // Memory behind a raw pointer must state its alignment; without one, the
  // natural alignment of the data accessed is the only safe promise.
  ir::Type accessed = getAddressedType(pointer.getType(), access.getOperandDef(1));
  // The literal's position depends on the op, since a store has a value operand ahead of it. A
  // literal of 16 is used as it is; 0 means none was stated and falls back to byteAlignment().
  uint32_t alignment = uint32_t(access.getOperand(access.getFirstLiteralOperandIndex()).getValue());
  memoryOperands.mask = uint32_t(spv::MemoryAccessMask::Aligned);
  memoryOperands.alignment = alignment ? alignment : accessed.byteAlignment();

  // NonPrivatePointer takes no operand word, so SpirvMemoryOperands::push still writes just the
  // mask and the alignment.
  if (!hasAnyFlag(flags, AccessFlags)
   && (hasAnyFlag(flags, ir::UavFlag::Coherent) || m_shaderStage == ir::ShaderStage::Compute))
    memoryOperands.mask |= uint32_t(spv::MemoryAccessMask::NonPrivatePointer);

  return emitAccessChain(getAccessChainOpcode(access), spv::StorageClass::PhysicalStorageBuffer,
    pointer.getType(), getIdForDef(pointer.getDef()), access.getOperandDef(1), 0, !pointer.getType().isStructType());
}

void SpirvBuilder::emitMemoryLoad(const ir::Op& op) {
  SpirvMemoryOperands memoryOperands;
  uint32_t pointerId = emitMemoryAccessChain(op, memoryOperands);

  uint32_t id = getIdForDef(op.getDef());
  // Memory operands must be the last words of the instruction, so they are pushed after type,
  // result and pointer.
  SpirvOperandWords operands = { getTypeId(op.getType()), id, pointerId };
  memoryOperands.push(operands);
  emitCode(spv::Op::OpLoad, operands);
  emitDebugName(op.getDef(), id);
}

void SpirvBuilder::emitMemoryStore(const ir::Op& op) {
  if (!op.getOperandDef(2))
    fail("Memory store without a value");

  SpirvMemoryOperands memoryOperands;
  uint32_t pointerId = emitMemoryAccessChain(op, memoryOperands);

  // OpStore has no result type or result id: the words start with the pointer, then the value.
  SpirvOperandWords operands = { pointerId, getIdForDef(op.getOperandDef(2)) };
  memoryOperands.push(operands);
  emitCode(spv::Op::OpStore, operands);
}

}
