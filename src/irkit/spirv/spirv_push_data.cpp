// Push data: one PushConstant block for the whole module, made on the first
// load once every declaration has taken its place in it.

#include "irkit/spirv/spirv_builder.h"

#include <optional>

#include "irkit/spirv/spirv_words.h"

namespace irkit::spirv {

void SpirvBuilder::emitPushDataLoad(const ir::Op& op) {
  const ir::Op& declaration = m_builder.getOperandOp(op, 0);
  const ir::Op& address = m_builder.getOperandOp(op, 1);

  if (declaration.getOpCode() != ir::OpCode::DclPushData)
    fail("PushDataLoad from ", declaration.getDef(), ", which is no DclPushData");
  if (op.getOperandDef(1) && address.getOpCode() != ir::OpCode::Constant)
    fail("PushDataLoad with an address that is not a Constant");

  // A struct declaration is spread over several block members: the first
  // index picks the member, the rest index into it.
  uint32_t literalCount = address.getOperandCount();
  uint32_t firstInner = 0;
  uint32_t member = 0;
  if (declaration.getType().isStructType() && literalCount) {
    member = uint32_t(address.getOperand(0).getValue());
    firstInner = 1;
  }

  std::optional<uint32_t> position = m_pushDataMembers.findMember(declaration.getDef(), member);
  if (!position)
    fail("PushDataLoad of member ", member, " of ", declaration.getDef(), ", which was not declared");

  uint32_t pointerTypeId = getPointerTypeId(getTypeId(op.getType()), spv::StorageClass::PushConstant);
  uint32_t pointerId = allocateId();

  // The block is always indexed in bounds: its layout is fixed here.
  SpirvOperandWords operands = { pointerTypeId, pointerId, getPushDataVariable(), getConstantU32Id(*position) };
  for (uint32_t i = firstInner; i < literalCount; i++)
    operands.push_back(getConstantU32Id(uint32_t(address.getOperand(i).getValue())));
  emitCode(spv::Op::OpInBoundsAccessChain, operands);

  uint32_t id = getIdForDef(op.getDef());
  pushInstruction(m_code, spv::Op::OpLoad, getTypeId(op.getType()), id, pointerId);
  emitDebugName(op.getDef(), id);
}

uint32_t SpirvBuilder::getPushDataVariable() {
  if (m_pushDataVariableId)
    return m_pushDataVariableId;

  std::span<const PushDataMember> members = m_pushDataMembers.getMembers();

  uint32_t structId = allocateId();
  SpirvOperandWords memberTypeIds;

  for (uint32_t j = 0; j < members.size(); j++) {
    const ir::Type& type = m_builder.getOp(members[j].declaration).getType();

    // A struct member is a scalar or vector; any other declaration is one
    // member of its full type, arrays laid out with their stride.
    uint32_t typeId = 0;
    if (type.isStructType())
      typeId = getTypeId(ir::Type(type.getBaseType(members[j].member)));
    else if (type.isArrayType())
      typeId = defineType(type, true, ir::SsaDef());
    else
      typeId = getTypeId(type);

    memberTypeIds.push_back(typeId);
    pushInstruction(m_annotations, spv::Op::OpMemberDecorate, structId, j, spv::Decoration::Offset,
      members[j].offset);

    if (m_options.includeDebugNames)
      emitPushDataMemberName(members[j], structId, j);
  }

  SpirvOperandWords structOperands = { structId };
  structOperands.append(memberTypeIds);
  pushInstructionWords(m_declarations, spv::Op::OpTypeStruct, { structOperands.data(), structOperands.size() });
  addDecoration(structId, spv::Decoration::Block);

  m_pushDataVariableId = allocateId();
  pushInstruction(m_declarations, spv::Op::OpVariable,
    getPointerTypeId(structId, spv::StorageClass::PushConstant), m_pushDataVariableId,
    spv::StorageClass::PushConstant);
  addEntryPointInterface(m_pushDataVariableId);

  if (m_options.includeDebugNames) {
    emitName(structId, "push_data_t");
    emitName(m_pushDataVariableId, "push_data");
  }
  return m_pushDataVariableId;
}

}
