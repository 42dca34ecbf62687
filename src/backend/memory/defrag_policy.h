#pragma once

#include <cstdint>
#include <functional>

#include <vulkan/vulkan.h>

#include "backend/memory/page_allocator.h"
#include "util/config.h"

namespace vexa {

// The choices of defragmentation that need no Vulkan memory: whether it
// runs at all, which chunk of a pool to empty, and what budget relocation
// does with one resource. The allocator applies them to its pools.

// vexa.enableMemoryDefrag; Auto leaves it off on Intel's Mesa driver for
// devices whose subgroups can be as small as 8 lanes.
bool defragmentationWanted(Tristate option, VkDriverId driver, uint32_t minSubgroupSize);

// What the evacuation pick reads of a pool's heap and relocation list.
struct VexaDefragPickInfo {
  uint64_t heapBudget = 0;
  uint64_t heapAllocated = 0;
  bool deviceLocalHeap = false;
  uint64_t nextChunkSize = 0;
  bool relocationsPending = false;
};

// Picks the chunk of `pages` to empty, or -1. Under memory pressure, or
// when the chunks in use hold clearly more pages than they use, the
// relocatable chunk with the fewest used pages wins if the others have
// room for its pages with half again to spare; it is disabled and every
// other chunk in use enabled. Empty chunks are disabled so nothing lands
// there again before they are freed.
int32_t chooseDefragChunk(VexaPageAllocator& pages, const std::function<bool(uint32_t)>& canRelocate,
                        const VexaDefragPickInfo& info);

// One budget-relocation visit of a chunk: evicts resources that stayed
// idle since the last visit, as long as the budget stays short, and marks
// the others. Once anything is evicted the rest of the chunk is compacted
// into other device-local chunks, so the chunk empties.
class VexaBudgetRelocationPass {
public:
  // VexaAllocationModes::NoFallback | NoAllocation, and NoDeviceLocal.
  static constexpr uint32_t CompactMode = 3;
  static constexpr uint32_t EvictMode = 8;

  VexaBudgetRelocationPass(uint64_t budget, uint64_t demand) : m_budget(budget), m_demand(demand) {}

  // The mode to queue the resource's allocation of `size` bytes with, or 0.
  // Resource offers relocationState() and markRelocationCandidate().
  template <typename Resource>
  uint32_t visit(Resource& resource, uint64_t size) {
    if (resource.relocationState() == Resource::RelocationCandidate) {
      if (m_budget + m_moved >= m_demand)
        return 0;
      m_moved += size;
      return EvictMode;
    }
    resource.markRelocationCandidate();
    return m_moved ? CompactMode : 0;
  }

  uint64_t moved() const { return m_moved; }

private:
  uint64_t m_budget;
  uint64_t m_demand;
  uint64_t m_moved = 0;
};

}  // namespace vexa
