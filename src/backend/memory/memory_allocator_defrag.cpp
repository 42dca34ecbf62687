// Relocation and defragmentation on the allocator's side: queueing
// resources to move, pinning storage in place, and the three steps the
// periodic work runs per memory type: queue the picked chunk's resources,
// pick the next chunk to empty, and evict idle resources from a heap that
// is over its budget. The command context does the moving.
//
// A reference taken here may be the last one by the time it is dropped,
// and destroying a resource takes the allocator's and the registry's
// locks; every reference the steps let go of is therefore dropped only
// after both locks are released.

#include <bit>
#include <mutex>

#include "backend/memory/memory_allocator.h"

namespace vexa {

namespace {

constexpr uint32_t CompactInPlace = VexaAllocationModes::NoFallback | VexaAllocationModes::NoAllocation;
constexpr uint32_t MoveOutOfVideoMemory = VexaAllocationModes::NoAllocation | VexaAllocationModes::NoDeviceLocal;

VexaRelocationKey relocationKey(const VexaResourceAllocation& allocation) {
  return {std::bit_cast<uint64_t>(allocation.memory()), allocation.bindOffset()};
}

}  // namespace

bool VexaMemoryAllocator::isDefragmentationEnabled() const {
  return defragmentationWanted(m_device.enableMemoryDefrag, m_device.driverId, m_device.minSubgroupSize);
}

void VexaMemoryAllocator::requestRelocation(VexaPagedResource* resource) {
  Rc<VexaPagedResource> rejected;
  std::lock_guard lock(m_registryMutex);
  rejected = m_relocations.addResource(resource, {0, resource->cookie()}, 0, VexaAllocationModes::NoFallback);
}

void VexaMemoryAllocator::pinAllocation(VexaResourceAllocation* allocation) {
  std::lock_guard lock(m_registryMutex);
  if (!(allocation->m_flags & VexaResourceAllocation::Relocatable))
    return;
  allocation->m_flags &= ~VexaResourceAllocation::Relocatable;
  if ((allocation->m_flags & VexaResourceAllocation::OwnsMemory) || allocation->m_mapAddress || !allocation->m_type)
    return;
  VexaMemoryPool& pool = allocation->m_type->pools[VexaMemoryType::UnmappedPool];
  pool.chunks[allocation->m_address >> VexaResourceAllocation::ChunkOffsetBits].canRelocate.store(
      0, std::memory_order_relaxed);
}

Rc<VexaPagedResource> VexaMemoryAllocator::referenceRegisteredLocked(uint64_t cookie) {
  auto entry = m_registry.find(cookie);
  if (entry == m_registry.end() || !entry->second->tryIncRef())
    return nullptr;
  // Adopt the reference just taken: the Rc adds one, which cannot be the last.
  Rc<VexaPagedResource> resource = entry->second;
  resource->decRef();
  return resource;
}

void VexaMemoryAllocator::queueChunkRelocations(VexaMemoryType& type, std::vector<Rc<VexaPagedResource>>& released) {
  VexaMemoryPool& pool = type.pools[VexaMemoryType::UnmappedPool];
  const int32_t index = std::exchange(pool.defragChunk, -1);
  if (index < 0 || uint32_t(index) >= pool.pageAllocator.getChunkCount() ||
      !pool.pageAllocator.getChunkInfo(uint32_t(index)).disabled)
    return;
  const uint32_t mode = (type.propertyFlags & VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT) ? CompactInPlace
                                                                                     : MoveOutOfVideoMemory;
  std::lock_guard lock(m_registryMutex);
  for (VexaResourceAllocation* a = pool.chunks[index].allocationList; a; a = a->m_nextInChunk) {
    Rc<VexaPagedResource> resource = referenceRegisteredLocked(a->m_resourceCookie);
    if (!resource)
      continue;
    if (Rc<VexaPagedResource> rejected = m_relocations.addResource(std::move(resource), relocationKey(*a), a->m_size, mode))
      released.push_back(std::move(rejected));
  }
}

void VexaMemoryAllocator::pickDefragChunk(VexaMemoryType& type) {
  VexaMemoryPool& pool = type.pools[VexaMemoryType::UnmappedPool];
  VexaDefragPickInfo info;
  info.heapBudget = type.heap->memoryBudget.load(std::memory_order_relaxed);
  info.heapAllocated = heapAllocated(type.heapIndex);
  info.deviceLocalHeap = type.heap->properties.flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT;
  info.nextChunkSize = pool.nextChunkSize;
  info.relocationsPending = !m_relocations.empty();
  const int32_t picked = chooseDefragChunk(
      pool.pageAllocator, [&](uint32_t i) { return pool.chunks[i].canRelocate.load(std::memory_order_relaxed) != 0; },
      info);
  if (picked >= 0)
    pool.defragChunk = picked;
}

void VexaMemoryAllocator::relocateForBudget(VexaMemoryType& type, std::vector<Rc<VexaPagedResource>>& released) {
  VexaMemoryPool& pool = type.pools[VexaMemoryType::UnmappedPool];
  VexaPageAllocator& pages = pool.pageAllocator;
  const uint32_t count = pages.getChunkCount();
  if (!(type.propertyFlags & VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT) || !count || !type.heap->budgetExceeded)
    return;
  const uint64_t demand = type.memoryUsed + (heapAllocated(type.heapIndex) - type.memoryAllocated) +
                          2 * pool.maxChunkSize;
  const uint64_t budget = type.heap->memoryBudget.load(std::memory_order_relaxed);
  if (budget >= demand)
    return;

  const uint32_t previous = pool.defragCursor;
  uint32_t cursor = previous;
  for (uint32_t step = 0; step < count; step++) {
    cursor = (cursor + 1) % count;
    if (!pages.getChunkInfo(cursor).disabled)
      break;
  }
  pool.defragCursor = cursor;

  // With one usable chunk both visits would be the same chunk, and the
  // second would evict what the first only marked.
  for (uint32_t index : {previous, cursor}) {
    if (index >= count || pages.getChunkInfo(index).disabled)
      continue;
    VexaBudgetRelocationPass pass(budget, demand);
    {
      std::lock_guard lock(m_registryMutex);
      for (VexaResourceAllocation* a = pool.chunks[index].allocationList; a; a = a->m_nextInChunk) {
        if (!(a->m_flags & VexaResourceAllocation::Relocatable))
          continue;
        Rc<VexaPagedResource> resource = referenceRegisteredLocked(a->m_resourceCookie);
        if (!resource)
          continue;
        if (const uint32_t mode = pass.visit(*resource, a->m_size))
          resource = m_relocations.addResource(std::move(resource), relocationKey(*a), a->m_size, mode);
        if (resource)
          released.push_back(std::move(resource));
      }
    }
    if (pass.moved()) {
      for (uint32_t i = 0; i < count; i++) {
        if (i != index && pages.getChunkInfo(i).pagesUsed)
          pages.enableChunk(i);
      }
      pages.disableChunk(index);
    }
    if (cursor == previous)
      break;
  }
}

}  // namespace vexa
