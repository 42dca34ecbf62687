// Control-flow clean-up: block liveness and block removal. A block stays
// while a branch can enter it or a construct names it as merge or continue
// block. Deleting a terminator may take the last reason to exist from its
// targets; those are queued and deleted when the driver drains the queue,
// so a dead region goes block by block.

#include "irkit/passes/cfg_cleanup_pass.h"

#include "irkit/ir/phi_utils.h"

namespace irkit::ir {

bool CfgCleanupPass::isMergeBlock(SsaDef block) const {
  for (SsaDef use : m_builder.getUses(block)) {
    const Op& op = m_builder.getOp(use);
    Construct construct = getConstruct(use);
    if (op.getOpCode() == OpCode::Label && construct != Construct::None && op.getOperandDef(0) == block)
      return true;
  }
  return false;
}

bool CfgCleanupPass::isContinueBlock(SsaDef block) const {
  for (SsaDef use : m_builder.getUses(block)) {
    const Op& op = m_builder.getOp(use);
    if (op.getOpCode() == OpCode::Label && getConstruct(use) == Construct::StructuredLoop
     && op.getOperandDef(1) == block)
      return true;
  }
  return false;
}

bool CfgCleanupPass::isBlockReachable(SsaDef block) const {
  bool loop = getConstruct(block) == Construct::StructuredLoop;
  SsaDef continueBlock = m_builder.getOp(block).getOperandDef(1);

  for (SsaDef use : m_builder.getUses(block)) {
    if (!isBranch(m_builder.getOp(use).getOpCode()))
      continue;

    // The back edge alone does not keep a loop alive.
    if (!loop || containingBlock(use) != continueBlock || !continueBlock)
      return true;
  }

  return m_builder.getOp(m_builder.getPrevDef(block)).getOpCode() == OpCode::Function;
}

bool CfgCleanupPass::isBlockNeeded(SsaDef block) const {
  return isBlockReachable(block) || isContinueBlock(block) || isMergeBlock(block);
}

bool CfgCleanupPass::hasPhiUse(SsaDef def) const {
  for (SsaDef use : m_builder.getUses(def)) {
    if (m_builder.getOp(use).getOpCode() == OpCode::Phi)
      return true;
  }
  return false;
}

SsaDef CfgCleanupPass::removeTerminator(SsaDef terminator) {
  const Op& op = m_builder.getOp(terminator);
  util::small_vector<SsaDef, 16> targets;

  switch (op.getOpCode()) {
    case OpCode::Branch:
      targets.push_back(op.getOperandDef(0));
      break;
    case OpCode::BranchConditional:
      targets.push_back(op.getOperandDef(1));
      targets.push_back(op.getOperandDef(2));
      break;
    case OpCode::Switch:
      for (uint32_t i = 1; i < op.getOperandCount(); i += 2u)
        targets.push_back(op.getOperandDef(i));
      break;
    default:
      break;
  }

  SsaDef next = m_builder.remove(terminator);

  for (SsaDef target : targets) {
    if (target && !isBlockNeeded(target))
      m_blockQueue.push_back(target);
  }
  return next;
}

void CfgCleanupPass::cutBackEdge(SsaDef block) {
  SsaDef branch;
  for (SsaDef use : m_builder.getUses(block)) {
    if (isBranch(m_builder.getOp(use).getOpCode())) {
      branch = use;
      break;
    }
  }

  if (!branch)
    return;

  if (getConstruct(block) == Construct::StructuredLoop)
    rewritePhiPredecessor(m_builder, m_builder.getOp(block).getOperandDef(1), SsaDef());

  SsaDef next = removeTerminator(branch);
  m_builder.addBefore(next, Op::Unreachable());
}

void CfgCleanupPass::dequeueBlock(SsaDef block) {
  for (uint32_t i = 0; i < m_blockQueue.size(); ) {
    if (m_blockQueue[i] == block) {
      m_blockQueue[i] = m_blockQueue.back();
      m_blockQueue.pop_back();
    } else {
      i++;
    }
  }
}

SsaDef CfgCleanupPass::removeBlock(SsaDef block) {
  forgetWalkBlock(block);
  cutBackEdge(block);
  dequeueBlock(block);
  rewritePhiPredecessor(m_builder, block, SsaDef());

  // A block without a terminator (not block form) ends at its function's
  // end, which stays.
  SsaDef def = block;
  while (def && !isBlockTerminator(m_builder.getOp(def).getOpCode())
      && m_builder.getOp(def).getOpCode() != OpCode::FunctionEnd) {
    const Op& op = m_builder.getOp(def);

    if (op.getOpCode() == OpCode::FunctionCall) {
      def = removeFunctionCall(def);
    } else if (!op.getType().isVoidType() || op.getType().isArrayType()) {
      SsaDef undef = m_builder.add(Op(OpCode::Undef, op.getType()));
      def = m_builder.rewriteDef(def, undef);
    } else {
      def = m_builder.remove(def);
    }
  }
  return isBlockTerminator(m_builder.getOp(def).getOpCode()) ? removeTerminator(def) : def;
}

bool CfgCleanupPass::removeQueuedBlocks() {
  bool popped = false;

  while (!m_blockQueue.empty()) {
    SsaDef block = m_blockQueue.back();
    m_blockQueue.pop_back();
    popped = true;

    // A block that a later rewrite gave a new way in stays.
    if (m_builder.getOp(block).getOpCode() == OpCode::Label && !isBlockNeeded(block))
      removeBlock(block);
  }
  return popped;
}

}
