// Program order for compute barrier insertion. Every pair of conflicting
// accesses asks whether a covering barrier lies between them or between
// one of them and its block's end; walking the block for each pair made one
// long block cubic in its accesses. Positions answer those in log time.

#include "irkit/passes/sync/sync_pass.h"

namespace irkit::ir {

namespace {

// Room for this many barriers before one op, each placed before the last.
constexpr uint32_t PositionSpacingBits = 20;

}

void SyncPass::indexProgramOrder(MemoryType mask) {
  m_syncMask = mask;
  m_positions = SsaDefTable<uint64_t>(m_builder.getMaxDef());
  m_coveringBarriers.clear();

  uint64_t index = 0;
  for (SsaDef def = m_builder.getCodeStart(); def; def = m_builder.getNextDef(def)) {
    uint64_t position = ++index << PositionSpacingBits;
    m_positions[def] = position;

    if (m_builder.getOp(def).getOpCode() == OpCode::Barrier && barrierCoversMemory(m_builder.getOp(def), mask))
      m_coveringBarriers.insert(position);
  }
}

uint64_t SyncPass::getNextBarrier(uint64_t position) const {
  auto next = m_coveringBarriers.upper_bound(position);
  return next == m_coveringBarriers.end() ? ~uint64_t(0) : *next;
}

uint64_t SyncPass::getPreviousBarrier(uint64_t position) const {
  auto next = m_coveringBarriers.lower_bound(position);
  return next == m_coveringBarriers.begin() ? 0u : *std::prev(next);
}

void SyncPass::recordInsertedBarrier(SsaDef barrier, SsaDef before) {
  uint64_t position = getPosition(before) - 1u;
  m_positions[barrier] = position;

  if (barrierCoversMemory(m_builder.getOp(barrier), m_syncMask))
    m_coveringBarriers.insert(position);
}

// A covering barrier follows the access within its block.
bool SyncPass::isSeparatedToBlockEnd(SsaDef access) {
  SsaDef terminator = m_dominance->getBlockTerminator(findBlock(access));
  return getNextBarrier(getPosition(access)) < getPosition(terminator);
}

}
