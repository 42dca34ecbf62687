// Allocation objects of VexaMemoryAllocator: the pooled blocks they live in,
// how each kind of storage fills one, sparse pages, imported storage and
// the registry of paged resources.

#include <mutex>
#include <new>

#include "backend/memory/memory_allocator.h"

namespace vexa {

// 1023 objects and the link to the block allocated before, on a cache line.
struct alignas(64) VexaMemoryAllocator::AllocationBlock {
  VexaResourceAllocation objects[AllocationsPerBlock];
  AllocationBlock* previous = nullptr;
};

// Pops an object off the free list and allocates a block only when that list is empty. The list
// and the live count are guarded by m_mutex: the import functions take it around this call, and
// releaseAllocation holds it while pushing objects back.
VexaResourceAllocation* VexaMemoryAllocator::takeAllocationObject() {
  if (!m_freeAllocations) {
    auto* block = new AllocationBlock();
    block->previous = m_allocationBlocks;
    m_allocationBlocks = block;
    // Chained downwards, so a fresh block hands out its objects from the top.
    for (uint32_t i = 1; i < AllocationsPerBlock; i++)
      block->objects[i].m_nextFree = &block->objects[i - 1];
    // The loop leaves objects[0] as the end of the chain, so a block of 1023 is handed out from
    // objects[1022] down to objects[0] before another is allocated.
    m_freeAllocations = &block->objects[AllocationsPerBlock - 1];
  }
  VexaResourceAllocation* allocation = m_freeAllocations;
  m_freeAllocations = allocation->m_nextFree;
  allocation->m_nextFree = nullptr;
  allocation->m_allocator = this;
  m_liveAllocations++;
  return allocation;
}

// Runs last in the destructor, because draining the caches still works on objects that live in
// these blocks.
void VexaMemoryAllocator::freeAllocationBlocks() {
  while (AllocationBlock* block = m_allocationBlocks) {
    m_allocationBlocks = block->previous;
    delete block;
  }
  m_freeAllocations = nullptr;
}

// The address holds the chunk index above ChunkOffsetBits and the offset within the chunk below
// it. Chunk 3 at offset 0x1000 is (3 << ChunkOffsetBits) + 0x1000; the 0x1000 is added to the
// chunk's mapping and GPU address and becomes the buffer offset.
VexaResourceAllocation* VexaMemoryAllocator::createAllocation(VexaMemoryType& type, uint32_t poolIndex,
                                                              uint64_t address, VkDeviceSize size,
                                                              const VexaAllocationInfo& info) {
  type.memoryUsed += size;
  VexaMemoryChunk& chunk = type.pools[poolIndex].chunks[address >> VexaResourceAllocation::ChunkOffsetBits];
  // The chunk is in use again; a stale time would make it look idle since before this allocation
  // once it empties.
  chunk.emptySince = 0;

  VexaResourceAllocation* allocation = takeAllocationObject();
  allocation->m_type = &type;
  const VkDeviceSize offset = address & VexaResourceAllocation::ChunkOffsetMask;
  const bool mapped = chunk.memory.mapAddress != nullptr;
  // Goes by the requested properties, not by the chunk, so a request without host visibility stays
  // relocatable even in a mapped chunk. A zero cookie rules it out.
  if (!(info.properties & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT) && info.resourceCookie)
    allocation->m_flags |= VexaResourceAllocation::Relocatable;
  if (mapped && m_device.zeroMappedMemory)
    allocation->m_flags |= VexaResourceAllocation::ClearOnFree;
  allocation->m_resourceCookie = info.resourceCookie;
  allocation->m_memory = chunk.memory.memory;
  allocation->m_address = address;
  allocation->m_size = size;
  // releaseAllocation picks the pool by this pointer, null meaning UnmappedPool, so it must be set
  // exactly for ranges of mapped chunks.
  if (mapped)
    allocation->m_mapAddress = static_cast<char*>(chunk.memory.mapAddress) + offset;
  if (chunk.memory.buffer) {
    allocation->m_buffer = chunk.memory.buffer;
    allocation->m_bufferOffset = offset;
    // A chunk without a GPU address must yield 0, not the bare offset, which would pass for an
    // address.
    allocation->m_bufferAddress = chunk.memory.gpuAddress ? chunk.memory.gpuAddress + offset : 0;
  }
  // Only unmapped chunks list their allocations, and releaseAllocation unlinks under the same
  // condition. New entries go to the head, where a null m_prevInChunk tells release to move the
  // list's start.
  if (poolIndex == VexaMemoryType::UnmappedPool) {
    allocation->m_nextInChunk = chunk.allocationList;
    if (chunk.allocationList)
      chunk.allocationList->m_prevInChunk = allocation;
    chunk.allocationList = allocation;
  }
  return allocation;
}

// Adds to memoryUsed only, yet release subtracts the size from memoryAllocated too, so the device
// memory must already be counted there.
VexaResourceAllocation* VexaMemoryAllocator::createDedicatedAllocation(VexaMemoryType& type,
                                                                       const VexaDeviceMemory& memory,
                                                                       const VexaAllocationInfo& info) {
  type.memoryUsed += memory.size;
  VexaResourceAllocation* allocation = takeAllocationObject();
  allocation->m_type = &type;
  allocation->m_flags = VexaResourceAllocation::OwnsMemory;
  if (memory.buffer)
    allocation->m_flags |= VexaResourceAllocation::OwnsBuffer;
  if (!(info.properties & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT) && info.resourceCookie)
    allocation->m_flags |= VexaResourceAllocation::Relocatable;
  allocation->m_resourceCookie = info.resourceCookie;
  allocation->m_memory = memory.memory;
  allocation->m_size = memory.size;
  allocation->m_mapAddress = memory.mapAddress;
  allocation->m_buffer = memory.buffer;
  allocation->m_bufferAddress = memory.gpuAddress;
  // There is no chunk behind this allocation. Release checks OwnsMemory first and so does not turn
  // this marker into a chunk index.
  allocation->m_address = VexaResourceAllocation::DedicatedAddress;
  return allocation;
}

// Prefers device-local memory and retries with no required properties when that fails. The second
// result is returned unchecked, so it may be null.
Rc<VexaResourceAllocation> VexaMemoryAllocator::createSparsePage() {
  VkMemoryRequirements requirements = {};
  requirements.size = VexaPageAllocator::PageSize;
  requirements.alignment = VexaPageAllocator::PageSize;
  requirements.memoryTypeBits = m_sparseMemoryTypes;
  VexaAllocationInfo info;
  info.properties = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
  if (Rc<VexaResourceAllocation> page = allocateMemory(requirements, info))
    return page;
  info.properties = 0;
  return allocateMemory(requirements, info);
}

// Leaves m_type unset and sets no ownership flag, so release skips the memory accounting and
// destroy() leaves the caller's buffer alone.
Rc<VexaResourceAllocation> VexaMemoryAllocator::createImportedBufferAllocation(const VkBufferCreateInfo& createInfo,
                                                                              const VexaBufferImportInfo& import,
                                                                              uint64_t cookie) {
  Rc<VexaResourceAllocation> result;
  {
    std::lock_guard lock(m_mutex);
    // Only the free list needs the lock; the object is invisible to other threads until it is
    // returned.
    result = takeAllocationObject();
  }
  VexaResourceAllocation* allocation = result.ptr();
  allocation->m_flags = VexaResourceAllocation::Imported;
  allocation->m_resourceCookie = cookie;
  allocation->m_size = createInfo.size;
  allocation->m_mapAddress = import.mapAddress;
  allocation->m_buffer = import.buffer;
  allocation->m_bufferOffset = import.offset;
  // Vulkan allows the address query only for buffers created with this usage. A buffer at 0x10000
  // imported at offset 0x200 gets 0x10200.
  if (createInfo.usage & VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT)
    allocation->m_bufferAddress = getBufferDeviceAddress(import.buffer) + import.offset;
  return result;
}

Rc<VexaResourceAllocation> VexaMemoryAllocator::createImportedImageAllocation(uint64_t cookie, VkImage image) {
  Rc<VexaResourceAllocation> result;
  {
    std::lock_guard lock(m_mutex);
    result = takeAllocationObject();
  }
  result->m_flags = VexaResourceAllocation::Imported;
  result->m_resourceCookie = cookie;
  result->m_image = image;
  return result;
}

// The first registration of a cookie wins; a second one leaves the stored pointer unchanged. The
// registry has its own mutex, separate from m_mutex.
void VexaMemoryAllocator::registerResource(uint64_t cookie, VexaPagedResource* resource) {
  std::lock_guard lock(m_registryMutex);
  m_registry.try_emplace(cookie, resource);
}

void VexaMemoryAllocator::unregisterResource(uint64_t cookie) {
  std::lock_guard lock(m_registryMutex);
  m_registry.erase(cookie);
}

VexaPagedResource* VexaMemoryAllocator::lookupResource(uint64_t cookie) {
  std::lock_guard lock(m_registryMutex);
  auto entry = m_registry.find(cookie);
  return entry != m_registry.end() ? entry->second : nullptr;
}

}  // namespace vexa
