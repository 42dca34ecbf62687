// Control-flow clean-up rules at a conditional branch: a constant condition
// becomes an unconditional branch, empty arms between a selection header
// and its merge block are bypassed or turned into selects, and a selection
// directly followed by one on the same condition def is threaded into it.
// A header whose branch becomes unconditional turns back into a plain block.
//
// Each rule first checks that the blocks it deletes or bypasses have no
// other way in than the edges it rewrites, and loop headers are left to the
// label rules: deleting a block another branch still names, or giving a
// merge block two pairs for one predecessor, would change what runs.

#include "irkit/passes/cfg_cleanup_pass.h"

#include "irkit/ir/phi_utils.h"

namespace irkit::ir {

bool CfgCleanupPass::isOnlyBranchedToBy(SsaDef block, SsaDef branch) const {
  for (SsaDef use : m_builder.getUses(block)) {
    if (use != branch && m_builder.getOp(use).getOpCode() != OpCode::Phi)
      return false;
  }
  return true;
}

void CfgCleanupPass::makePlainBlock(SsaDef block) {
  if (block && getConstruct(block) != Construct::None)
    m_builder.rewriteOp(block, Op::Label());
}

CfgCleanupPass::StepResult CfgCleanupPass::handleBranchConditional(SsaDef branch) {
  const Op& op = m_builder.getOp(branch);
  SsaDef cond = op.getOperandDef(0);
  SsaDef t = op.getOperandDef(1);
  SsaDef f = op.getOperandDef(2);

  SsaDef block = containingBlock(branch);
  SsaDef merge = getConstruct(block) != Construct::None ? m_builder.getOp(block).getOperandDef(0) : SsaDef();
  StepResult unchanged = { false, m_builder.getNextDef(branch) };

  // Both edges lead to one block, so the condition decides nothing; the
  // other rules assume two distinct targets.
  if (t == f) {
    m_builder.rewriteOp(branch, Op::Branch(t));
    makePlainBlock(block);
    return { true, branch };
  }

  if (!block || getConstruct(block) == Construct::StructuredLoop)
    return unchanged;

  const Op& condOp = m_builder.getOp(cond);
  if (condOp.getOpCode() == OpCode::Constant) {
    bool value = condOp.getOperandCount() && condOp.getOperand(0).getValue();
    return foldConstantCondition(branch, block, value ? t : f, value ? f : t);
  }

  // An empty false arm: the header branches to the merge block itself.
  if (f != merge && t != merge && merge && getForwardingTarget(f) == merge && isOnlyBranchedToBy(f, branch)) {
    m_builder.rewriteOp(branch, Op::BranchConditional(cond, t, merge));
    rewritePhiPredecessor(m_builder, f, block);
    removeBlock(f);
    return { true, branch };
  }

  if (t != merge && merge && getForwardingTarget(t) == merge && isOnlyBranchedToBy(t, branch)) {
    if (f == merge)
      return mergeArmsIntoSelects(branch, block, t, merge);

    // Swapped, the empty arm is the false one, which the rule above then
    // removes.
    SsaDef negated = m_builder.addBefore(branch, Op::BNot(condOp.getType(), cond));
    m_builder.rewriteOp(branch, Op::BranchConditional(negated, f, t));
    return { true, branch };
  }

  return threadSameCondition(branch, block, merge);
}

CfgCleanupPass::StepResult CfgCleanupPass::foldConstantCondition(
    SsaDef branch, SsaDef block, SsaDef taken, SsaDef notTaken) {
  SsaDef merge = getConstruct(block) != Construct::None ? m_builder.getOp(block).getOperandDef(0) : SsaDef();
  m_builder.rewriteOp(branch, Op::Branch(taken));
  makePlainBlock(block);

  // A not-taken block that another branch or a construct still needs stays
  // and only loses this block's phi pairs; deleting it would leave those
  // naming a removed block.
  if (notTaken == merge || notTaken == block || isBlockNeeded(notTaken))
    rewritePhiPredecessorInBlock(m_builder, notTaken, block, SsaDef());
  else
    removeBlock(notTaken);
  return { true, branch };
}

CfgCleanupPass::StepResult CfgCleanupPass::mergeArmsIntoSelects(
    SsaDef branch, SsaDef block, SsaDef forwarding, SsaDef merge) {
  StepResult unchanged = { false, m_builder.getNextDef(branch) };

  uint32_t branches = 0;
  for (SsaDef use : m_builder.getUses(merge))
    branches += isBranch(m_builder.getOp(use).getOpCode()) ? 1u : 0u;

  if (branches != 2u)
    return unchanged;

  util::small_vector<std::pair<SsaDef, SsaDef>, 16> values;
  for (SsaDef def = m_builder.getNextDef(merge); m_builder.getOp(def).getOpCode() == OpCode::Phi;
       def = m_builder.getNextDef(def)) {
    const Op& phi = m_builder.getOp(def);
    SsaDef fromArm;
    SsaDef fromHeader;

    for (uint32_t i = 0; i + 1u < phi.getOperandCount(); i += 2u) {
      if (phi.getOperandDef(i) == forwarding)
        fromArm = phi.getOperandDef(i + 1u);
      if (phi.getOperandDef(i) == block)
        fromHeader = phi.getOperandDef(i + 1u);
    }

    if (!fromArm || !fromHeader)
      return unchanged;
    values.push_back({ fromArm, fromHeader });
  }

  SsaDef cond = m_builder.getOp(branch).getOperandDef(0);
  SsaDef def = m_builder.getNextDef(merge);
  for (const auto& pair : values) {
    Type type = m_builder.getOp(def).getType();
    m_builder.rewriteOp(def, Op::Select(type, cond, pair.first, pair.second));
    def = m_builder.getNextDef(def);
  }

  m_builder.rewriteOp(branch, Op::Branch(merge));
  makePlainBlock(block);
  removeBlock(forwarding);
  return { true, branch };
}

CfgCleanupPass::StepResult CfgCleanupPass::threadSameCondition(SsaDef branch, SsaDef block, SsaDef merge) {
  StepResult unchanged = { false, m_builder.getNextDef(branch) };

  const Op& op = m_builder.getOp(branch);
  SsaDef cond = op.getOperandDef(0);
  SsaDef t = op.getOperandDef(1);
  SsaDef f = op.getOperandDef(2);

  if (m_builder.getNextDef(block) != branch || getConstruct(block) != Construct::StructuredSelection
   || !merge || t == merge)
    return unchanged;

  SsaDef header;
  SsaDef first;
  SsaDef thenEnd;

  for (SsaDef use : m_builder.getUses(block)) {
    const Op& user = m_builder.getOp(use);

    switch (user.getOpCode()) {
      case OpCode::Label:
        if (header || getConstruct(use) != Construct::StructuredSelection || user.getOperandDef(0) != block)
          return unchanged;
        header = use;
        break;

      case OpCode::BranchConditional:
        if (first || user.getOperandDef(0) != cond || user.getOperandDef(1) == block
         || user.getOperandDef(2) != block)
          return unchanged;
        first = use;
        break;

      case OpCode::Branch:
        if (thenEnd)
          return unchanged;
        thenEnd = use;
        break;

      // Phi pairs for the block are renamed only in its merge block.
      case OpCode::Phi:
        if (containingBlock(use) != merge)
          return unchanged;
        break;

      default:
        return unchanged;
    }
  }

  if (!header || !first || !thenEnd || containingBlock(first) != header)
    return unchanged;

  rewritePhiPredecessorInBlock(m_builder, merge, block, header);

  const Op& firstOp = m_builder.getOp(first);
  Op threaded = Op::BranchConditional(firstOp.getOperandDef(0), firstOp.getOperandDef(1), f);

  m_builder.rewriteOp(thenEnd, Op::Branch(t));
  m_builder.rewriteOp(first, std::move(threaded));
  m_builder.rewriteOp(header, Op(OpCode::Label, Type())
    .addOperand(merge)
    .addOperand(uint64_t(Construct::StructuredSelection)));
  return { true, removeBlock(block) };
}

}
