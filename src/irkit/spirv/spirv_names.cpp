// Debug names from the IR's DebugName, Semantic and DebugMemberName ops, the
// entry point's source string, and decorations.

#include "irkit/spirv/spirv_builder.h"

#include "irkit/spirv/spirv_words.h"

namespace irkit::spirv {

using ir::OpCode;

// Fills m_debugNameOps, the map from a def to the op that names it, which findDebugNameOp reads
// later. Assignment through operator[] replaces whatever is there, so the last DebugName of a def
// stays, even after a Semantic. try_emplace leaves an existing entry alone, so of several
// Semantics the first stays.
void SpirvBuilder::collectDebugNames() {
  for (const ir::Op& op : m_builder.getDeclarations()) {
    ir::SsaDef named = op.getOperandDef(0);

    // A DebugName always wins; a Semantic only names what nothing else has.
    if (op.getOpCode() == OpCode::DebugName)
      m_debugNameOps[named] = op.getDef();
    else if (op.getOpCode() == OpCode::Semantic)
      m_debugNameOps.try_emplace(named, op.getDef());
  }
}

void SpirvBuilder::emitName(uint32_t id, const std::string& name) {
  pushStringInstruction(m_debugNames, spv::Op::OpName, name, id);
}

void SpirvBuilder::emitMemberName(uint32_t structTypeId, uint32_t member, const std::string& name) {
  pushStringInstruction(m_debugNames, spv::Op::OpMemberName, name, structTypeId, member);
}

// Returns null when names are switched off or the def has none, so callers need one test for both.
// The op found may be a DebugName, with its string at operand 1, or a Semantic, with its index at
// 1 and its string at 2: check the opcode before reading operands.
const ir::Op* SpirvBuilder::findDebugNameOp(ir::SsaDef def) const {
  if (!m_options.includeDebugNames)
    return nullptr;

  auto entry = m_debugNameOps.find(def);
  return entry == m_debugNameOps.end() ? nullptr : &m_builder.getOp(entry->second);
}

void SpirvBuilder::emitDebugName(ir::SsaDef def, uint32_t id) {
  const ir::Op* found = findDebugNameOp(def);
  if (!found)
    return;

  const ir::Op& nameOp = *found;
  if (nameOp.getOpCode() == OpCode::DebugName) {
    emitName(id, nameOp.getLiteralString(1));
    return;
  }

  // A semantic with index 1 names TEXCOORD1, with index 0 just TEXCOORD.
  std::string name = nameOp.getLiteralString(2);
  // The index is appended only when it is not 0, so index 0 and a plain name give the same string.
  uint32_t index = uint32_t(nameOp.getOperand(1).getValue());
  if (index)
    name += std::to_string(index);
  emitName(id, name);
}

// Names a helper object, such as a block type, after its declaration. A Semantic is passed over
// here, and a null suffix gives the bare name.
void SpirvBuilder::emitDebugNameWithSuffix(ir::SsaDef def, uint32_t id, const char* suffix) {
  const ir::Op* nameOp = findDebugNameOp(def);
  if (!nameOp || nameOp->getOpCode() != OpCode::DebugName)
    return;

  std::string name = nameOp->getLiteralString(1);
  if (suffix)
    name += suffix;
  emitName(id, name);
}

void SpirvBuilder::emitMemberNames(ir::SsaDef def, uint32_t structTypeId) {
  for (ir::SsaDef use : m_builder.getUses(def)) {
    const ir::Op& op = m_builder.getOp(use);
    // The uses of a def include ops that merely refer to it, so both the opcode and operand 0 have
    // to match.
    if (op.getOpCode() == OpCode::DebugMemberName && op.getOperandDef(0) == def)
      emitMemberName(structTypeId, uint32_t(op.getOperand(1).getValue()), op.getLiteralString(2));
  }
}

// Two numberings meet here: member.member counts within the declaration, memberNumber within the
// block. If member 2 of a struct sits at block position 5, the DebugMemberName with operand 1
// equal to 2 names member 5. The first match ends the search.
void SpirvBuilder::emitPushDataMemberName(const PushDataMember& member, uint32_t structTypeId,
    uint32_t memberNumber) {
  const ir::Op& declaration = m_builder.getOp(member.declaration);
  bool isStruct = declaration.getType().isStructType();

  for (ir::SsaDef use : m_builder.getUses(member.declaration)) {
    const ir::Op& op = m_builder.getOp(use);
    if (op.getOperandDef(0) != member.declaration)
      continue;

    if (isStruct && op.getOpCode() == OpCode::DebugMemberName
     && uint32_t(op.getOperand(1).getValue()) == member.member) {
      emitMemberName(structTypeId, memberNumber, op.getLiteralString(2));
      return;
    }

    if (!isStruct && op.getOpCode() == OpCode::DebugName) {
      emitMemberName(structTypeId, memberNumber, op.getLiteralString(1));
      return;
    }
  }
}

void SpirvBuilder::emitEntryPointSource(const ir::Op& entryPoint) {
  // The module holds one OpString and one OpSource: the last name wins.
  for (ir::SsaDef use : m_builder.getUses(entryPoint.getDef())) {
    const ir::Op& op = m_builder.getOp(use);
    if (op.getOpCode() != OpCode::DebugName || op.getOperandDef(0) != entryPoint.getDef())
      continue;

    // Clearing empties the whole section, so the OpString and OpSource of an earlier name go
    // together and no OpSource is left with a dangling file id.
    m_debugStrings.clear();
    uint32_t fileId = allocateId();
    pushStringInstruction(m_debugStrings, spv::Op::OpString, op.getLiteralString(1), fileId);
    pushInstruction(m_debugStrings, spv::Op::OpSource, spv::SourceLanguage::Unknown, 0u, fileId);
  }
}

void SpirvBuilder::addDecoration(uint32_t id, spv::Decoration decoration) {
  pushInstruction(m_annotations, spv::Op::OpDecorate, id, decoration);
}

void SpirvBuilder::addDecoration(uint32_t id, spv::Decoration decoration, uint32_t literal) {
  pushInstruction(m_annotations, spv::Op::OpDecorate, id, decoration, literal);
}

// The decoration is only valid with its capability, so both are added in one place.
void SpirvBuilder::decorateNonUniform(uint32_t id) {
  enableCapability(spv::Capability::ShaderNonUniform);
  addDecoration(id, spv::Decoration::NonUniform);
}

}
