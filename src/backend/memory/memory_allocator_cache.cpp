// The buffer allocation cache of VexaMemoryAllocator: callers' per-class
// lists, refilled from the per-type shared caches or carved from free
// space of mapped chunks, and the release of whole lists.

#include <bit>
#include <mutex>

#include "backend/memory/memory_allocator.h"

namespace vexa {

// Keeps ready-made allocations in lists by size class, so that a caller can usually take one
// without the allocator's lock. When a list is empty, refillAllocationCache fills it with a batch
// from a type's shared cache or, failing that, with ranges carved from mapped chunks. Lists are
// linked through m_nextCached, and whole lists go back through freeAllocationList, which needs
// m_mutex held. Destroying a cache returns what it still holds, so the allocator must outlive it.
VexaAllocationCache::~VexaAllocationCache() {
  m_allocator->freeAllocationCache(*this);
}

// Pops the head of the class list without locking, so one cache must not be used by two threads at
// once. Null means the list is empty and needs a refill.
VexaResourceAllocation* VexaAllocationCache::takeAllocation(uint64_t size) {
  VexaResourceAllocation*& head = m_lists[VexaAllocationSizeClasses::getSizeClass(size)];
  VexaResourceAllocation* allocation = head;
  if (allocation) {
    head = allocation->m_nextCached;
    allocation->m_nextCached = nullptr;
  }
  return allocation;
}

std::unique_ptr<VexaAllocationCache> VexaMemoryAllocator::createAllocationCache(VkBufferUsageFlags usage,
                                                                                VkMemoryPropertyFlags properties) {
  uint32_t types = m_globalBufferMemoryTypes;
  // The precomputed mask already covers the global buffer usages; only a usage bit beyond them
  // calls for a query.
  if (usage & ~m_globalBufferUsage)
    types &= getMemoryTypesForBufferUsage(usage);
  types &= getMemoryTypesForProperties(properties);
  return std::make_unique<VexaAllocationCache>(this, types);
}

void VexaMemoryAllocator::freeAllocationCache(VexaAllocationCache& cache) {
  std::lock_guard lock(m_mutex);
  for (VexaResourceAllocation*& list : cache.m_lists)
    freeAllocationList(std::exchange(list, nullptr));
}

// Creates the cache on first use. The release store pairs with the acquire load, so a thread that
// skips the lock sees a fully built object. The second load under the lock stops two threads from
// both creating one.
VexaSharedAllocationCache& VexaMemoryAllocator::sharedCache(VexaMemoryType& type) {
  if (VexaSharedAllocationCache* cache = type.sharedCache.load(std::memory_order_acquire))
    return *cache;
  std::lock_guard lock(m_mutex);
  VexaSharedAllocationCache* cache = type.sharedCache.load(std::memory_order_relaxed);
  if (!cache) {
    cache = new VexaSharedAllocationCache();
    type.sharedCache.store(cache, std::memory_order_release);
  }
  return *cache;
}

bool VexaMemoryAllocator::refillAllocationCache(VexaAllocationCache& cache, const VkMemoryRequirements& requirements) {
  const uint32_t sizeClass = VexaAllocationSizeClasses::getSizeClass(requirements.size);
  const VkDeviceSize classSize = VexaAllocationSizeClasses::getClassSize(sizeClass);
  const uint32_t count = VexaAllocationSizeClasses::getBatchCount(classSize);
  VexaResourceAllocation*& head = cache.m_lists[sizeClass];

  for (uint32_t types = cache.m_memoryTypes; types; types &= types - 1) {
    VexaMemoryType& type = m_memTypes[std::countr_zero(types)];
    if (VexaResourceAllocation* batch = sharedCache(type).takeBatch(classSize, now())) {
      // The batch replaces the list, so anything still in it is freed rather than lost.
      VexaResourceAllocation* old = std::exchange(head, batch);
      if (old) {
        std::lock_guard lock(m_mutex);
        freeAllocationList(old);
      }
      return true;
    }

    // Taken only after sharedCache, which may lock m_mutex itself, and released at the end of each
    // pass before the next type calls it.
    std::lock_guard lock(m_mutex);
    VexaResourceAllocation* carved = carveCachedAllocations(type, classSize, requirements.alignment, count);
    if (!carved)
      continue;
    VexaResourceAllocation* tail = carved;
    while (tail->m_nextCached)
      tail = tail->m_nextCached;
    tail->m_nextCached = head;
    head = carved;
    return true;
  }
  return false;
}

VexaResourceAllocation* VexaMemoryAllocator::carveCachedAllocations(VexaMemoryType& type, VkDeviceSize classSize,
                                                                    VkDeviceSize alignment, uint32_t count) {
  // Only free space of existing chunks: a refill never grows the pool.
  VexaMemoryPool& pool = type.pools[VexaMemoryType::MappedPool];
  VexaAllocationInfo info;
  info.properties = type.propertyFlags;
  VexaResourceAllocation* list = nullptr;
  // Running out of space ends the loop early, so the list may be shorter than count, or null if
  // nothing fitted.
  for (uint32_t i = 0; i < count; i++) {
    const uint64_t address = subAllocate(pool, classSize, alignment);
    if (address == VexaPageAllocator::InvalidOffset)
      break;
    VexaResourceAllocation* allocation = createAllocation(type, VexaMemoryType::MappedPool, address, classSize, info);
    allocation->m_flags |= VexaResourceAllocation::Cached;
    allocation->m_nextCached = list;
    list = allocation;
  }
  return list;
}

void VexaMemoryAllocator::freeAllocationList(VexaResourceAllocation* list) {
  while (list) {
    VexaResourceAllocation* allocation = list;
    // Read before the allocation is cleared and recycled below.
    list = allocation->m_nextCached;
    VexaMemoryType& type = *allocation->m_type;
    type.memoryUsed -= allocation->m_size;
    // Allocations do not record their pool; a map address is what tells the mapped pool from the
    // unmapped one.
    const uint32_t poolIndex = allocation->m_mapAddress ? VexaMemoryType::MappedPool : VexaMemoryType::UnmappedPool;
    VexaMemoryPool& pool = type.pools[poolIndex];
    const uint64_t address = allocation->m_address;
    const bool chunkEmpty = allocation->m_size <= VexaPoolAllocator::MaxBlockSize
                                ? pool.poolAllocator.free(address, allocation->m_size)
                                : pool.pageAllocator.free(address, allocation->m_size);
    if (chunkEmpty && freeEmptyChunksInPool(type, poolIndex, 0, now()))
      updateHeapStats(type.heapIndex);
    allocation->destroy();
    allocation->clear();
    // The object is not deleted but put on the allocator's free list.
    allocation->m_nextFree = m_freeAllocations;
    m_freeAllocations = allocation;
    m_liveAllocations--;
  }
}

}  // namespace vexa
