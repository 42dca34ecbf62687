// Barriers between conflicting accesses of compute shaders. Invocations of
// a workgroup share LDS and read-write UAVs, so a write and a later read
// (or the other way round) need a barrier on every path between them. The
// pass places one where a path could lack it, as late as it can while still
// dominating the second access.

#include <string>
#include <unordered_set>

#include "irkit/passes/ssa_construction.h"
#include "irkit/passes/sync/sync_pass.h"
#include "irkit/util/logger.h"
#include "irkit/util/small_vector.h"

namespace irkit::ir {

namespace {

// Finds, for one LDS or read-write UAV declaration at a time, where two accesses could follow each
// other without a barrier, and fills those gaps. insertComputeBarriers builds the dominance and
// divergence data, then the accesses of a declaration go to synchronizePairs, which calls
// synchronizeAccesses for ordered pairs or inserts directly. Insertions go through
// insertBarrierBefore, which keeps the position index and the per-block mask cache in step, so
// later pairs see earlier barriers. Barriers add no blocks, so the block structure the graphs
// describe holds throughout.
bool isTerminator(OpCode opCode) {
  return opCode >= OpCode::Branch && opCode <= OpCode::Return;
}

template<typename Visit>
void forEachSuccessor(const Op& terminator, const Visit& visit) {
  switch (terminator.getOpCode()) {
    case OpCode::Branch:
      visit(terminator.getOperandDef(0));
      break;

    case OpCode::BranchConditional:
      visit(terminator.getOperandDef(1));
      if (terminator.getOperandCount() > 2u)
        visit(terminator.getOperandDef(2));
      break;

    case OpCode::Switch:
      // Blocks sit at the odd operands: with six operands this visits 1, 3 and 5 and passes over
      // 0, 2 and 4.
      for (uint32_t i = 1; i < terminator.getOperandCount(); i += 2)
        visit(terminator.getOperandDef(i));
      break;

    default:
      break;
  }
}

}

bool SyncPass::insertComputeBarriersIfCompute() {
  if (m_stage != ShaderStage::Compute)
    return false;

  return insertComputeBarriers();
}

bool SyncPass::insertComputeBarriers() {
  SsaConstruction::runLoopExitPhiPass(m_builder);

  // The divergence data was built from the dominance graph, so it is dropped before that graph is
  // replaced.
  m_divergence.reset();
  m_dominance = std::make_unique<DominanceGraph>(m_builder);
  m_divergence = std::make_unique<DivergenceAnalysis>(m_builder, *m_dominance);
  m_blockBarrierMasks.clear();

  for (SsaDef def = m_builder.getFirstDef(); def && def != m_builder.getCodeStart(); def = m_builder.getNextDef(def)) {
    const Op& op = m_builder.getOp(def);

    if (op.getOpCode() == OpCode::DclLds && m_options.insertLdsBarriers)
      synchronizeLdsAccesses(def);
    else if (op.getOpCode() == OpCode::DclUav && m_options.insertUavBarriers) {
      // A declaration without a sixth operand counts as read-write.
      bool readWrite = op.getOperandCount() <= 5u
        || !hasAnyFlag(op.getOperand(5).as<UavFlag>(), UavFlag::ReadOnly | UavFlag::WriteOnly);
      if (readWrite)
        synchronizeUavAccesses(def);
    }
  }

  if (m_insertedBarrierCount && util::Logger::getThreadMinimumLevel() == util::LogLevel::Debug) {
    std::string message = "Inserted " + std::to_string(m_insertedBarrierCount) + " barriers.";
    util::Logger::log(util::LogLevel::Debug, message.c_str());
  }

  // The result speaks for the phi step alone: a run that inserted barriers can still return false.
  return SsaConstruction::runTrivialPhiPass(m_builder);
}

void SyncPass::synchronizeLdsAccesses(SsaDef declaration) {
  util::small_vector<SsaDef, 256> accesses;

  for (SsaDef use : m_builder.getUses(declaration)) {
    if (!m_builder.getOp(use).isDeclarative())
      accesses.push_back(use);
  }

  synchronizePairs(accesses, MemoryType::Lds);
}

void SyncPass::synchronizeUavAccesses(SsaDef declaration) {
  util::small_vector<SsaDef, 256> accesses;

  // All loads of the declaration feed one list, so an access through one descriptor load is also
  // paired with those through another.
  for (SsaDef load : m_builder.getUses(declaration)) {
    if (m_builder.getOp(load).getOpCode() != OpCode::DescriptorLoad)
      continue;

    for (SsaDef use : m_builder.getUses(load)) {
      if (!m_builder.getOp(use).isDeclarative())
        accesses.push_back(use);
    }
  }

  synchronizePairs(accesses, MemoryType::Uav);
}

void SyncPass::synchronizeAccesses(SsaDef a, SsaDef b, MemoryType mask) {
  // Equal opcodes count as no conflict, so a load is not ordered against a load, nor a store
  // against a store.
  if (m_builder.getOp(a).getOpCode() == m_builder.getOp(b).getOpCode())
    return;

  SsaDef blockA = findBlock(a);
  SsaDef blockB = findBlock(b);

  // The covering barriers are those of mask, which indexProgramOrder took.
  uint64_t positionA = getPosition(a);
  uint64_t positionB = getPosition(b);

  // With a at position 3 << 20 and b at 7 << 20, a covering barrier at 5 << 20 is enough. If the
  // next one lies past b, or there is none, one goes right before b.
  if (blockA == blockB && positionB > positionA) {
    if (getNextBarrier(positionA) > positionB)
      insertBarrierBefore(b);
    return;
  }

  // From here on the path leaves the end of a's block and enters b's from the top, so a covering
  // barrier after a, or before b in its block, cuts it. This includes b standing before a in the
  // same block.
  if (isSeparatedToBlockEnd(a) || getPreviousBarrier(positionB) > getPosition(blockB))
    return;

  SsaDef candidate = findBarrierCandidate(blockA, blockB, mask);

  if (!candidate)
    return;

  // The blocks on the dominator chain above blockB, up to the candidate, lie on every path from
  // there to b, so a barrier in one of them is enough. blockA is left out because its mask does
  // not tell whether a barrier comes before or after a.
  if (candidate != blockB) {
    for (SsaDef block = m_dominance->getImmediateDominator(blockB); block;
         block = m_dominance->getImmediateDominator(block)) {
      if (block != blockA && hasAnyFlag(getBlockBarrierMask(block), mask))
        return;

      if (block == candidate)
        break;
    }
  }

  // Moves the barrier later while it still dominates b. With a before an if and b in the merge
  // block, the candidate starts as blockA and becomes the merge block, which post-dominates it.
  for (SsaDef next = m_dominance->getImmediatePostDominator(candidate);
       next && m_dominance->blockDominates(next, blockB);
       next = m_dominance->getImmediatePostDominator(candidate))
    candidate = next;

  // At the top of blockA the barrier would come before a, so it goes to the end of the block
  // instead.
  if (candidate == blockA) {
    insertBarrierBefore(m_dominance->getBlockTerminator(blockA));
    return;
  }

  SsaDef def = m_builder.getNextDef(candidate);

  // Phis must stay together at the start of a block, so the barrier goes after them.
  while (m_builder.getOp(def).getOpCode() == OpCode::Phi)
    def = m_builder.getNextDef(def);

  insertBarrierBefore(def);
}

// Returns null when the walk from blockA reaches no dominator of blockB except through blocks that
// already have a barrier. With a in one arm of an if and b after the join, the arm does not
// dominate blockB, so the walk goes on to the join block and returns that.
SsaDef SyncPass::findBarrierCandidate(SsaDef blockA, SsaDef blockB, MemoryType mask) {
  if (m_dominance->blockDominates(blockA, blockB))
    return blockA;

  util::small_vector<SsaDef, 4096> blocks;
  std::unordered_set<SsaDef> listed;

  auto append = [&](SsaDef block) {
    // Listing a block only once ends the walk even where loops lead back.
    if (listed.insert(block).second)
      blocks.push_back(block);
  };

  forEachSuccessor(m_builder.getOp(m_dominance->getBlockTerminator(blockA)), append);

  SsaDef candidate;

  for (uint32_t i = 0; i < blocks.size(); i++) {
    SsaDef block = blocks[i];

    if (block != blockA && hasAnyFlag(getBlockBarrierMask(block), mask))
      continue;

    if (m_dominance->blockDominates(block, blockB)) {
      // The dominators of a block form a chain, so taking the dominated one each time leaves the
      // candidate nearest to b.
      if (!candidate || m_dominance->blockDominates(candidate, block))
        candidate = block;

      if (block == blockB)
        break;
    } else {
      forEachSuccessor(m_builder.getOp(m_dominance->getBlockTerminator(block)), append);
    }
  }

  return candidate;
}

SsaDef SyncPass::findBlock(SsaDef def) const {
  if (SsaDef block = m_dominance->getBlockForDef(def))
    return block;

  // Ops added after the graph was built have no record.
  while (def && m_builder.getOp(def).getOpCode() != OpCode::Label)
    def = m_builder.getPrevDef(def);

  return def;
}

void SyncPass::insertBarrierBefore(SsaDef def) {
  SsaDef block = findBlock(def);

  Scope execScope = Scope::Thread;

  // A Workgroup execution barrier needs all invocations of the workgroup to arrive, so it is used
  // only where the block is uniform at least that far.
  if (m_stage == ShaderStage::Compute)
    execScope = m_divergence->getUniformScope(block) >= Scope::Workgroup ? Scope::Workgroup : Scope::Subgroup;

  MemoryType types = MemoryType(0);

  // The barrier covers each enabled kind of memory, not just that of the pair at hand. With both
  // options set, one placed for LDS also counts when a UAV is synchronised later.
  if (m_options.insertLdsBarriers)
    types |= MemoryType::Lds;
  if (m_options.insertUavBarriers)
    types |= MemoryType::Uav;

  Scope memoryScope = Scope::Workgroup;

  if (hasAnyFlag(types, MemoryType::Uav))
    memoryScope = getUavBarrierScopeForStage();

  SsaDef barrier = m_builder.addBefore(def, Op::Barrier(execScope, memoryScope, types));
  recordInsertedBarrier(barrier, def);
  recordBlockBarrier(block, types);
}

MemoryType SyncPass::getBlockBarrierMask(SsaDef block) {
  auto entry = m_blockBarrierMasks.find(block);

  if (entry != m_blockBarrierMasks.end())
    return entry->second;

  // Joins the types of the block's barriers wherever they stand in it; questions of order go to
  // the positions instead.
  MemoryType mask = MemoryType(0);

  for (SsaDef def = m_builder.getNextDef(block); def; def = m_builder.getNextDef(def)) {
    const Op& op = m_builder.getOp(def);

    if (isTerminator(op.getOpCode()))
      break;

    if (op.getOpCode() == OpCode::Barrier && op.getOperandCount() >= 3u)
      mask |= op.getOperand(2).as<MemoryType>();
  }

  m_blockBarrierMasks.emplace(block, mask);
  return mask;
}

// The OR is for a mask cached before the insertion. synchronizePairs compares the count around a
// call to learn whether a barrier went in.
void SyncPass::recordBlockBarrier(SsaDef block, MemoryType mask) {
  // The barrier is already in the block, so a first computation counts it.
  m_blockBarrierMasks[block] = getBlockBarrierMask(block) | mask;
  m_insertedBarrierCount++;
}

}
