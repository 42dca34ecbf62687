#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "irkit/ir/builder.h"
#include "irkit/ir/ssa_def_table.h"

namespace irkit::ir {

// Snapshot of the labelled-block control flow of one Builder: block order,
// edges, dominance and post-dominance as bit matrices and the immediate
// (post-)dominator of every block. Built once; a pass that changes control
// flow builds a new one. The Builder must outlive the graph unchanged.
//
// Post-dominance is taken towards a virtual exit that every Return and
// Unreachable block leads to, and so does every block from which no such
// block can be reached (an endless loop): those have no post-dominator. In
// the same way a block that no entry block reaches has no dominator, so
// unreachable code never appears dominated by another function's blocks.
class DominanceGraph {
public:
  struct NodeInfo {
    SsaDef block;
    SsaDef terminator;
    SsaDef immediateDominator;
    SsaDef immediatePostDominator;
    uint32_t blockIndex = 0;
  };

  struct BlockInfo {
    SsaDef label;
    uint32_t predecessorFirst = 0;
    uint32_t predecessorCount = 0;
    uint32_t successorFirst = 0;
    uint32_t successorCount = 0;
  };

  explicit DominanceGraph(const Builder& builder);

  DominanceGraph(const DominanceGraph&) = delete;
  DominanceGraph& operator=(const DominanceGraph&) = delete;

  // Every block dominates and post-dominates itself.
  bool blockDominates(SsaDef a, SsaDef b) const;
  bool blockStrictlyDominates(SsaDef a, SsaDef b) const { return a != b && blockDominates(a, b); }
  bool blockPostDominates(SsaDef a, SsaDef b) const;
  bool blockStrictlyPostDominates(SsaDef a, SsaDef b) const { return a != b && blockPostDominates(a, b); }

  // Null when the block has none.
  SsaDef getImmediateDominator(SsaDef block) const { return m_nodes[block].immediateDominator; }
  SsaDef getImmediatePostDominator(SsaDef block) const { return m_nodes[block].immediatePostDominator; }

  // The null def and declarations dominate every def and are dominated by
  // nothing else; within one block an op dominates the ops after it.
  bool dominates(SsaDef a, SsaDef b) const;

  // The nearest block that dominates both, a block counting as dominating
  // itself; null when there is none (blocks of different functions).
  SsaDef getClosestCommonDominator(SsaDef a, SsaDef b) const;

  // Null for declarations and for defs created after construction.
  SsaDef getBlockForDef(SsaDef def) const { return m_nodes[def].block; }
  SsaDef getBlockTerminator(SsaDef block) const { return m_nodes[block].terminator; }

  // Lets a pass that moves an op into another block keep the snapshot
  // correct; the table grows when the def is newer than the graph.
  void setBlockForDef(SsaDef def, SsaDef block) { m_nodes[def].block = block; }

  // The selection step of the construction for one block: the nearest
  // strict (post-)dominator's label and number, or (null, -1).
  std::pair<SsaDef, int32_t> computeImmediateDominator(SsaDef block) const;
  std::pair<SsaDef, int32_t> computeImmediatePostDominator(SsaDef block) const;

private:
  const Builder& m_builder;

  SsaDefTable<NodeInfo> m_nodes;
  std::vector<BlockInfo> m_blocks;
  std::vector<uint32_t> m_edges;

  std::vector<SsaDef> m_entryBlocks;
  std::vector<SsaDef> m_exitBlocks;

  // Bit matrix of m_blockCount rows of m_rowWords words; bit c of row r is
  // set when block c (post-)dominates block r. The rows lie in chunks of
  // 1 << m_chunkRowBits rows of at most 16 KiB where a row fits: the
  // matrices grow with the square of the block count, and Wine's heap gives
  // the memory of larger freed blocks back to the system, so one vector
  // made every graph of a large program touch fresh pages at about 10 us
  // per KiB.
  using BitMatrix = std::vector<std::unique_ptr<uint64_t[]>>;
  static constexpr uint32_t ChunkWords = 2048;

  uint32_t m_blockCount = 0;
  uint32_t m_rowWords = 0;
  uint32_t m_chunkRowBits = 0;

  BitMatrix m_dominance;
  BitMatrix m_postDominance;

  // Per block the number of set columns of its row: its own
  // (post-)dominators, itself included.
  std::vector<uint32_t> m_dominatorCounts;
  std::vector<uint32_t> m_postDominatorCounts;

  void walkOps();
  void buildEdges();
  void computeDominance();
  void computePostDominance();
  void computeImmediateDominators();

  template<typename Visit>
  void forEachTarget(const Op& terminator, const Visit& visit) const;

  uint32_t getBlockIndex(SsaDef block) const { return m_nodes[block].blockIndex; }

  void countRows(const BitMatrix& matrix, std::vector<uint32_t>& counts) const;
  std::pair<SsaDef, int32_t> selectImmediate(const BitMatrix& matrix,
    const std::vector<uint32_t>& counts, uint32_t row, bool lowerFirst) const;
  int32_t findCountBelow(const BitMatrix& matrix, const std::vector<uint32_t>& counts,
    uint32_t row, uint32_t wanted) const;
  int32_t findCountAbove(const BitMatrix& matrix, const std::vector<uint32_t>& counts,
    uint32_t row, uint32_t wanted) const;

  uint64_t* getRow(const BitMatrix& matrix, uint32_t row) const {
    return matrix[row >> m_chunkRowBits].get() + size_t(row & ((1u << m_chunkRowBits) - 1u)) * m_rowWords;
  }
  void allocateMatrix(BitMatrix& matrix) const;
  static std::pair<uint32_t, uint64_t> getBitPosition(uint32_t column);
  bool testBit(const BitMatrix& matrix, uint32_t row, uint32_t column) const;
  void initRow(BitMatrix& matrix, uint32_t row) const;
  bool intersectRow(BitMatrix& matrix, uint32_t row, uint32_t other) const;
  static uint32_t findLowestSetBit(uint32_t wordIndex, uint64_t word);
};

}
