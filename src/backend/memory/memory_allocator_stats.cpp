// Budgets, heap reports, statistics and the periodic housekeeping of
// VexaMemoryAllocator.

#include <algorithm>
#include <bit>
#include <mutex>

#include "backend/memory/memory_allocator.h"
#include "backend/memory/memory_allocator_units.h"

namespace vexa {

namespace {

// Counted in the units of now(), to whose result it is added.
constexpr uint64_t PeriodicWorkInterval = 500'000'000;
using namespace alloc_units;


}  // namespace

// A deadline of 0 means none has been set, so the first call always does the work.
void VexaMemoryAllocator::runPeriodicWork() {
  // Only the submission thread calls this, so the deadline needs no lock.
  const uint64_t time = now();
  if (m_nextPeriodicWork && time < m_nextPeriodicWork)
    return;
  // Stay on a fixed grid while calls keep up; start over after a gap.
  const uint64_t next = m_nextPeriodicWork + PeriodicWorkInterval;
  // With a deadline of 1,000,000,000, a call at 1,100,000,000 sets the next to 1,500,000,000. A
  // call at 1,700,000,000 has missed that slot and sets 2,200,000,000 instead.
  m_nextPeriodicWork = m_nextPeriodicWork && next > time ? next : time + PeriodicWorkInterval;

  // Declared before the lock so that it is destroyed after the unlock: dropping a last reference
  // can end in releaseAllocation, which takes m_mutex itself.
  std::vector<Rc<VexaPagedResource>> released;
  std::lock_guard lock(m_mutex);
  performPeriodicWork(time, released);
}

// Expects m_mutex to be held. Budgets are refreshed first because freeing empty chunks compares
// the heap's allocated bytes with them.
void VexaMemoryAllocator::performPeriodicWork(uint64_t time, std::vector<Rc<VexaPagedResource>>& released) {
  updateMemoryBudgets();
  for (uint32_t i = 0; i < m_memHeapCount; i++)
    freeEmptyChunksInHeap(i, 0, time);
  for (uint32_t t = 0; t < m_memTypeCount; t++) {
    if (VexaSharedAllocationCache* cache = m_memTypes[t].sharedCache.load(std::memory_order_relaxed))
      cache->trim(time, [this](VexaResourceAllocation* list) { freeAllocationList(list); });
  }
  if (!isDefragmentationEnabled())
    return;
  for (uint32_t t = 0; t < m_memTypeCount; t++) {
    VexaMemoryType& type = m_memTypes[t];
    queueChunkRelocations(type, released);
    pickDefragChunk(type);
    relocateForBudget(type, released);
  }
}

// Without the extension, or where the driver reports a zero budget, a heap keeps the budget it
// had.
void VexaMemoryAllocator::updateMemoryBudgets() {
  if (!m_device.extensions.memoryBudget)
    return;
  const VexaAdapter& adapter = *m_device.adapter;
  Rc<VexaInstanceFunctions> vki = adapter.instanceFunctions();
  VkPhysicalDeviceMemoryBudgetPropertiesEXT budgets = {};
  budgets.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MEMORY_BUDGET_PROPERTIES_EXT;
  VkPhysicalDeviceMemoryProperties2 properties = {};
  properties.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MEMORY_PROPERTIES_2;
  properties.pNext = &budgets;
  vki->vkGetPhysicalDeviceMemoryProperties2(adapter.handle(), &properties);

  for (uint32_t i = 0; i < m_memHeapCount; i++) {
    if (!budgets.heapBudget[i])
      continue;
    VexaMemoryHeap& heap = m_memHeaps[i];
    const uint64_t allocated = heapAllocated(i);
    // What the process uses in this heap beyond this allocator. Usage 3000 with 2500 of ours
    // leaves 500, so a budget of 8000 makes 7500 available. The max and min keep the subtractions
    // from wrapping when usage lags behind our count or exceeds the budget.
    const uint64_t external = std::max<uint64_t>(budgets.heapUsage[i], allocated) - allocated;
    const uint64_t available = budgets.heapBudget[i] - std::min<uint64_t>(budgets.heapBudget[i], external);
    const uint64_t limit = std::min<uint64_t>(heap.properties.size, available);
    uint64_t budget = limit;
    if (heap.properties.flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT) {
      // Leave the driver and other processes some room before they start
      // evicting our memory.
      const uint64_t reserve = heap.properties.size >= 400 * MiB ? heap.properties.size / 100 : 4 * MiB;
      // The reserve is one percent of the heap, at least 4 MiB and at most 256 MiB: 8192 MiB gives
      // about 82 MiB, 32768 MiB is capped at 256 MiB. Including limit in the min turns a tiny
      // limit into 0 rather than wrapping.
      budget = limit - std::min({limit, 256 * MiB, reserve});
      // The cap applies to each device-local heap separately, not to their sum.
      if (m_device.maxMemoryBudget)
        budget = std::min(budget, m_device.maxMemoryBudget);
    }
    heap.memoryBudget = budget;
  }
}

// The adapter is sent changes, not totals, so the stored report must match what it was told; the
// destructor withdraws exactly those amounts. A drop from 100 to 60 wraps as unsigned and becomes
// -40 in the cast.
uint64_t VexaMemoryAllocator::updateHeapStats(uint32_t heapIndex) {
  HeapReport& reported = m_reportedHeapStats[heapIndex];
  const uint64_t allocated = heapAllocated(heapIndex);
  const uint64_t used = heapUsed(heapIndex);
  m_device.adapter->notifyMemoryStats(heapIndex, int64_t(allocated - reported.allocated),
                                      int64_t(used - reported.used));
  reported.allocated = allocated;
  reported.used = used;
  reported.budget = m_memHeaps[heapIndex].memoryBudget;
  return reported.budget;
}

uint64_t VexaMemoryAllocator::heapAllocated(uint32_t heapIndex) const {
  uint64_t total = 0;
  // Clears the lowest set bit each round, so a mask of 0b1010 visits types 1 and 3.
  for (uint32_t types = m_memHeaps[heapIndex].memoryTypes; types; types &= types - 1)
    total += m_memTypes[std::countr_zero(types)].memoryAllocated.load(std::memory_order_relaxed);
  return total;
}

uint64_t VexaMemoryAllocator::heapUsed(uint32_t heapIndex) const {
  uint64_t total = 0;
  for (uint32_t types = m_memHeaps[heapIndex].memoryTypes; types; types &= types - 1)
    total += m_memTypes[std::countr_zero(types)].memoryUsed.load(std::memory_order_relaxed);
  return total;
}

// Takes no lock, so the three values may stem from slightly different moments. An index past the
// last heap returns the default record.
VexaMemoryStats VexaMemoryAllocator::getHeapStats(uint32_t heapIndex) const {
  VexaMemoryStats stats;
  if (heapIndex >= m_memHeapCount)
    return stats;
  stats.memoryAllocated = heapAllocated(heapIndex);
  stats.memoryUsed = heapUsed(heapIndex);
  stats.memoryBudget = m_memHeaps[heapIndex].memoryBudget.load(std::memory_order_relaxed);
  return stats;
}

void VexaMemoryAllocator::getMemoryStats(VexaAllocationStats& stats) {
  std::lock_guard lock(m_mutex);
  stats.chunks.clear();
  stats.pageMasks.clear();
  for (uint32_t t = 0; t < m_memTypeCount; t++) {
    const VexaMemoryType& type = m_memTypes[t];
    VexaAllocationStats::MemoryType& record = stats.memoryTypes[t];
    record = {};
    record.properties = type.propertyFlags;
    record.heapIndex = type.heapIndex;
    record.allocated = type.memoryAllocated;
    record.used = type.memoryUsed;
    // A type's chunks are stored contiguously, from this index on for chunkCount entries.
    record.chunkIndex = uint32_t(stats.chunks.size());

    for (uint32_t p = 0; p < type.pools.size(); p++) {
      const VexaMemoryPool& pool = type.pools[p];
      const size_t first = stats.chunks.size();
      for (uint32_t c = 0; c < pool.chunks.size(); c++) {
        const VexaMemoryChunk& chunk = pool.chunks[c];
        // Freed chunks leave an empty slot, since addresses encode the chunk index and later
        // chunks must not shift.
        if (!chunk.memory.memory)
          continue;
        const VexaPageAllocator::ChunkInfo& info = pool.pageAllocator.getChunkInfo(c);
        VexaAllocationStats::Chunk entry;
        entry.capacity = chunk.memory.size;
        entry.used = uint64_t(info.pagesUsed) * VexaPageAllocator::PageSize;
        entry.pageMaskIndex = uint32_t(stats.pageMasks.size());
        entry.pageCount = uint16_t(info.pageCount);
        entry.mapped = p == VexaMemoryType::MappedPool;
        entry.active = !info.disabled;
        entry.cookie = uint32_t(chunk.memory.cookie);
        stats.chunks.push_back(entry);
        record.chunkCount++;
        // One bit per page in words of 32, so 33 pages take two words. The resize may move the
        // storage, so data() is read afterwards.
        stats.pageMasks.resize(stats.pageMasks.size() + (info.pageCount + 31) / 32);
        pool.pageAllocator.getPageMask(c, stats.pageMasks.data() + entry.pageMaskIndex);
      }
      // Sorts this pool's entries only, keeping the pools apart. Each entry carries its own
      // pageMaskIndex, so the masks need not move.
      std::sort(stats.chunks.begin() + first, stats.chunks.end(),
                [](const auto& a, const auto& b) { return a.cookie < b.cookie; });
    }
  }
}

VexaAllocationCacheStats VexaMemoryAllocator::takeAllocationCounters() {
  VexaAllocationCacheStats total;
  for (uint32_t t = 0; t < m_memTypeCount; t++) {
    VexaSharedAllocationCache* cache = m_memTypes[t].sharedCache.load(std::memory_order_acquire);
    if (!cache)
      continue;
    const VexaAllocationCacheStats counters = cache->takeCounters();
    total.requests += counters.requests;
    total.misses += counters.misses;
    // Adds up per-type peaks that need not have coincided: peaks of 10 and 6 give 16, even if the
    // real total never got there.
    total.peakBytes += counters.peakBytes;
  }
  return total;
}

}  // namespace vexa
