// Loop-exit phis. After SSA construction a value made inside a structured
// loop may be used after it; every such use goes through one phi at the
// start of the loop's merge block, so the value leaves the loop only there.
// The structured layout puts a loop's blocks before its merge block and
// every later use after it, so each phi goes in at a place the walk has
// already passed and the walk never meets the phis it adds.

#include "irkit/passes/ssa_construction.h"

#include "irkit/ir/phi_utils.h"

namespace irkit::ir {

namespace {

struct ExitLoopEntry {
  SsaDef header;
  SsaDef merge;
};

}

void SsaConstruction::runLoopExitPhiPass(Builder& builder) {
  SsaConstruction pass(builder);
  pass.insertLoopExitPhis();
}

void SsaConstruction::insertLoopExitPhis() {
  SsaDefTable<SsaExitPhiState> states(m_builder.getMaxDef());
  util::small_vector<ExitLoopEntry, 64> loops;
  m_currentBlock = SsaDef();

  auto inLoopStack = [&loops] (SsaDef header) {
    for (const ExitLoopEntry& loop : loops) {
      if (loop.header == header)
        return true;
    }
    return false;
  };

  for (SsaDef def = m_builder.getCodeStart(); def; def = m_builder.getNextDef(def)) {
    const Op& op = m_builder.getOp(def);

    if (op.getOpCode() == OpCode::Label) {
      if (!loops.empty() && loops.back().merge == def)
        loops.pop_back();

      uint32_t literal = op.getFirstLiteralOperandIndex();
      if (Construct(uint32_t(op.getOperand(literal).getValue())) == Construct::StructuredLoop)
        loops.push_back({ .header = def, .merge = op.getOperandDef(0) });

      m_currentBlock = def;
      continue;
    }

    // Terminators keep their operands: a branch condition or returned
    // value made in the loop and used after it keeps its def.
    if (isBlockTerminator(op.getOpCode())) {
      m_currentBlock = SsaDef();
      continue;
    }

    if (!m_currentBlock)
      continue;

    if (!loops.empty() && (!op.getType().isVoidType() || op.getType().isArrayType())) {
      SsaExitPhiState& state = states[def];
      state.header = loops.back().header;
      state.merge = loops.back().merge;
    }

    Op rewritten = op;
    bool changed = false;

    for (uint32_t i = 0; i < op.getFirstLiteralOperandIndex(); i++) {
      SsaDef value = op.getOperandDef(i);
      if (!states.contains(value))
        continue;

      SsaExitPhiState& state = states[value];
      SsaDef replacement;

      if (state.phi)
        replacement = state.phi;
      else if (!state.header)
        continue;
      else if (op.getOpCode() == OpCode::Phi && state.merge == m_currentBlock)
        continue;
      else if (inLoopStack(state.header))
        continue;
      else
        replacement = state.phi = insertExitPhi(value, state.merge);

      rewritten.setOperand(i, replacement);
      changed = true;
    }

    if (changed)
      m_builder.rewriteOp(def, std::move(rewritten));
  }
}

SsaDef SsaConstruction::insertExitPhi(SsaDef value, SsaDef merge) {
  Op phi(OpCode::Phi, m_builder.getOp(value).getType());

  for (SsaDef use : m_builder.getUses(merge)) {
    if (isBranch(m_builder.getOp(use).getOpCode()))
      phi.addOperandPair(findContainingBlock(m_builder, use), value);
  }
  return m_builder.addAfter(merge, std::move(phi));
}

}
