// Control-flow clean-up rules at a block's Label: a block nothing needs is
// deleted, a dead block that a construct still names as merge block shrinks
// to a placeholder holding Unreachable, and a block that its only
// predecessor falls straight into joins that predecessor.

#include "irkit/passes/cfg_cleanup_pass.h"

namespace irkit::ir {

CfgCleanupPass::StepResult CfgCleanupPass::handleLabel(SsaDef label) {
  SsaDef next = m_builder.getNextDef(label);
  bool reachable = isBlockReachable(label);
  bool continueBlock = isContinueBlock(label);

  if (!reachable && !continueBlock && !isMergeBlock(label))
    return { true, removeBlock(label) };

  if (!reachable && !continueBlock) {
    if (m_builder.getOp(next).getOpCode() == OpCode::Unreachable)
      return { false, next };

    SsaDef placeholder = m_builder.addBefore(label, Op::Label());
    m_builder.addBefore(label, Op::Unreachable());

    util::small_vector<SsaDef, 16> users;
    m_builder.getUses(label, users);

    for (SsaDef user : users) {
      Op header = m_builder.getOp(user);
      if (header.getOpCode() != OpCode::Label)
        continue;

      for (uint32_t i = 0; i < header.getFirstLiteralOperandIndex(); i++) {
        if (header.getOperandDef(i) == label)
          header.setOperand(i, placeholder);
      }
      m_builder.rewriteOp(user, std::move(header));
    }

    return { true, removeBlock(label) };
  }

  SsaDef branch;
  for (SsaDef use : m_builder.getUses(label)) {
    OpCode opCode = m_builder.getOp(use).getOpCode();
    if (opCode == OpCode::Label || opCode == OpCode::BranchConditional || opCode == OpCode::Switch)
      return { false, next };

    if (opCode == OpCode::Branch) {
      if (branch)
        return { false, next };
      branch = use;
    }
  }

  if (!branch || m_builder.getPrevDef(label) != branch)
    return { false, next };

  // No phi names the predecessor, so the block holds none either.
  SsaDef predecessor = containingBlock(branch);
  if (!predecessor || getConstruct(predecessor) != Construct::None || hasPhiUse(predecessor))
    return { false, next };

  Op merged = m_builder.getOp(label);
  m_builder.rewriteOp(predecessor, std::move(merged));
  m_builder.remove(branch);

  SsaDef after = m_builder.rewriteDef(label, predecessor);
  noteWalkBlock(after, predecessor);
  return { true, after };
}

}
