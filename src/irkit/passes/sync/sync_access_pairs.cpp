// The pairs of conflicting accesses that compute barrier insertion visits:
// every ordered pair, in the order of the access list. Once a covering
// barrier follows the first access within its block, only later accesses
// of the same block that come before that barrier can still get one, and
// those are found in the block's accesses sorted by position rather than by
// visiting every pair, which kept one long block quadratic in its accesses.

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "irkit/passes/sync/sync_pass.h"

namespace irkit::ir {

namespace {

struct BlockAccess {
  uint64_t position;
  uint32_t index;
  OpCode opCode;
};

// One block's accesses by position, with the next one of another opcode
// for each, and whether list order follows program order there.
struct BlockAccessList {
  std::vector<BlockAccess> accesses;
  std::vector<uint32_t> nextOtherOpCode;
  bool listOrdered = true;
};

}

void SyncPass::synchronizePairs(const util::small_vector<SsaDef, 256>& accesses, MemoryType mask) {
  indexProgramOrder(mask);

  std::unordered_map<SsaDef, BlockAccessList> blocks;
  std::vector<std::pair<BlockAccessList*, uint32_t>> entries(accesses.size());

  for (uint32_t i = 0; i < accesses.size(); i++) {
    BlockAccessList& list = blocks[findBlock(accesses[i])];
    list.accesses.push_back({ getPosition(accesses[i]), i, m_builder.getOp(accesses[i]).getOpCode() });
  }

  for (auto& [block, list] : blocks) {
    std::sort(list.accesses.begin(), list.accesses.end(),
      [] (const BlockAccess& x, const BlockAccess& y) { return x.position < y.position; });

    uint32_t count = uint32_t(list.accesses.size());
    list.nextOtherOpCode.resize(count);
    for (uint32_t k = count; k--; ) {
      bool last = k + 1u == count;
      list.nextOtherOpCode[k] = last ? count
        : list.accesses[k + 1u].opCode != list.accesses[k].opCode ? k + 1u : list.nextOtherOpCode[k + 1u];
      if (!last && list.accesses[k + 1u].index <= list.accesses[k].index)
        list.listOrdered = false;
      entries[list.accesses[k].index] = { &list, k };
    }
  }

  // The pairs (a, b) from b = firstB on that would still get a barrier:
  // accesses after a and before the next barrier, of another opcode, each
  // before every such access visited earlier, since a barrier placed before
  // one separates a from all that follow it.
  auto synchronizeUpToBarrier = [&] (uint32_t a, uint32_t firstB) {
    const auto& [list, entry] = entries[a];
    const BlockAccess& self = list->accesses[entry];
    uint64_t bound = getNextBarrier(self.position);

    std::vector<uint32_t> chosen;
    uint32_t earliest = ~0u;

    for (uint32_t k = entry + 1u; k < list->accesses.size() && list->accesses[k].position < bound; ) {
      const BlockAccess& other = list->accesses[k];
      if (other.opCode == self.opCode) {
        k = list->nextOtherOpCode[k];
        continue;
      }

      if (other.index >= firstB && other.index < earliest) {
        chosen.push_back(other.index);
        earliest = other.index;
        // Later ones come later in the list as well.
        if (list->listOrdered)
          break;
      }
      k++;
    }

    std::sort(chosen.begin(), chosen.end());
    for (uint32_t b : chosen)
      insertBarrierBefore(accesses[b]);
  };

  for (uint32_t a = 0; a < accesses.size(); a++) {
    bool separated = isSeparatedToBlockEnd(accesses[a]);

    for (uint32_t b = 0; b < accesses.size(); b++) {
      if (separated) {
        synchronizeUpToBarrier(a, b);
        break;
      }

      if (a == b)
        continue;

      uint32_t inserted = m_insertedBarrierCount;
      synchronizeAccesses(accesses[a], accesses[b], mask);
      if (inserted != m_insertedBarrierCount)
        separated = isSeparatedToBlockEnd(accesses[a]);
    }
  }
}

}
