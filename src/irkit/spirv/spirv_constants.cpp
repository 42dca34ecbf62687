// Constants, the IR's Constant and Undef ops, and single vector components.

#include "irkit/spirv/spirv_builder.h"

#include <span>

#include "irkit/spirv/spirv_words.h"

namespace irkit::spirv {

// Declares a constant on its first request and returns the stored id after that, so equal keys
// share one id. The type id in the key must already be declared, since SPIR-V wants a type ahead
// of its use.
uint32_t SpirvBuilder::getConstantId(const SpirvConstantKey& key, uint32_t operandCount) {
  auto entry = m_constantIds.find(key);
  if (entry != m_constantIds.end())
    return entry->second;

  uint32_t id = allocateId();
  // The three extra words are the header, the type id and the result id: a U32 constant takes 4
  // words, a four-component vector 7.
  m_declarations.push_back(makeInstructionHeader(key.op, operandCount + 3u));
  m_declarations.push_back(key.typeId);
  m_declarations.push_back(id);
  pushWords(m_declarations, std::span(key.words).first(operandCount));

  m_constantIds.emplace(key, id);
  return id;
}

uint32_t SpirvBuilder::getBoolConstantId(bool value) {
  SpirvConstantKey key = {
    .op = value ? spv::Op::OpConstantTrue : spv::Op::OpConstantFalse,
    .typeId = getTypeId(ir::ScalarType::Bool) };
  return getConstantId(key, 0);
}

uint32_t SpirvBuilder::getConstantU32Id(uint32_t value) {
  SpirvConstantKey key = {
    .op = spv::Op::OpConstant,
    .typeId = getTypeId(ir::ScalarType::U32),
    .words = { value } };
  return getConstantId(key, 1);
}

// The opcode is part of the key, so a null U32 and getConstantU32Id(0) get separate ids.
uint32_t SpirvBuilder::getNullConstantId(uint32_t typeId) {
  SpirvConstantKey key = { .op = spv::Op::OpConstantNull, .typeId = typeId };
  return getConstantId(key, 0);
}

// Reads one operand and moves index past it; the callers rely on this to walk a flat list of
// scalars.
uint32_t SpirvBuilder::defineScalarConstant(ir::ScalarType type, const ir::Op& op, uint32_t& index) {
  using ir::ScalarType;

  uint64_t literal = op.getOperand(index++).getValue();

  if (type == ScalarType::Bool)
    return getBoolConstantId(literal != 0);

  SpirvConstantKey key = { .op = spv::Op::OpConstant, .typeId = getTypeId(type) };
  uint32_t wordCount = 1;

  switch (type) {
    case ScalarType::I8:
      // SPIR-V wants narrow signed literals sign-extended to the whole word: 0xff as I8 is -1 and
      // becomes 0xffffffff, while as U8 it stays 0xff.
      key.words[0] = uint32_t(int32_t(int8_t(literal)));
      break;
    case ScalarType::I16:
      key.words[0] = uint32_t(int32_t(int16_t(literal)));
      break;
    case ScalarType::U8:
      key.words[0] = uint32_t(literal & 0xffu);
      break;
    case ScalarType::U16:
    case ScalarType::F16:
      key.words[0] = uint32_t(literal & 0xffffu);
      break;
    case ScalarType::I32:
    case ScalarType::U32:
    case ScalarType::F32:
      key.words[0] = uint32_t(literal);
      break;
    case ScalarType::I64:
    case ScalarType::U64:
    case ScalarType::F64:
      // A 64-bit literal takes two words, low word first: 0x0000000100000002 gives 2, then 1.
      key.words[0] = uint32_t(literal);
      key.words[1] = uint32_t(literal >> 32);
      wordCount = 2;
      break;
    default:
      // getTypeId has already refused every other kind.
      break;
  }

  return getConstantId(key, wordCount);
}

uint32_t SpirvBuilder::defineBasicConstant(ir::BasicType type, const ir::Op& op, uint32_t& index) {
  if (!type.isVector())
    return defineScalarConstant(type.getBaseType(), op, index);

  // The words hold component ids, not values. Equal scalars already share an id, so equal vectors
  // build equal keys and are found again.
  SpirvConstantKey key = { .op = spv::Op::OpConstantComposite };
  uint32_t count = type.getVectorSize();
  for (uint32_t i = 0; i < count; i++)
    key.words[i] = defineScalarConstant(type.getBaseType(), op, index);

  key.typeId = getTypeId(ir::Type(type));
  return getConstantId(key, count);
}

// Recurses through arrays and structs in member order. All levels share index, so each scalar
// takes the next operand.
uint32_t SpirvBuilder::defineConstant(const ir::Type& type, const ir::Op& op, uint32_t& index) {
  if (type.isVoidType())
    fail("Constant of type void");

  if (!type.isArrayType() && !type.isStructType())
    return defineBasicConstant(type.getBaseType(0), op, index);

  uint32_t count = type.computeTopLevelMemberCount();
  if (!count)
    fail("Constant of an unsized array");

  std::vector<uint32_t> constituents;
  constituents.reserve(count);
  for (uint32_t i = 0; i < count; i++)
    constituents.push_back(defineConstant(type.getSubType(i), op, index));

  // The members are complete before this header is pushed; a nested declaration any later would
  // land among this instruction's words. Aggregates bypass m_constantIds, so two equal ones get
  // two ids.
  uint32_t typeId = getTypeId(type);
  uint32_t id = allocateId();
  m_declarations.push_back(makeInstructionHeader(spv::Op::OpConstantComposite, 3u + count));
  m_declarations.push_back(typeId);
  m_declarations.push_back(id);
  pushWords(m_declarations, constituents);
  return id;
}

void SpirvBuilder::emitConstant(const ir::Op& op) {
  uint32_t index = 0;
  setIdForDef(op.getDef(), defineConstant(op.getType(), op, index));
}

void SpirvBuilder::emitUndef(const ir::Op& op) {
  // Undefined values read as zero: the module never holds an OpUndef.
  setIdForDef(op.getDef(), getNullConstantId(getTypeId(op.getType())));
}

// Reuses an id where it can and adds an OpCompositeExtract to m_code only as the last resort. For
// a non-vector, component is ignored.
uint32_t SpirvBuilder::getComponentId(ir::SsaDef def, uint32_t component) {
  const ir::Op& op = m_builder.getOp(def);
  const ir::Type& type = op.getType();

  if (!type.isVectorType())
    return getIdForDef(def);

  if (op.getOpCode() == ir::OpCode::Constant) {
    // A vector constant has one operand per component, so component 2 is operand 2. The local copy
    // absorbs the increment.
    uint32_t index = component;
    return defineScalarConstant(type.getBaseType(0).getBaseType(), op, index);
  }

  if (op.getOpCode() == ir::OpCode::CompositeConstruct)
    return getIdForDef(op.getOperandDef(component));

  uint32_t typeId = getTypeId(ir::Type(type.getBaseType(0).getBaseType()));
  uint32_t id = allocateId();
  pushInstruction(m_code, spv::Op::OpCompositeExtract, typeId, id, getIdForDef(def), component);
  return id;
}

}
