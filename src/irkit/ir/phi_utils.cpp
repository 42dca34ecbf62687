/*
 * Keeps phis in step with control flow changes by replacing or, with a null newBlock, dropping the
 * entries of a predecessor block. The public rewriters share one walk over the uses of oldBlock
 * and differ only in which phis they accept.
 */
#include "irkit/ir/phi_utils.h"

namespace irkit::ir {

namespace {

template<typename Filter>
void rewritePhis(Builder& builder, SsaDef oldBlock, SsaDef newBlock, const Filter& filter) {
  // The uses are collected before the loop because rewriting a phi changes the uses of oldBlock.
  util::small_vector<SsaDef, 64> users;
  builder.getUses(oldBlock, users);

  for (SsaDef user : users) {
    if (builder.getOp(user).getOpCode() == OpCode::Phi && filter(user))
      rewritePhiBlockOperand(builder, user, oldBlock, newBlock);
  }
}

}

SsaDef findContainingBlock(const Builder& builder, SsaDef def) {
  for (SsaDef prev = builder.getPrevDef(def); prev; prev = builder.getPrevDef(prev)) {
    OpCode opCode = builder.getOp(prev).getOpCode();
    if (opCode == OpCode::Label)
      return prev;
    // Meeting either of these before a Label means def lies outside a block.
    if (opCode == OpCode::Function || isBlockTerminator(opCode))
      return SsaDef();
  }
  return SsaDef();
}

void rewritePhiBlockOperand(Builder& builder, SsaDef phi, SsaDef oldBlock, SsaDef newBlock) {
  const Op& op = builder.getOp(phi);

  Op rewritten(OpCode::Phi, op.getType());
  rewritten.setFlags(op.getFlags());

  for (uint32_t i = 0; i < op.getOperandCount(); i += 2u) {
    SsaDef block = op.getOperandDef(i);
    SsaDef value = op.getOperandDef(i + 1u);

    if (block != oldBlock)
      rewritten.addOperandPair(block, value);
    else if (newBlock)
      rewritten.addOperandPair(newBlock, value);
  }

  // More than one entry is left, so it stays a phi. A single entry { block, value } is replaced by
  // its value; an empty or self-referencing one becomes Undef.
  if (rewritten.getOperandCount() > 2u) {
    builder.rewriteOp(phi, std::move(rewritten));
    return;
  }

  SsaDef value = rewritten.getOperandDef(1);
  if (!value || value == phi)
    value = builder.add(Op(OpCode::Undef, rewritten.getType()));

  builder.rewriteDef(phi, value);
}

void rewritePhiPredecessor(Builder& builder, SsaDef oldBlock, SsaDef newBlock) {
  rewritePhis(builder, oldBlock, newBlock, [] (SsaDef) { return true; });
}

void rewritePhiPredecessorInBlock(Builder& builder, SsaDef block, SsaDef oldBlock, SsaDef newBlock) {
  rewritePhis(builder, oldBlock, newBlock, [&builder, block] (SsaDef phi) {
    return findContainingBlock(builder, phi) == block;
  });
}

}
