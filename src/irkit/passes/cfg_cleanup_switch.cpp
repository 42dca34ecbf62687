// Control-flow clean-up rules at a switch: empty case blocks that only pass
// control on to another target of the same switch are bypassed, at most one
// empty block per switch leads to the merge block, and none where the merge
// block is the default (the descriptor-phi rewrite leaves such cases behind
// once their values are picked in the header), cases that go where the
// default goes are dropped, and a switch left without cases becomes a
// branch. A constant selector is not evaluated here.

#include "irkit/passes/cfg_cleanup_pass.h"

#include "irkit/ir/phi_utils.h"

namespace irkit::ir {

CfgCleanupPass::StepResult CfgCleanupPass::handleSwitch(SsaDef op) {
  Op current = m_builder.getOp(op);
  uint32_t count = current.getOperandCount();
  StepResult unchanged = { false, m_builder.getNextDef(op) };

  if (count < 2u)
    return unchanged;

  SsaDef block = containingBlock(op);
  SsaDef merge = getConstruct(block) != Construct::None ? m_builder.getOp(block).getOperandDef(0) : SsaDef();
  SsaDef defaultTarget = current.getOperandDef(1);
  SsaDef firstToMerge;

  for (uint32_t p = 1; p < count; p += 2u) {
    SsaDef target = current.getOperandDef(p);
    SsaDef forward = getForwardingTarget(target);

    if (!forward || target == merge || target == block || hasPhiUse(target) || !isOnlyBranchedToBy(target, op))
      continue;

    // A block no phi names leaves the merge block without phis, as each
    // would need an entry for it: its edge may join the default edge.
    SsaDef replacement;
    if (forward != merge) {
      for (uint32_t q = p + 2u; q < count && !replacement; q += 2u)
        replacement = current.getOperandDef(q) == forward ? forward : SsaDef();
    } else if (merge == defaultTarget) {
      replacement = merge;
    } else if (!firstToMerge) {
      firstToMerge = target;
    } else if (firstToMerge != target) {
      replacement = firstToMerge;
    }

    if (replacement) {
      m_builder.remove(m_builder.getNextDef(target));
      m_builder.rewriteDef(target, replacement);
      return { true, op };
    }
  }

  // Cases going where the default goes are dropped; of two cases of one
  // value the first wins, as the scoped switch reads. A later pair is
  // judged against the switch as it was: its value's first pair may be one
  // that goes to the default and is dropped here.

  Op rebuilt(OpCode::Switch, Type());
  rebuilt.setFlags(current.getFlags());
  rebuilt.addOperandPair(current.getOperandDef(0), defaultTarget);

  for (uint32_t p = 2; p + 1u < count; p += 2u) {
    SsaDef value = current.getOperandDef(p);
    SsaDef target = current.getOperandDef(p + 1u);

    bool repeated = false;
    for (uint32_t q = 2; q < p && !repeated; q += 2u)
      repeated = m_builder.getOp(current.getOperandDef(q)) == m_builder.getOp(value);

    if (target != defaultTarget && !repeated)
      rebuilt.addOperandPair(value, target);
  }

  if (rebuilt == current)
    return unchanged;

  if (rebuilt.getOperandCount() < 3u) {
    m_builder.rewriteOp(op, Op::Branch(defaultTarget));
    makePlainBlock(block);
  } else {
    m_builder.rewriteOp(op, std::move(rebuilt));
  }

  // A case block that lost its last edge from here loses this block's
  // phi pairs.
  const Op& now = m_builder.getOp(op);
  uint32_t firstTarget = now.getOpCode() == OpCode::Branch ? 0u : 1u;

  for (uint32_t p = 3; p < count; p += 2u) {
    SsaDef target = current.getOperandDef(p);
    bool kept = false;
    for (uint32_t q = firstTarget; q < now.getOperandCount() && !kept; q += 2u)
      kept = now.getOperandDef(q) == target;
    if (!kept && block)
      rewritePhiPredecessorInBlock(m_builder, target, block, SsaDef());
  }
  return { true, op };
}

}
