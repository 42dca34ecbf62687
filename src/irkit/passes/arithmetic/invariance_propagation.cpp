// Invariance propagation: everything that feeds a store into an output
// declared invariant gets the invariant flag, so that later steps treat the
// computation the same way in every shader that computes it; only float
// ops keep it, as only their results depend on how they are evaluated.

#include "irkit/passes/arithmetic/arithmetic_pass.h"
#include "irkit/passes/arithmetic/scalar_kinds.h"

namespace irkit::ir {

namespace {

// Works backwards from the stores into invariant outputs and flags the ops they depend on, through
// operands, branch conditions and scratch memory. propagateInvariance finds the stores among the
// users of the output declarations and starts markInvariantFrom at each. During the walk the flag
// also marks an op as visited, so it goes on ops of other types too, and one final sweep takes it
// off those.
bool isFloatValued(const Type& type) {
  if (type.isArrayType() || type.getStructMemberCount() != 1)
    return false;
  return isFloatKind(type.getBaseType(0).getBaseType());
}

}

void ArithmeticPass::propagateInvariance() {
  bool walked = false;
  for (SsaDef def = m_builder.getFirstDef(); def && def != m_builder.getCodeStart(); def = m_builder.getNextDef(def)) {
    const Op& op = m_builder.getOp(def);
    bool output = op.getOpCode() == OpCode::DclOutput || op.getOpCode() == OpCode::DclOutputBuiltIn;
    if (!output || !hasAnyFlag(op.getFlags(), OpFlag::Invariant))
      continue;
    // The uses are copied first, since marking rewrites ops while the loop below runs.
    util::small_vector<SsaDef, 16> stores;
    m_builder.getUses(def, stores);
    for (SsaDef store : stores) {
      if (m_builder.getOp(store).getOpCode() == OpCode::OutputStore) {
        markInvariantFrom(store);
        walked = true;
      }
    }
  }
  if (!walked)
    return;

  // Clearing waits until the stores of all outputs are walked. An op that lost its flag earlier
  // would be walked again for the next store.
  for (SsaDef def = m_builder.getCodeStart(); def; def = m_builder.getNextDef(def)) {
    const Op& op = m_builder.getOp(def);
    if (!hasAnyFlag(op.getFlags(), OpFlag::Invariant) || isFloatValued(op.getType()))
      continue;
    Op cleared = op;
    cleared.setFlags(op.getFlags() & ~OpFlag::Invariant);
    m_builder.rewriteOp(def, std::move(cleared));
  }
}

void ArithmeticPass::markInvariantFrom(SsaDef store) {
  util::small_vector<SsaDef, 1024> stack;
  stack.push_back(store);
  while (!stack.empty()) {
    SsaDef def = stack.back();
    stack.pop_back();
    const Op& current = m_builder.getOp(def);
    // This stops the walk on cycles through loop Phis and on shared operands. An op that already
    // came in flagged is not looked through either.
    if (hasAnyFlag(current.getFlags(), OpFlag::Invariant))
      continue;
    Op flagged = current;
    flagged.setFlags(current.getFlags() | OpFlag::Invariant);
    m_builder.rewriteOp(def, std::move(flagged));

    // Looked up again because the rewrite replaced the op that current refers to.
    const Op& op = m_builder.getOp(def);
    for (uint32_t i = 0; i < op.getFirstLiteralOperandIndex(); i++) {
      const Op& operand = m_builder.getOperandOp(op, i);
      bool hasValue = operand.getType().isArrayType() || !operand.getType().isVoidType();
      if (operand.getDef() && !operand.isDeclarative() && hasValue)
        stack.push_back(operand.getDef());
    }
    // The value of a Phi also depends on the path taken, so the conditions of branches that target
    // its incoming blocks count as inputs. The blocks are the even operands, each followed by its
    // value.
    if (op.getOpCode() == OpCode::Phi) {
      for (uint32_t i = 0; i < op.getOperandCount(); i += 2) {
        for (SsaDef user : m_builder.getUses(op.getOperandDef(i))) {
          const Op& branch = m_builder.getOp(user);
          if (branch.getOpCode() == OpCode::BranchConditional || branch.getOpCode() == OpCode::Switch)
            stack.push_back(branch.getOperandDef(0));
        }
      }
    }
    // Indices are not compared: a store to the same scratch variable may have written the loaded
    // value, so each of them is followed.
    if (op.getOpCode() == OpCode::ScratchLoad) {
      for (SsaDef user : m_builder.getUses(op.getOperandDef(0))) {
        if (m_builder.getOp(user).getOpCode() == OpCode::ScratchStore)
          stack.push_back(user);
      }
    }
  }
}

}
