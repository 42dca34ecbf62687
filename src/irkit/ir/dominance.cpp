/*
 * Turns the labels and terminators of a Builder into a block graph and answers dominance and
 * post-dominance queries on it. Blocks are numbered in program order, and each relation is a bit
 * matrix in which bit c of row r means that block c (post-)dominates block r. Rows start full and
 * are intersected along the edges until nothing changes; the number of set bits per row then leads
 * to the immediate (post-)dominators. The constructor does all of this, and the queries only read
 * the result.
 */
#include "irkit/ir/dominance.h"

#include <algorithm>
#include <bit>

namespace irkit::ir {

DominanceGraph::DominanceGraph(const Builder& builder)
: m_builder(builder) {
  // The order matters: edges need the block numbers and terminators, and computeDominance sets the
  // block count and row layout that the steps after it rely on.
  walkOps();
  buildEdges();
  computeDominance();
  computePostDominance();
  computeImmediateDominators();
}

void DominanceGraph::walkOps() {
  SsaDef current;

  for (SsaDef def = m_builder.getFirstDef(); def; def = m_builder.getNextDef(def)) {
    const Op& op = m_builder.getOp(def);
    NodeInfo& node = m_nodes[def];

    switch (op.getOpCode()) {
      case OpCode::Label: {
        current = def;

        bool isTarget = false;
        // Only branches make a label a target. A label that other labels merely name as merge or
        // continue block becomes an entry, and so a root of the dominance computation.
        for (SsaDef use : m_builder.getUses(def))
          isTarget = isTarget || isBranch(m_builder.getOp(use).getOpCode());
        if (!isTarget)
          m_entryBlocks.push_back(def);

        node.block = def;
        node.blockIndex = uint32_t(m_blocks.size());
        m_blocks.push_back(BlockInfo { .label = def });
        break;
      }

      // A terminator outside any block belongs to no block; recording it
      // under the null def would make block 0 look like an exit.
      case OpCode::Unreachable:
      case OpCode::Return:
        if (current)
          m_exitBlocks.push_back(current);
        [[fallthrough]];

      case OpCode::Branch:
      case OpCode::BranchConditional:
      case OpCode::Switch:
        node.block = current;
        if (current)
          m_nodes[current].terminator = def;
        break;

      default:
        node.block = current;
        break;
    }
  }
}

// Targets that are not labels of this graph (a missing operand, any other
// op) add no edge, so ill-formed branches never fake an edge into block 0.
template<typename Visit>
void DominanceGraph::forEachTarget(const Op& terminator, const Visit& visit) const {
  auto visitLabel = [&] (SsaDef target) {
    if (target && m_nodes[target].block == target)
      visit(getBlockIndex(target));
  };

  switch (terminator.getOpCode()) {
    case OpCode::Branch:
      visitLabel(terminator.getOperandDef(0));
      break;

    case OpCode::BranchConditional:
      visitLabel(terminator.getOperandDef(1));
      visitLabel(terminator.getOperandDef(2));
      break;

    case OpCode::Switch:
      // Operand 0 is no target; the labels sit at the odd positions, so with six operands 1, 3 and
      // 5 are visited and the operands between them skipped.
      for (uint32_t i = 1; i < terminator.getOperandCount(); i += 2u)
        visitLabel(terminator.getOperandDef(i));
      break;

    default:
      break;
  }
}

void DominanceGraph::buildEdges() {
  for (BlockInfo& block : m_blocks) {
    const Op& terminator = m_builder.getOp(m_nodes[block.label].terminator);
    forEachTarget(terminator, [&] (uint32_t target) {
      block.successorCount++;
      m_blocks[target].predecessorCount++;
    });
  }

  // One array holds both directions, each block's predecessors followed by its successors. In a
  // graph of just block 0 branching to block 1, block 0 has its successor at index 0 and block 1
  // its predecessor at index 1.
  uint32_t sum = 0;
  for (BlockInfo& block : m_blocks) {
    block.predecessorFirst = sum;
    block.successorFirst = sum + block.predecessorCount;
    sum += block.predecessorCount + block.successorCount;
  }
  m_edges.resize(sum);

  // Filled counts are rebuilt while the edges are written.
  std::vector<uint32_t> predecessorsWritten(m_blocks.size());
  std::vector<uint32_t> successorsWritten(m_blocks.size());

  for (uint32_t source = 0; source < m_blocks.size(); source++) {
    const Op& terminator = m_builder.getOp(m_nodes[m_blocks[source].label].terminator);
    forEachTarget(terminator, [&] (uint32_t target) {
      m_edges[m_blocks[source].successorFirst + successorsWritten[source]++] = target;
      m_edges[m_blocks[target].predecessorFirst + predecessorsWritten[target]++] = source;
    });
  }
}

void DominanceGraph::computeDominance() {
  m_blockCount = uint32_t(m_blocks.size());
  m_rowWords = m_blockCount ? ((m_blockCount - 1u) / 64u) + 1u : 0u;
  // Takes the largest power of two of rows that fits in a chunk: if five would fit, the shift is 2
  // and a chunk holds four. Wider rows get one chunk each.
  m_chunkRowBits = m_rowWords && m_rowWords <= ChunkWords
    ? uint32_t(std::bit_width(ChunkWords / m_rowWords)) - 1u : 0u;
  allocateMatrix(m_dominance);

  // Blocks reached from no entry block are roots of their own.
  std::vector<bool> reached(m_blockCount);
  std::vector<uint32_t> pending;
  for (SsaDef entry : m_entryBlocks) {
    initRow(m_dominance, getBlockIndex(entry));
    reached[getBlockIndex(entry)] = true;
    pending.push_back(getBlockIndex(entry));
  }

  while (!pending.empty()) {
    const BlockInfo& block = m_blocks[pending.back()];
    pending.pop_back();
    for (uint32_t i = 0; i < block.successorCount; i++) {
      uint32_t successor = m_edges[block.successorFirst + i];
      if (!reached[successor]) {
        reached[successor] = true;
        pending.push_back(successor);
      }
    }
  }

  for (uint32_t i = 0; i < m_blockCount; i++) {
    // A loop that no entry leads to would otherwise keep its full rows, since its blocks could
    // intersect only with each other, and would appear dominated by every block.
    if (!reached[i])
      initRow(m_dominance, i);
  }

  bool changed = true;
  // Intersections only clear bits and never a block's own, so the loop must end. For a diamond 0
  // to 1 and 2, both to 3, row 0 is {0}, rows 1 and 2 become {0, 1} and {0, 2}, and row 3 their
  // intersection plus itself, {0, 3}. Back edges may take further passes.
  while (changed) {
    changed = false;
    for (uint32_t i = 0; i < m_blockCount; i++) {
      const BlockInfo& block = m_blocks[i];
      for (uint32_t p = 0; p < block.predecessorCount; p++)
        changed |= intersectRow(m_dominance, i, m_edges[block.predecessorFirst + p]);
    }
  }
}

void DominanceGraph::computePostDominance() {
  allocateMatrix(m_postDominance);

  // Blocks that reach no exit lead to the virtual exit directly.
  std::vector<bool> reachesExit(m_blockCount);
  std::vector<uint32_t> pending;
  for (SsaDef exit : m_exitBlocks) {
    initRow(m_postDominance, getBlockIndex(exit));
    reachesExit[getBlockIndex(exit)] = true;
    pending.push_back(getBlockIndex(exit));
  }

  while (!pending.empty()) {
    const BlockInfo& block = m_blocks[pending.back()];
    pending.pop_back();
    for (uint32_t i = 0; i < block.predecessorCount; i++) {
      uint32_t predecessor = m_edges[block.predecessorFirst + i];
      if (!reachesExit[predecessor]) {
        reachesExit[predecessor] = true;
        pending.push_back(predecessor);
      }
    }
  }

  for (uint32_t i = 0; i < m_blockCount; i++) {
    // Covers endless loops. If block 0 branches to such a loop in block 1 or to a return in block
    // 2, row 0 shrinks to {0}: block 2 does not post-dominate it, as control may never get there.
    if (!reachesExit[i])
      initRow(m_postDominance, i);
  }

  bool changed = true;
  while (changed) {
    changed = false;
    // Runs backwards because successors tend to come later in program order, so their rows are
    // already narrowed when a block reads them.
    for (uint32_t i = m_blockCount; i-- > 0; ) {
      const BlockInfo& block = m_blocks[i];
      for (uint32_t s = 0; s < block.successorCount; s++)
        changed |= intersectRow(m_postDominance, i, m_edges[block.successorFirst + s]);
    }
  }
}

void DominanceGraph::computeImmediateDominators() {
  countRows(m_dominance, m_dominatorCounts);
  countRows(m_postDominance, m_postDominatorCounts);

  for (uint32_t i = 0; i < m_blockCount; i++) {
    NodeInfo& node = m_nodes[m_blocks[i].label];
    node.immediateDominator = computeImmediateDominator(m_blocks[i].label).first;
    node.immediatePostDominator = computeImmediatePostDominator(m_blocks[i].label).first;
  }
}

bool DominanceGraph::blockDominates(SsaDef a, SsaDef b) const {
  return a == b || testBit(m_dominance, getBlockIndex(b), getBlockIndex(a));
}

bool DominanceGraph::blockPostDominates(SsaDef a, SsaDef b) const {
  return a == b || testBit(m_postDominance, getBlockIndex(b), getBlockIndex(a));
}

bool DominanceGraph::dominates(SsaDef a, SsaDef b) const {
  // The order of the two tests decides for two declarative ops: the first counts as dominating the
  // second, wherever they stand in the program.
  if (!a || m_builder.getOp(a).isDeclarative())
    return true;

  if (!b || m_builder.getOp(b).isDeclarative())
    return false;

  SsaDef blockA = getBlockForDef(a);
  SsaDef blockB = getBlockForDef(b);

  if (blockA != blockB)
    return blockDominates(blockA, blockB);

  // Within a block the label comes first and an op precedes its users.
  for (SsaDef def = b; def; def = m_builder.getPrevDef(def)) {
    // Tested before the label check so that a label dominates the ops of its own block.
    if (def == a)
      return true;
    if (def == blockB)
      return false;
  }
  return false;
}

SsaDef DominanceGraph::getClosestCommonDominator(SsaDef a, SsaDef b) const {
  if (a == b)
    return a;

  // The two dominator chains are climbed in turn; the first block that one
  // of them reaches after the other already holds it is the answer.
  util::small_vector<SsaDef, 256> chain;
  chain.push_back(a);
  chain.push_back(b);

  for (uint32_t i = 0; i < chain.size(); i++) {
    SsaDef dominator = getImmediateDominator(chain[i]);
    // A root ends its own chain while the other goes on climbing; if both run out, the result is
    // null. For the arms 1 and 2 of a diamond headed by 0, block 1 adds 0 and block 2 then finds
    // it.
    if (!dominator)
      continue;

    for (SsaDef seen : chain) {
      if (seen == dominator)
        return dominator;
    }
    chain.push_back(dominator);
  }
  return SsaDef();
}

// Dominators sit before a block in structured code and post-dominators
// after it, so each search starts beside the block on that side.
std::pair<SsaDef, int32_t> DominanceGraph::computeImmediateDominator(SsaDef block) const {
  return selectImmediate(m_dominance, m_dominatorCounts, getBlockIndex(block), true);
}

std::pair<SsaDef, int32_t> DominanceGraph::computeImmediatePostDominator(SsaDef block) const {
  return selectImmediate(m_postDominance, m_postDominatorCounts, getBlockIndex(block), false);
}

void DominanceGraph::countRows(const BitMatrix& matrix, std::vector<uint32_t>& counts) const {
  counts.assign(m_blockCount, 0u);
  if (!m_blockCount)
    return;

  // Bits past the last block are no blocks.
  uint32_t lastBits = m_blockCount % 64u;
  // With 70 blocks the last word has 6 valid bits. With 64 the remainder is 0 although the whole
  // word counts, so that case needs the full mask.
  uint64_t lastMask = lastBits ? (uint64_t(1) << lastBits) - 1u : ~uint64_t(0);

  for (uint32_t row = 0; row < m_blockCount; row++) {
    const uint64_t* words = getRow(matrix, row);
    uint32_t count = 0;
    for (uint32_t w = 0; w + 1u < m_rowWords; w++)
      count += uint32_t(std::popcount(words[w]));
    counts[row] = count + uint32_t(std::popcount(words[m_rowWords - 1u] & lastMask));
  }
}

// The (post-)dominators of a block form a chain, each (post-)dominated by
// all before it, so the nearest one is the one that has exactly one
// (post-)dominator fewer than the block. Finding it by its count instead of
// comparing every candidate with the choice so far keeps long chains, as a
// row of ifs makes, from costing the square of their length.
std::pair<SsaDef, int32_t> DominanceGraph::selectImmediate(const BitMatrix& matrix,
    const std::vector<uint32_t>& counts, uint32_t row, bool lowerFirst) const {
  if (row >= m_blockCount || counts[row] < 2u)
    return { SsaDef(), -1 };

  uint32_t wanted = counts[row] - 1u;
  int32_t result = lowerFirst ? findCountBelow(matrix, counts, row, wanted) : findCountAbove(matrix, counts, row, wanted);
  // Block order is only a hint: a dominator placed after its block, or a post-dominator placed
  // before it, is found by searching the other side.
  if (result < 0)
    result = lowerFirst ? findCountAbove(matrix, counts, row, wanted) : findCountBelow(matrix, counts, row, wanted);

  if (result < 0)
    return { SsaDef(), -1 };
  return { m_blocks.at(uint32_t(result)).label, result };
}

// The set column nearest below the row whose count is the wanted one.
int32_t DominanceGraph::findCountBelow(const BitMatrix& matrix, const std::vector<uint32_t>& counts,
    uint32_t row, uint32_t wanted) const {
  const uint64_t* words = getRow(matrix, row);
  auto [ownWord, ownMask] = getBitPosition(row);

  for (uint32_t w = ownWord + 1u; w-- > 0; ) {
    uint64_t word = words[w];
    // Keeps the columns below the row: for row 66 the own mask is 4, and 4 - 1 = 3 keeps columns
    // 64 and 65.
    if (w == ownWord)
      word &= ownMask - 1u;

    while (word) {
      // Takes the highest bit first, so that the column nearest to the row is tried first.
      uint32_t bit = 63u - uint32_t(std::countl_zero(word));
      uint32_t column = 64u * w + bit;
      if (counts[column] == wanted)
        return int32_t(column);
      word &= ~(uint64_t(1) << bit);
    }
  }
  return -1;
}

// The same above the row, up to the last block.
int32_t DominanceGraph::findCountAbove(const BitMatrix& matrix, const std::vector<uint32_t>& counts,
    uint32_t row, uint32_t wanted) const {
  const uint64_t* words = getRow(matrix, row);
  auto [ownWord, ownMask] = getBitPosition(row);

  for (uint32_t w = ownWord; w < m_rowWords; w++) {
    uint64_t word = words[w];
    if (w == ownWord)
      word &= ~(ownMask | (ownMask - 1u));

    while (word) {
      uint32_t column = findLowestSetBit(w, word);
      word &= word - 1u;
      // Columns only rise from here on, so the first one past the last block ends the search
      // before it could index past the counts.
      if (column >= m_blockCount)
        return -1;
      if (counts[column] == wanted)
        return int32_t(column);
    }
  }
  return -1;
}

std::pair<uint32_t, uint64_t> DominanceGraph::getBitPosition(uint32_t column) {
  return { column / 64u, uint64_t(1) << (column % 64u) };
}

bool DominanceGraph::testBit(const BitMatrix& matrix, uint32_t row, uint32_t column) const {
  if (row >= m_blockCount || column >= m_blockCount)
    return false;

  auto [word, mask] = getBitPosition(column);
  return (getRow(matrix, row)[word] & mask) != 0;
}

void DominanceGraph::initRow(BitMatrix& matrix, uint32_t row) const {
  uint64_t* words = getRow(matrix, row);
  std::fill_n(words, m_rowWords, uint64_t(0));

  auto [word, mask] = getBitPosition(row);
  words[word] |= mask;
}

bool DominanceGraph::intersectRow(BitMatrix& matrix, uint32_t row, uint32_t other) const {
  uint64_t* words = getRow(matrix, row);
  const uint64_t* otherWords = getRow(matrix, other);
  auto [ownWord, ownMask] = getBitPosition(row);

  bool changed = false;
  for (uint32_t w = 0; w < m_rowWords; w++) {
    uint64_t value = words[w] & otherWords[w];
    // The other row need not contain this block, so the plain intersection could drop the block
    // from its own set.
    if (w == ownWord)
      value |= ownMask;

    changed |= value != words[w];
    words[w] = value;
  }
  return changed;
}

// Appends its chunks, so the matrix must come in empty. The last chunk holds only the rows left:
// 10 blocks at four rows per chunk give 4, 4 and 2.
void DominanceGraph::allocateMatrix(BitMatrix& matrix) const {
  uint32_t rowsPerChunk = 1u << m_chunkRowBits;
  for (uint32_t first = 0; first < m_blockCount; first += rowsPerChunk) {
    size_t words = size_t(std::min(rowsPerChunk, m_blockCount - first)) * m_rowWords;
    auto chunk = std::make_unique_for_overwrite<uint64_t[]>(words);
    // All ones is the starting assumption that every block (post-)dominates every other, from
    // which the intersections remove what does not hold. The storage comes uninitialised, so
    // nothing may read it before this fill.
    std::fill_n(chunk.get(), words, ~uint64_t(0));
    matrix.push_back(std::move(chunk));
  }
}

// The word must be nonzero: for 0 the count is 64, which would name the first column of the next
// word.
uint32_t DominanceGraph::findLowestSetBit(uint32_t wordIndex, uint64_t word) {
  return 64u * wordIndex + uint32_t(std::countr_zero(word));
}

}
