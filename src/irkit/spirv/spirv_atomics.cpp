// Atomics on shared memory, buffers, images, UAV counters and raw pointers.
// All of them are relaxed: ordering comes from the IR's barriers, so every
// semantics operand is 0.

#include "irkit/spirv/spirv_builder.h"

#include "irkit/spirv/spirv_rules.h"
#include "irkit/spirv/spirv_words.h"

namespace irkit::spirv {

using ir::AtomicOp;
using ir::OpCode;

namespace {

// The array below is indexed by the numeric value of AtomicOp, so its order must follow that enum.
// An entry out of place would emit a different operation without any error.
struct AtomicInstruction {
  spv::Op opcode;
  uint32_t values;
};

// The instruction of each AtomicOp and the value components it takes.
constexpr AtomicInstruction AtomicInstructions[] = {
  { .opcode = spv::Op::OpAtomicLoad, .values = 0 },
  { .opcode = spv::Op::OpAtomicStore, .values = 1 },
  { .opcode = spv::Op::OpAtomicExchange, .values = 1 },
  { .opcode = spv::Op::OpAtomicCompareExchange, .values = 2 },
  { .opcode = spv::Op::OpAtomicIAdd, .values = 1 },
  { .opcode = spv::Op::OpAtomicISub, .values = 1 },
  { .opcode = spv::Op::OpAtomicSMin, .values = 1 },
  { .opcode = spv::Op::OpAtomicSMax, .values = 1 },
  { .opcode = spv::Op::OpAtomicUMin, .values = 1 },
  { .opcode = spv::Op::OpAtomicUMax, .values = 1 },
  { .opcode = spv::Op::OpAtomicAnd, .values = 1 },
  { .opcode = spv::Op::OpAtomicOr, .values = 1 },
  { .opcode = spv::Op::OpAtomicXor, .values = 1 },
  { .opcode = spv::Op::OpAtomicIIncrement, .values = 0 },
  { .opcode = spv::Op::OpAtomicIDecrement, .values = 0 },
};

// The operation is stored as the first literal, behind the SSA operands, whose number differs
// between the kinds of atomic.
AtomicOp getAtomicOp(const ir::Op& op) {
  return AtomicOp(op.getOperand(op.getFirstLiteralOperandIndex()).getValue());
}

bool isIntegerScalar(ir::ScalarType type) {
  switch (type) {
    case ir::ScalarType::I32:
    case ir::ScalarType::U32:
    case ir::ScalarType::I64:
    case ir::ScalarType::U64:
      return true;
    default:
      return false;
  }
}

// An atomic computes on the memory's type; a value or result of the other
// signedness, or an integer moved through float memory, keeps its bits
// across a bitcast. SMin and SMax take their signedness from the opcode, so
// nothing is lost.
bool needsBitcast(ir::ScalarType from, ir::ScalarType to) {
  // U32 to I32 or F32 to U32 needs a cast, as both sides have 4 bytes. U32 to U64 gives false,
  // since OpBitcast cannot change the size of a scalar.
  return from != to && ir::scalarByteSize(from) == ir::scalarByteSize(to);
}

// Void stands for a type without a single scalar kind, such as an array or an empty type; the
// member count is tested first so that getBaseType(0) has a member to read. A vector gives the
// type of its components, which is what getAtomicValueId needs for a compare-exchange pair.
ir::ScalarType getScalarType(const ir::Type& type) {
  return type.getStructMemberCount() && !type.isArrayType() ? type.getBaseType(0).getBaseType() : ir::ScalarType::Void;
}

}

// Takes one component out of the value and brings it to the type of the memory. It may emit
// instructions into m_code, so it has to run before the atomic itself is emitted.
uint32_t SpirvBuilder::getAtomicValueId(ir::SsaDef value, uint32_t component, const ir::Type& type) {
  uint32_t id = getComponentId(value, component);
  if (!needsBitcast(getScalarType(m_builder.getOp(value).getType()), getScalarType(type)))
    return id;

  uint32_t castId = allocateId();
  pushInstruction(m_code, spv::Op::OpBitcast, getTypeId(type), castId, id);
  return castId;
}

// The common end of all atomics, called once a pointer to the scalar exists. A resultId of 0 makes
// the atomic define the op's own result, with a bitcast and debug name as needed. A nonzero one
// receives the raw old value, and the caller must define the op's def itself.
void SpirvBuilder::emitAtomicInstruction(const ir::Op& op, const ir::Type& type, uint32_t resultId,
    ir::SsaDef value, uint32_t pointerId, spv::Scope scope) {
  AtomicOp atomicOp = getAtomicOp(op);
  // Guards the table lookup below against an AtomicOp beyond its last entry.
  if (uint32_t(atomicOp) >= std::size(AtomicInstructions))
    fail("Unsupported atomic operation ", atomicOp);

  if (!type.isScalarType() || type.isVoidType())
    fail("Atomic ", atomicOp, " on ", type, ", which is no scalar");

  // Loads, stores and exchanges also move floats; everything else computes
  // on integers.
  ir::ScalarType scalar = type.getBaseType(0).getBaseType();
  // CompareExchange is left out although it moves a value too, because OpAtomicCompareExchange
  // accepts integers only.
  bool moveOnly = atomicOp == AtomicOp::Load || atomicOp == AtomicOp::Store || atomicOp == AtomicOp::Exchange;
  if (!isIntegerScalar(scalar) && !(moveOnly && scalar == ir::ScalarType::F32))
    fail("Atomic ", atomicOp, " on ", scalar);

  if (ir::scalarByteSize(scalar) == 8u)
    enableCapability(spv::Capability::Int64Atomics);

  const AtomicInstruction& instruction = AtomicInstructions[uint32_t(atomicOp)];
  if (instruction.values && !value)
    fail("Atomic ", atomicOp, " without a value");

  uint32_t scopeId = getConstantU32Id(uint32_t(scope));
  uint32_t semanticsId = getConstantU32Id(0);

  // An atomic store has no result, so the op's def gets no id at all.
  bool hasResult = atomicOp != AtomicOp::Store;
  // False for a store and when the caller brought its own id; in both cases the steps for cast and
  // name are skipped.
  bool ownResult = hasResult && !resultId;
  if (ownResult)
    resultId = getIdForDef(op.getDef());

  const ir::Type& resultType = op.getType();
  bool castResult = ownResult && resultType.isScalarType() && needsBitcast(scalar, getScalarType(resultType));
  // When a cast is due, the atomic writes a fresh id and the bitcast after it writes the op's id.
  // An exchange on F32 memory with a U32 result thus yields a float first and then its bits as
  // U32.
  uint32_t atomicId = castResult ? allocateId() : resultId;

  SpirvOperandWords operands;
  if (hasResult) {
    operands.push_back(getTypeId(type));
    operands.push_back(atomicId);
  }

  // SPIR-V fixes this order for every atomic: pointer, scope, semantics, then the values if there
  // are any.
  operands.push_back(pointerId);
  operands.push_back(scopeId);
  operands.push_back(semanticsId);

  if (atomicOp == AtomicOp::CompareExchange) {
    // Equal and unequal semantics; then the new value, then the comparator.
    operands.push_back(semanticsId);
    // The IR keeps the comparator in component 0 and the new value in component 1, the reverse of
    // the order SPIR-V wants, so the comparator's id is held back until the new value is pushed.
    uint32_t comparatorId = getAtomicValueId(value, 0, type);
    operands.push_back(getAtomicValueId(value, 1, type));
    operands.push_back(comparatorId);
  } else if (instruction.values) {
    operands.push_back(getAtomicValueId(value, 0, type));
  }

  emitCode(instruction.opcode, operands);
  if (castResult)
    pushInstruction(m_code, spv::Op::OpBitcast, getTypeId(resultType), resultId, atomicId);

  if (ownResult)
    emitDebugName(op.getDef(), resultId);
}

// Shared memory is visible to a single workgroup, so Workgroup scope is enough here, while the
// other atomics use QueueFamily.
void SpirvBuilder::emitLdsAtomic(const ir::Op& op) {
  const ir::Op& declaration = m_builder.getOperandOp(op, 0);
  if (declaration.getOpCode() != OpCode::DclLds)
    fail("LdsAtomic on ", declaration.getDef(), ", which is no DclLds");

  ir::Type pointee = getAddressedType(declaration.getType(), op.getOperandDef(1));
  uint32_t pointerId = emitAccessChain(getAccessChainOpcode(op), spv::StorageClass::Workgroup,
    declaration.getType(), getIdForDef(declaration.getDef()), op.getOperandDef(1), 0, false);

  emitAtomicInstruction(op, pointee, 0, op.getOperandDef(2), pointerId, spv::Scope::Workgroup);
}

// OpImageTexelPointer wants a pointer to the image variable, not the loaded image, hence
// getDescriptorPointer in place of the load's id. The last operand is the sample index, which must
// be 0 for an image that is not multisampled.
uint32_t SpirvBuilder::emitTexelPointer(const ir::Op& descriptorLoad, uint32_t coordinateId) {
  const ir::Op& declaration = m_builder.getOperandOp(descriptorLoad, 0);

  uint32_t pointerTypeId = getPointerTypeId(getTypeId(declaration.getType()), spv::StorageClass::Image);
  uint32_t id = allocateId();
  pushInstruction(m_code, spv::Op::OpImageTexelPointer, pointerTypeId, id, getDescriptorPointer(descriptorLoad),
    coordinateId, getConstantU32Id(0));

  if (hasAnyFlag(descriptorLoad.getFlags(), ir::OpFlag::NonUniform))
    decorateNonUniform(id);
  return id;
}

// Follows the uses in two steps, from the declaration to its descriptor loads and from each load
// to its users. Other direct uses of the declaration are skipped, and one atomic is enough to
// answer true.
bool SpirvBuilder::hasTexelAtomic(const ir::Op& declaration) const {
  for (ir::SsaDef load : m_builder.getUses(declaration.getDef())) {
    if (m_builder.getOp(load).getOpCode() != OpCode::DescriptorLoad)
      continue;
    for (ir::SsaDef use : m_builder.getUses(load)) {
      OpCode opCode = m_builder.getOp(use).getOpCode();
      if (opCode == OpCode::BufferAtomic || opCode == OpCode::ImageAtomic)
        return true;
    }
  }
  return false;
}

void SpirvBuilder::emitBufferAtomic(const ir::Op& op) {
  const ir::Op& descriptor = getDescriptorLoad(op);
  const ir::Op& declaration = m_builder.getOperandOp(descriptor, 0);
  // A buffer that is not a block is accessed like an image, with operand 1 directly as the texel
  // coordinate and the declared type as the type of the memory.
  if (!isBufferBlockDescriptor(declaration)) {
    uint32_t pointerId = emitTexelPointer(descriptor, getIdForDef(op.getOperandDef(1)));
    emitAtomicInstruction(op, declaration.getType(), 0, op.getOperandDef(2), pointerId, spv::Scope::QueueFamily);
    return;
  }

  // In a block, the address can lead into a struct or array, so the type the atomic works on is
  // derived from the same operand as the pointer. The two must agree, or the result type would not
  // match the pointee.
  ir::Type pointee = getAddressedType(declaration.getType(), op.getOperandDef(1));
  uint32_t pointerId = emitAccessChain(getAccessChainOpcode(op), spv::StorageClass::StorageBuffer,
    declaration.getType(), getIdForDef(descriptor.getDef()), op.getOperandDef(1), 0,
    !declaration.getType().isStructType());

  if (hasAnyFlag(descriptor.getFlags(), ir::OpFlag::NonUniform))
    decorateNonUniform(pointerId);

  emitAtomicInstruction(op, pointee, 0, op.getOperandDef(2), pointerId, spv::Scope::QueueFamily);
}

void SpirvBuilder::emitImageAtomic(const ir::Op& op) {
  const ir::Op& descriptor = getDescriptorLoad(op);
  const ir::Op& declaration = m_builder.getOperandOp(descriptor, 0);

  // Operands 1 and 2 both go into the coordinate, which leaves the value in operand 3.
  uint32_t coordinateId = emitImageCoordinate(op.getOperandDef(2), op.getOperandDef(1));
  uint32_t pointerId = emitTexelPointer(descriptor, coordinateId);

  emitAtomicInstruction(op, declaration.getType(), 0, op.getOperandDef(3), pointerId, spv::Scope::QueueFamily);
}

// Counters carry no value operand, so a null def is passed on and any operation whose table entry
// needs a value is rejected in emitAtomicInstruction.
void SpirvBuilder::emitCounterAtomic(const ir::Op& op) {
  const ir::Op& descriptor = getDescriptorLoad(op);
  const ir::Op& declaration = m_builder.getOperandOp(descriptor, 0);
  if (declaration.getOpCode() != OpCode::DclUavCounter)
    fail("CounterAtomic on ", declaration.getDef(), ", which is no UAV counter");

  // The counter is member 0 of its block.
  uint32_t pointerId = emitAccessChain(getAccessChainOpcode(op), spv::StorageClass::StorageBuffer,
    declaration.getType(), getIdForDef(descriptor.getDef()), ir::SsaDef(), 0, true);

  if (hasAnyFlag(descriptor.getFlags(), ir::OpFlag::NonUniform))
    decorateNonUniform(pointerId);

  // A decrement hands out the slot it freed: the value after it.
  if (getAtomicOp(op) == AtomicOp::Dec) {
    // The atomic returns the value before the decrement, so one is subtracted again: a counter of
    // 5 becomes 4 in memory and the op yields 4. At 0 both wrap to 0xffffffff. The old value goes
    // to a temporary id, which leaves the op's id free for the subtraction.
    uint32_t oldId = allocateId();
    emitAtomicInstruction(op, declaration.getType(), oldId, ir::SsaDef(), pointerId, spv::Scope::QueueFamily);

    uint32_t id = getIdForDef(op.getDef());
    pushInstruction(m_code, spv::Op::OpISub, getTypeId(op.getType()), id, oldId, getConstantU32Id(1));
    emitDebugName(op.getDef(), id);
    return;
  }

  // Other operations yield the old value as it is: an increment of a counter at 4 returns 4, the
  // slot just claimed.
  emitAtomicInstruction(op, declaration.getType(), 0, ir::SsaDef(), pointerId, spv::Scope::QueueFamily);
}

// Works on a raw address, so no descriptor is involved. The storage class must be
// PhysicalStorageBuffer, and the layout comes from the type of the Pointer op.
void SpirvBuilder::emitMemoryAtomic(const ir::Op& op) {
  const ir::Op& pointer = m_builder.getOperandOp(op, 0);
  if (pointer.getOpCode() != OpCode::Pointer)
    fail("Memory atomic through ", pointer.getDef(), ", which is no Pointer");

  ir::Type pointee = getAddressedType(pointer.getType(), op.getOperandDef(1));
  uint32_t pointerId = emitAccessChain(getAccessChainOpcode(op), spv::StorageClass::PhysicalStorageBuffer,
    pointer.getType(), getIdForDef(pointer.getDef()), op.getOperandDef(1), 0, !pointer.getType().isStructType());

  emitAtomicInstruction(op, pointee, 0, op.getOperandDef(2), pointerId, spv::Scope::QueueFamily);
}

}
