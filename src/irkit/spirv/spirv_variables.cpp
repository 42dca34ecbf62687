// Loads and stores of the variables a shader declares itself: parameters,
// scratch and shared memory, stage inputs and outputs, with the built-ins
// that need arithmetic on the way, and constants indexed at run time; and
// the access chains that every memory emitter shares.

#include "irkit/spirv/spirv_builder.h"

#include <bit>

#include "irkit/spirv/spirv_rules.h"
#include "irkit/spirv/spirv_words.h"

namespace irkit::spirv {

using ir::OpCode;

namespace {

// Storage classes whose types carry explicit offsets and strides: pointers
// into them must reach the laid-out copies of aggregates, which only the
// declaration itself knows.
bool hasExplicitLayout(spv::StorageClass storageClass) {
  // Workgroup, Private, Input and Output count as having no layout, so pointers into them use the
  // shared types from getTypeId.
  switch (storageClass) {
    case spv::StorageClass::Uniform:
    case spv::StorageClass::StorageBuffer:
    case spv::StorageClass::PushConstant:
    case spv::StorageClass::PhysicalStorageBuffer:
      return true;
    default:
      return false;
  }
}

// Whether a load or store of the given opcode may reach the declaration:
// anything else would read a variable of another storage class.
bool isVariableOf(OpCode access, OpCode declaration) {
  // Opcodes without a case match no declaration, so a new kind of variable access fails in the
  // callers until it is added here.
  switch (access) {
    case OpCode::ScratchLoad:
    case OpCode::ScratchStore:
      return declaration == OpCode::DclScratch;
    case OpCode::LdsLoad:
    case OpCode::LdsStore:
      return declaration == OpCode::DclLds;
    case OpCode::InputLoad:
      return declaration == OpCode::DclInput || declaration == OpCode::DclInputBuiltIn;
    case OpCode::OutputLoad:
    case OpCode::OutputStore:
      return declaration == OpCode::DclOutput || declaration == OpCode::DclOutputBuiltIn;
    default:
      return false;
  }
}

// The SPIR-V sample masks are one-element arrays; the IR reads and writes
// them as scalars.
bool isSampleMask(const ir::Op& declaration) {
  OpCode opCode = declaration.getOpCode();
  return (opCode == OpCode::DclInputBuiltIn || opCode == OpCode::DclOutputBuiltIn)
      && ir::BuiltIn(declaration.getOperand(1).getValue()) == ir::BuiltIn::SampleMask;
}

}

// Returns a pointer to what the index selects within baseType. leadingZero steps through an outer
// level that baseType doesn't mention, such as a struct wrapper or the sample mask's array.
// lastIndexOffset is added to the last index component only, which lets callers walk over
// consecutive scalars.
uint32_t SpirvBuilder::emitAccessChain(spv::Op chainOp, spv::StorageClass storageClass,
    const ir::Type& baseType, uint32_t baseId, ir::SsaDef index, uint32_t lastIndexOffset, bool leadingZero) {
  ir::Type pointee = getAddressedType(baseType, index);

  // getTypeId below would give the undecorated type, which differs from the laid-out copy inside
  // the block, and the pointer types would not match.
  if (hasExplicitLayout(storageClass) && (pointee.isArrayType() || pointee.isStructType()))
    fail("Access to a whole array or struct in a laid-out block");

  // With nothing to step through, the variable's own pointer already is the result.
  if (!index && !leadingZero)
    return baseId;

  SpirvOperandWords operands;
  // The first two operands are the result type and the result id; the id is read back at the end.
  operands.push_back(getPointerTypeId(getTypeId(pointee), storageClass));
  operands.push_back(allocateId());
  operands.push_back(baseId);

  if (leadingZero)
    operands.push_back(getConstantU32Id(0));

  if (index) {
    const ir::Op& indexOp = m_builder.getOp(index);
    const ir::Type& indexType = indexOp.getType();

    if (indexType.isVectorType()) {
      uint32_t count = indexType.getBaseType(0).getVectorSize();
      ir::Type scalarType(indexType.getBaseType(0).getBaseType());

      for (uint32_t k = 0; k < count; k++) {
        // A constant index (3, 1) with lastIndexOffset 2 becomes 3, 3: the outer index stays put
        // and only the innermost moves.
        uint32_t offset = k + 1u == count ? lastIndexOffset : 0u;

        // Constants are folded rather than added at run time, since SPIR-V accepts only a constant
        // instruction as a struct member index.
        if (indexOp.getOpCode() == OpCode::Constant) {
          operands.push_back(getConstantU32Id(uint32_t(indexOp.getOperand(k).getValue()) + offset));
        } else if (indexOp.getOpCode() == OpCode::CompositeConstruct) {
          // The components already exist as separate values, so nothing has to be extracted.
          operands.push_back(emitIndexWithOffset(indexOp.getOperandDef(k), offset));
        } else {
          uint32_t scalarTypeId = getTypeId(scalarType);
          uint32_t componentId = allocateId();
          // An access chain takes scalar indices only, so a computed vector is split up first.
          pushInstruction(m_code, spv::Op::OpCompositeExtract, scalarTypeId, componentId, getIdForDef(index), k);

          if (offset) {
            uint32_t sumId = allocateId();
            pushInstruction(m_code, spv::Op::OpIAdd, scalarTypeId, sumId, componentId, getConstantU32Id(offset));
            componentId = sumId;
          }
          operands.push_back(componentId);
        }
      }
    } else {
      operands.push_back(emitIndexWithOffset(index, lastIndexOffset));
    }
  }

  // Emitted last, because the extracts and additions above go into the code stream too and have to
  // come before their use.
  emitCode(chainOp, operands);
  return operands[1];
}

// Emits an addition only for a computed index with a nonzero offset; otherwise an existing id or a
// folded constant does.
uint32_t SpirvBuilder::emitIndexWithOffset(ir::SsaDef index, uint32_t offset) {
  if (!offset)
    return getIdForDef(index);

  const ir::Op& indexOp = m_builder.getOp(index);
  if (indexOp.getOpCode() == OpCode::Constant)
    return getConstantU32Id(uint32_t(indexOp.getOperand(0).getValue()) + offset);

  uint32_t id = allocateId();
  // The offset is a 32-bit constant and OpIAdd wants operands of equal width, so a computed index
  // must be 32 bits wide. Its signedness doesn't matter.
  pushInstruction(m_code, spv::Op::OpIAdd, getTypeId(indexOp.getType()), id, getIdForDef(index),
    getConstantU32Id(offset));
  return id;
}

void SpirvBuilder::emitVariableLoad(const ir::Op& op) {
  const ir::Op& declaration = m_builder.getOperandOp(op, 0);
  // The storage class is derived from the opcode alone, so a mismatched declaration would produce
  // a pointer type that contradicts the variable.
  if (!isVariableOf(op.getOpCode(), declaration.getOpCode()))
    fail(op.getOpCode(), " of ", declaration.getDef(), ", which is a ", declaration.getOpCode());

  // Built-ins that need arithmetic or are constants are finished in there; any other input
  // continues as an ordinary load.
  if (op.getOpCode() == OpCode::InputLoad && emitBuiltInInputLoad(op, declaration))
    return;

  spv::StorageClass storageClass = getStorageClass(op.getOpCode());

  // Shared memory is written by other invocations of the workgroup.
  SpirvMemoryOperands memoryOperands;
  // Under the Vulkan memory model, barriers order only non-private accesses. Without this bit a
  // load could miss what another invocation stored before the barrier.
  if (op.getOpCode() == OpCode::LdsLoad)
    memoryOperands.mask = uint32_t(spv::MemoryAccessMask::NonPrivatePointer);

  uint32_t id = emitChainedLoad(op, storageClass, declaration.getType(), getIdForDef(declaration.getDef()),
    isSampleMask(declaration), memoryOperands);

  // The patch-constant function may read what the control points wrote.
  if (m_shaderStage == ir::ShaderStage::Hull && op.getOpCode() == OpCode::OutputLoad
   && !isPatchConstantIo(declaration, m_shaderStage))
    m_controlPointOutputRead = true;

  emitDebugName(op.getDef(), id);
}

void SpirvBuilder::emitVariableStore(const ir::Op& op) {
  const ir::Op& declaration = m_builder.getOperandOp(op, 0);
  if (!isVariableOf(op.getOpCode(), declaration.getOpCode()))
    fail(op.getOpCode(), " of ", declaration.getDef(), ", which is a ", declaration.getOpCode());
  if (!op.getOperandDef(2))
    fail("Store without a value");

  spv::StorageClass storageClass = getStorageClass(op.getOpCode());
  const ir::Type& valueType = m_builder.getOp(op.getOperandDef(2)).getType();
  uint32_t count = getScalarAccessCount(declaration.getType(), op.getOperandDef(1), valueType);

  // Usually a single pass that stores the whole value. When a vector is written to scalar
  // elements, pass k stores component k at the last index plus k.
  for (uint32_t k = 0; k < count; k++) {
    uint32_t pointerId = emitAccessChain(getAccessChainOpcode(op), storageClass, declaration.getType(),
      getIdForDef(declaration.getDef()), op.getOperandDef(1), k, isSampleMask(declaration));

    SpirvMemoryOperands memoryOperands;
    // Matches the bit on LdsLoad; both sides of a shared access must be non-private for a barrier
    // to order them.
    if (op.getOpCode() == OpCode::LdsStore)
      memoryOperands.mask = uint32_t(spv::MemoryAccessMask::NonPrivatePointer);

    uint32_t valueId = count == 1u ? getIdForDef(op.getOperandDef(2)) : getComponentId(op.getOperandDef(2), k);
    SpirvOperandWords operands = { pointerId, valueId };
    memoryOperands.push(operands);
    emitCode(spv::Op::OpStore, operands);
  }
}

// A vector access whose address reaches one scalar touches the components
// after it one by one, each through its own chain; others take one.
uint32_t SpirvBuilder::getScalarAccessCount(const ir::Type& declared, ir::SsaDef address,
    const ir::Type& accessed) const {
  // Loading a three-component vector from a U32 array at index 5 gives 3, for the elements 5, 6
  // and 7. If the address reaches a whole vector, the result is 1.
  ir::Type pointee = getAddressedType(declared, address);
  if (!accessed.isVectorType() || !pointee.isScalarType() || pointee.isVoidType())
    return 1u;
  return accessed.getBaseType(0).getVectorSize();
}

// Returns true once the op has its value. On false nothing has been emitted, so the caller can go
// on with the plain load.
bool SpirvBuilder::emitBuiltInInputLoad(const ir::Op& op, const ir::Op& declaration) {
  if (declaration.getOpCode() != OpCode::DclInputBuiltIn)
    return false;

  auto builtIn = ir::BuiltIn(declaration.getOperand(1).getValue());

  switch (builtIn) {
    case ir::BuiltIn::VertexId:
    case ir::BuiltIn::InstanceId: {
      // The IR counts from the draw's first vertex or instance, SPIR-V from
      // zero of the whole draw.
      uint32_t baseVariableId = builtIn == ir::BuiltIn::VertexId ? m_baseVertexVariableId : m_baseInstanceVariableId;
      uint32_t i32TypeId = getTypeId(ir::ScalarType::I32);

      uint32_t indexId = allocateId();
      // Both loads name I32 as result type, so the variables have to be declared with that type;
      // OpLoad allows no conversion.
      pushInstruction(m_code, spv::Op::OpLoad, i32TypeId, indexId, getIdForDef(declaration.getDef()));
      uint32_t baseId = allocateId();
      pushInstruction(m_code, spv::Op::OpLoad, i32TypeId, baseId, baseVariableId);

      uint32_t id = getIdForDef(op.getDef());
      // With a vertex index of 105 and a base vertex of 100 the shader sees 5. OpISub ignores
      // signedness, so the result may be typed U32 although both operands are I32.
      pushInstruction(m_code, spv::Op::OpISub, getTypeId(op.getType()), id, indexId, baseId);
      emitDebugName(op.getDef(), id);
      return true;
    }

    case ir::BuiltIn::GsVertexCountIn:
      // Known while the shader is translated, so no variable is read and the op turns into a
      // constant.
      bindDefToValue(op, getTypeId(ir::ScalarType::U32), getConstantU32Id(m_gsInputVertexCount));
      return true;

    case ir::BuiltIn::TessFactorLimit:
      bindDefToValue(op, getTypeId(ir::ScalarType::F32), getConstantF32(m_options.tessFactorLimit));
      return true;

    case ir::BuiltIn::SamplePosition: {
      // SPIR-V places samples in [0, 1), the IR around the pixel centre.
      uint32_t pointerId = emitAccessChain(getAccessChainOpcode(op), spv::StorageClass::Input,
        declaration.getType(), getIdForDef(declaration.getDef()), op.getOperandDef(1), 0, false);

      // The op's type may be the whole position or a single component, depending on the address;
      // the constant below takes the same shape.
      uint32_t typeId = getTypeId(op.getType());
      uint32_t positionId = allocateId();
      pushInstruction(m_code, spv::Op::OpLoad, typeId, positionId, pointerId);

      ir::BasicType basic = op.getType().getBaseType(0);
      ir::Op half(OpCode::Constant, op.getType());
      // One literal per component, since OpFSub needs operands of the same type as its result. The
      // bits are those of a 32-bit float, so the op's type must be F32 based.
      for (uint32_t i = 0; i < basic.getVectorSize(); i++)
        half.addOperand(uint64_t(std::bit_cast<uint32_t>(0.5f)));

      uint32_t literalIndex = 0;
      uint32_t halfId = defineBasicConstant(basic, half, literalIndex);

      uint32_t id = getIdForDef(op.getDef());
      // A sample at 0.75 becomes 0.25, and the centre at 0.5 becomes 0.
      pushInstruction(m_code, spv::Op::OpFSub, typeId, id, positionId, halfId);
      emitDebugName(op.getDef(), id);
      return true;
    }

    default:
      return false;
  }
}

// Gives an op a value that already exists. The type id serves only the copy and must be the
// value's own type, because OpCopyObject can't convert.
void SpirvBuilder::bindDefToValue(const ir::Op& op, uint32_t typeId, uint32_t valueId) {
  // An op referenced before it was lowered already owns an id, which must
  // now be defined; otherwise the def simply stands for the value.
  if (uint32_t id = findIdForDef(op.getDef()))
    pushInstruction(m_code, spv::Op::OpCopyObject, typeId, id, valueId);
  else
    setIdForDef(op.getDef(), valueId);

  emitDebugName(op.getDef(), getIdForDef(op.getDef()));
}

void SpirvBuilder::emitParamLoad(const ir::Op& op) {
  // The function is part of the key, so a parameter declaration is resolved separately for each
  // function.
  SpirvParameterKey key = { .function = op.getOperandDef(0), .parameter = op.getOperandDef(1) };

  // The parameter ids must be registered before the loads in the function's body are lowered.
  auto entry = m_functionParameterIds.find(key);
  if (entry == m_functionParameterIds.end())
    fail("ParamLoad of ", key.parameter, ", which is no parameter of ", key.function);

  // Parameters are passed by value, so the load needs no memory access and reuses the parameter's
  // id.
  bindDefToValue(op, getTypeId(op.getType()), entry->second);
}

void SpirvBuilder::emitConstantLoad(const ir::Op& op) {
  const ir::Op& constant = m_builder.getOperandOp(op, 0);
  if (constant.getOpCode() != OpCode::Constant)
    fail("ConstantLoad from ", constant.getDef(), ", which is no Constant");

  // A constant indexed at run time needs memory to index: one read-only
  // Private copy per constant, however often it is read.
  auto entry = m_constantLoadVariables.find(constant.getDef());
  if (entry == m_constantLoadVariables.end()) {
    uint32_t typeId = getTypeId(constant.getType());
    uint32_t variableId = allocateId();
    // The constant serves as initializer, so no store is needed to fill the variable.
    pushInstruction(m_declarations, spv::Op::OpVariable, getPointerTypeId(typeId, spv::StorageClass::Private),
      variableId, spv::StorageClass::Private, getIdForDef(constant.getDef()));
    addDecoration(variableId, spv::Decoration::NonWritable);
    // Since SPIR-V 1.4 an entry point has to list every global variable it uses, Private ones
    // included.
    addEntryPointInterface(variableId);
    emitDebugName(constant.getDef(), variableId);
    entry = m_constantLoadVariables.emplace(constant.getDef(), variableId).first;
  }

  uint32_t id = emitChainedLoad(op, spv::StorageClass::Private, constant.getType(), entry->second, false,
    SpirvMemoryOperands());
  emitDebugName(op.getDef(), id);
}

// Loads through one pointer or, when a vector is read from scalar elements, through one per
// component. The value ends up under the op's own id either way, so uses of that id don't depend
// on the path taken.
uint32_t SpirvBuilder::emitChainedLoad(const ir::Op& op, spv::StorageClass storageClass, const ir::Type& baseType,
    uint32_t baseId, bool leadingZero, const SpirvMemoryOperands& memoryOperands) {
  uint32_t count = getScalarAccessCount(baseType, op.getOperandDef(1), op.getType());
  util::small_vector<uint32_t, 4> pointerIds;
  for (uint32_t k = 0; k < count; k++) {
    pointerIds.push_back(emitAccessChain(getAccessChainOpcode(op), storageClass, baseType, baseId,
      op.getOperandDef(1), k, leadingZero));
  }

  uint32_t id = getIdForDef(op.getDef());
  uint32_t typeId = getTypeId(op.getType());
  // The pointee has the type of the result here, so one load fetches it whole.
  if (count == 1u) {
    SpirvOperandWords operands = { typeId, id, pointerIds[0] };
    memoryOperands.push(operands);
    emitCode(spv::Op::OpLoad, operands);
    return id;
  }

  // Each scalar gets an id of its own; the op's id is kept for the vector assembled at the end.
  uint32_t scalarTypeId = getTypeId(ir::Type(op.getType().getBaseType(0).getBaseType()));
  SpirvOperandWords components = { typeId, id };
  for (uint32_t pointerId : pointerIds) {
    uint32_t componentId = allocateId();
    SpirvOperandWords operands = { scalarTypeId, componentId, pointerId };
    // The memory operands are repeated on every partial load, as each one is a separate access to
    // the memory model.
    memoryOperands.push(operands);
    emitCode(spv::Op::OpLoad, operands);
    components.push_back(componentId);
  }
  emitCode(spv::Op::OpCompositeConstruct, components);
  return id;
}

// The key stores the value as its 32-bit pattern, so -1 becomes 0xffffffff; the I32 type id keeps
// it apart from the U32 constant with the same bits.
uint32_t SpirvBuilder::getConstantI32(int32_t value) {
  SpirvConstantKey key = {
    .op = spv::Op::OpConstant,
    .typeId = getTypeId(ir::ScalarType::I32),
    .words = { uint32_t(value) } };
  return getConstantId(key, 1);
}

// Keyed by bit pattern rather than by float comparison: 0.0 and -0.0 stay distinct, and a NaN
// still equals itself.
uint32_t SpirvBuilder::getConstantF32(float value) {
  SpirvConstantKey key = {
    .op = spv::Op::OpConstant,
    .typeId = getTypeId(ir::ScalarType::F32),
    .words = { std::bit_cast<uint32_t>(value) } };
  return getConstantId(key, 1);
}

}
