/*
 * Removes shader outputs that no key of a given map covers, or turns them into scratch memory when
 * the shader reads them back. The walk over the declarations hands such an output to demoteOutput,
 * which edits the program and returns the op to go on with, so the walk does not step from a
 * removed op. Leftover code is cleaned up once at the end.
 */
#include "irkit/passes/io/io_pass.h"
#include "irkit/passes/remove_unused_pass.h"

namespace irkit::ir {

namespace {

bool keyMatches(IoKey mapped, IoKey key) {
  // One shared component is enough: a mapped mask of 0b0011 keeps an output with mask 0b0110 at
  // the same location, but not one with 0b1100.
  return mapped.location == key.location && (mapped.mask & key.mask) != 0;
}

}

bool IoPass::demoteUnmappedOutputs(const IoMap& keep) {
  bool demoted = false;
  SsaDef def = m_builder.getFirstDef();
  while (def && def != m_builder.getCodeStart()) {
    const Op& op = m_builder.getOp(def);
    if (op.getOpCode() != OpCode::DclOutput) {
      def = m_builder.getNextDef(def);
      continue;
    }
    IoKey key = computeIoKey(m_stage, op);
    bool kept = false;
    for (IoKey mapped : keep.keys)
      kept = kept || keyMatches(mapped, key);
    if (kept) {
      def = m_builder.getNextDef(def);
      continue;
    }
    def = demoteOutput(m_builder, def);
    demoted = true;
  }
  if (demoted)
    RemoveUnusedPass::runPass(m_builder);
  return demoted;
}

SsaDef IoPass::demoteOutput(Builder& builder, SsaDef declaration) {
  util::small_vector<SsaDef, 256> users;
  builder.getUses(declaration, users);
  bool loaded = false;
  for (SsaDef user : users)
    loaded = loaded || builder.getOp(user).getOpCode() == OpCode::OutputLoad;

  if (!loaded) {
    // Users go before the declaration, so that no op is left naming a removed def.
    for (SsaDef user : users)
      builder.remove(user);
    return builder.remove(declaration);
  }

  const Op& output = builder.getOp(declaration);
  // Scratch takes over the output's type, so the index operands of the loads and stores below
  // carry over unchanged.
  Op scratch(OpCode::DclScratch, output.getType());
  scratch.addOperand(output.getOperandDef(0));
  builder.rewriteOp(declaration, std::move(scratch));

  for (SsaDef user : users) {
    const Op& op = builder.getOp(user);
    if (op.getOpCode() == OpCode::OutputLoad) {
      Op load(OpCode::ScratchLoad, op.getType());
      load.addOperand(declaration).addOperand(op.getOperandDef(1));
      builder.rewriteOp(user, std::move(load));
    } else if (op.getOpCode() == OpCode::OutputStore) {
      Op store(OpCode::ScratchStore, Type());
      store.addOperand(declaration).addOperand(op.getOperandDef(1)).addOperand(op.getOperandDef(2));
      builder.rewriteOp(user, std::move(store));
    } else if (op.getOpCode() == OpCode::Semantic) {
      builder.remove(user);
    }
  }
  return builder.getNextDef(declaration);
}

}
