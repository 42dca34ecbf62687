// SSA construction. Front ends keep mutable values in temporaries; SPIR-V
// wants SSA values and phis. One walk over the block form keeps the current
// definition of each temporary per block, replaces loads by it and drops the
// stores; a block entered from several places gets a phi whose operands are
// filled in after the walk, when every block's definitions are final. Phis
// that end up standing for one value are replaced by it at the end, and that
// step is an entry of its own for passes that change control flow.

#include "irkit/passes/ssa_construction.h"

#include <algorithm>

#include "irkit/ir/phi_utils.h"

namespace irkit::ir {

size_t SsaConstruction::BlockVariableHash::operator()(const BlockVariable& key) const {
  return hashCombine(key.block.getId(), key.temporary.getId());
}

SsaConstruction::SsaConstruction(Builder& builder)
: m_builder(builder) { }

SsaConstruction::~SsaConstruction() = default;

bool SsaConstruction::runPass(Builder& builder) {
  SsaConstruction pass(builder);
  return pass.run();
}

bool SsaConstruction::runTrivialPhiPass(Builder& builder) {
  SsaConstruction pass(builder);
  return pass.removeTrivialPhis();
}

bool SsaConstruction::run() {
  resolveTemporaries();
  removeTemporaryDeclarations();
  return removeTrivialPhis();
}

void SsaConstruction::resolveTemporaries() {
  SsaDef def = m_builder.getCodeStart();

  while (def) {
    const Op& op = m_builder.getOp(def);
    OpCode opCode = op.getOpCode();

    if (opCode == OpCode::TmpStore) {
      def = handleTmpStore(def);
      continue;
    }

    if (opCode == OpCode::TmpLoad) {
      def = handleTmpLoad(def);
      continue;
    }

    if (opCode == OpCode::Label) {
      m_currentBlock = def;
    } else if (isBlockTerminator(opCode)) {
      m_defInfo[def] = m_currentBlock;
      m_currentBlock = SsaDef();
    } else if (opCode == OpCode::Phi) {
      // A phi made here for a block the walk reaches only now is the
      // block's definition at its start, before the block's own stores.
      writeVariable(m_currentBlock, m_defInfo[def], def);
    }

    def = m_builder.getNextDef(def);
  }

  while (!m_pendingPhis.empty()) {
    auto [block, phi] = m_pendingPhis.back();
    m_pendingPhis.pop_back();
    addPhiOperands(block, phi);
  }
}

SsaDef SsaConstruction::handleTmpStore(SsaDef def) {
  const Op& op = m_builder.getOp(def);
  writeVariable(m_currentBlock, op.getOperandDef(0), op.getOperandDef(1));
  return m_builder.remove(def);
}

SsaDef SsaConstruction::handleTmpLoad(SsaDef def) {
  SsaDef value = readVariable(m_currentBlock, m_builder.getOp(def).getOperandDef(0));
  return m_builder.rewriteDef(def, value);
}

void SsaConstruction::writeVariable(SsaDef block, SsaDef temporary, SsaDef value) {
  m_definitions[{ .block = block, .temporary = temporary }] = value;
}

SsaDef SsaConstruction::readVariable(SsaDef block, SsaDef temporary) {
  if (!block)
    return SsaDef();

  util::small_vector<SsaDef, 16> visited;
  SsaDef value;

  while (true) {
    auto entry = m_definitions.find({ .block = block, .temporary = temporary });
    if (entry != m_definitions.end() && entry->second) {
      value = entry->second;
      break;
    }

    // A cycle of single-predecessor blocks (unreachable code) ends at its
    // first repeated block, with a phi there.
    bool repeated = std::find(visited.begin(), visited.end(), block) != visited.end();
    SsaDef predecessor = repeated ? SsaDef() : getSinglePredecessor(block);

    if (!predecessor) {
      value = insertPhi(block, temporary);
      break;
    }

    visited.push_back(block);
    block = predecessor;
  }

  for (SsaDef seen : visited)
    writeVariable(seen, temporary, value);
  return value;
}

SsaDef SsaConstruction::getSinglePredecessor(SsaDef block) {
  SsaDef branch;
  for (SsaDef use : m_builder.getUses(block)) {
    if (!isBranch(m_builder.getOp(use).getOpCode()))
      continue;
    if (branch)
      return SsaDef();
    branch = use;
  }
  return branch ? findTerminatorBlock(branch) : SsaDef();
}

SsaDef SsaConstruction::findTerminatorBlock(SsaDef terminator) {
  SsaDef& block = m_defInfo[terminator];
  if (!block)
    block = findContainingBlock(m_builder, terminator);
  return block;
}

SsaDef SsaConstruction::insertPhi(SsaDef block, SsaDef temporary) {
  SsaDef phi = m_builder.addAfter(block, Op(OpCode::Phi, m_builder.getOp(temporary).getType()));
  m_defInfo[phi] = temporary;
  writeVariable(block, temporary, phi);
  m_pendingPhis.push_back({ block, phi });
  return phi;
}

void SsaConstruction::addPhiOperands(SsaDef block, SsaDef phi) {
  SsaDef temporary = m_defInfo[phi];

  util::small_vector<SsaDef, 16> users;
  m_builder.getUses(block, users);

  Op rewritten(OpCode::Phi, m_builder.getOp(phi).getType());
  for (SsaDef user : users) {
    if (!isBranch(m_builder.getOp(user).getOpCode()))
      continue;

    SsaDef predecessor = findTerminatorBlock(user);
    rewritten.addOperandPair(predecessor, readVariable(predecessor, temporary));
  }
  m_builder.rewriteOp(phi, std::move(rewritten));
}

void SsaConstruction::removeTemporaryDeclarations() {
  SsaDef def = m_builder.getFirstDef();

  while (def && def != m_builder.getCodeStart()) {
    if (m_builder.getOp(def).getOpCode() != OpCode::DclTmp) {
      def = m_builder.getNextDef(def);
      continue;
    }

    util::small_vector<SsaDef, 4> uses;
    m_builder.getUses(def, uses);
    for (SsaDef use : uses)
      m_builder.remove(use);

    def = m_builder.remove(def);
  }
}

SsaDef SsaConstruction::getTrivialPhiValue(SsaDef phi) {
  const Op& op = m_builder.getOp(phi);
  SsaDef same;

  for (uint32_t i = 1; i < op.getOperandCount(); i += 2u) {
    SsaDef value = op.getOperandDef(i);
    if (value == phi || value == same)
      continue;
    if (same)
      return SsaDef();
    same = value;
  }

  if (same)
    return same;
  return m_builder.add(Op(OpCode::Undef, op.getType()));
}

bool SsaConstruction::removeTrivialPhis() {
  std::vector<SsaDef> worklist;

  for (SsaDef def = m_builder.getCodeStart(); def; def = m_builder.getNextDef(def)) {
    if (m_builder.getOp(def).getOpCode() == OpCode::Phi && getTrivialPhiValue(def))
      worklist.push_back(def);
  }

  bool progress = false;
  while (!worklist.empty()) {
    SsaDef phi = worklist.back();
    worklist.pop_back();

    if (m_builder.getOp(phi).getOpCode() != OpCode::Phi)
      continue;

    SsaDef value = getTrivialPhiValue(phi);
    if (!value)
      continue;

    for (SsaDef use : m_builder.getUses(phi)) {
      if (use != phi && m_builder.getOp(use).getOpCode() == OpCode::Phi)
        worklist.push_back(use);
    }

    m_builder.rewriteDef(phi, value);
    progress = true;
  }
  return progress;
}

}
