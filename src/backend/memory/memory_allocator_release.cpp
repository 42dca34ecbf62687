// The release side of VexaMemoryAllocator: what the last reference of an
// allocation does, how empty chunks are kept for a while or given back to
// the driver, and the allocator's teardown.

#include <emmintrin.h>

#include <bit>
#include <mutex>
#include <utility>

#include "backend/memory/memory_allocator.h"
#include "backend/memory/sparse_page_map.h"
#include "util/format.h"
#include "util/kernel_calls.h"
#include "util/log.h"

namespace vexa {

namespace {

// A chunk left empty this long is given back by the next timed pass.
constexpr uint64_t EmptyChunkLifetime = 20'000'000'000ull;

// Zeroes whole 64-byte steps with streaming stores, so clearing freed
// upload memory does not evict what the game is working on from the caches.
void clearMappedRange(void* address, VkDeviceSize size) {
  auto* line = static_cast<__m128i*>(address);
  const __m128i zero = _mm_setzero_si128();
  for (VkDeviceSize done = 0; done < size; done += 64, line += 4) {
    _mm_stream_si128(line + 0, zero);
    _mm_stream_si128(line + 1, zero);
    _mm_stream_si128(line + 2, zero);
    _mm_stream_si128(line + 3, zero);
  }
  _mm_sfence();
}

}  // namespace

void VexaResourceAllocation::operator delete(VexaResourceAllocation* allocation, std::destroying_delete_t) {
  allocation->m_allocator->releaseAllocation(allocation);
}

void VexaResourceAllocation::clear() noexcept {
  m_flags = 0;
  m_resourceCookie = 0;
  m_memory = VK_NULL_HANDLE;
  m_address = 0;
  m_size = 0;
  m_mapAddress = nullptr;
  m_buffer = VK_NULL_HANDLE;
  m_bufferOffset = 0;
  m_bufferAddress = 0;
  m_image = VK_NULL_HANDLE;
  m_allocator = nullptr;
  m_type = nullptr;
  m_nextFree = nullptr;
  m_prevInChunk = nullptr;
  m_nextInChunk = nullptr;
  m_nextCached = nullptr;
  m_sparsePageMap = nullptr;
  m_kmtResource = 0;
  m_kmtGlobalShare = 0;
}

void VexaResourceAllocation::destroy() {
  const VexaDeviceFunctions& vk = *m_allocator->m_device.vkd;
  if (m_kmtResource) {
    D3DKMT_DESTROYALLOCATION args = {};
    args.hDevice = m_allocator->m_device.kernelDevice;
    args.hResource = m_kmtResource;
    kernelCalls().D3DKMTDestroyAllocation(&args);
  }
  destroyViewMaps();
  if (m_buffer && (m_flags & OwnsBuffer))
    vk.vkDestroyBuffer(vk.device(), m_buffer, nullptr);
  if (m_image && (m_flags & OwnsImage))
    vk.vkDestroyImage(vk.device(), m_image, nullptr);
  if (m_flags & OwnsMemory)
    vk.vkFreeMemory(vk.device(), m_memory, nullptr);
}

void VexaMemoryAllocator::releaseAllocation(VexaResourceAllocation* allocation) {
  // The page table gives its pages back through this function, so it goes
  // before the allocator lock is taken.
  delete std::exchange(allocation->m_sparsePageMap, nullptr);

  // Safe without the lock: the range belongs to this allocation alone until it is freed below.
  if ((allocation->m_flags & VexaResourceAllocation::ClearOnFree) && allocation->m_mapAddress)
    clearMappedRange(allocation->m_mapAddress, allocation->m_size);

  if (allocation->m_flags & VexaResourceAllocation::Cached) {
    // The views of one user must not outlive it into the next.
    allocation->destroyViewMaps();
    VexaResourceAllocation* list = allocation;
    if (VexaSharedAllocationCache* cache = allocation->m_type->sharedCache.load(std::memory_order_acquire))
      list = cache->returnAllocation(allocation);
    if (list) {
      std::lock_guard lock(m_mutex);
      freeAllocationList(list);
    }
    return;
  }

  std::lock_guard lock(m_mutex);
  if (VexaMemoryType* type = allocation->m_type) {
    type->memoryUsed -= allocation->m_size;
    if (allocation->m_flags & VexaResourceAllocation::OwnsMemory) {
      type->memoryAllocated -= allocation->m_size;
    } else {
      const uint32_t poolIndex =
          allocation->m_mapAddress ? VexaMemoryType::MappedPool : VexaMemoryType::UnmappedPool;
      VexaMemoryPool& pool = type->pools[poolIndex];
      const uint64_t address = allocation->m_address;
      if (poolIndex == VexaMemoryType::UnmappedPool) {
        VexaMemoryChunk& chunk = pool.chunks[address >> VexaResourceAllocation::ChunkOffsetBits];
        if (allocation->m_prevInChunk)
          allocation->m_prevInChunk->m_nextInChunk = allocation->m_nextInChunk;
        else
          chunk.allocationList = allocation->m_nextInChunk;
        if (allocation->m_nextInChunk)
          allocation->m_nextInChunk->m_prevInChunk = allocation->m_prevInChunk;
      }
      const bool chunkEmpty = allocation->m_size <= VexaPoolAllocator::MaxBlockSize
                                  ? pool.poolAllocator.free(address, allocation->m_size)
                                  : pool.pageAllocator.free(address, allocation->m_size);
      if (chunkEmpty) {
        pool.chunks[address >> VexaResourceAllocation::ChunkOffsetBits].canRelocate = 1;
        if (freeEmptyChunksInPool(*type, poolIndex, 0, now()))
          updateHeapStats(type->heapIndex);
      }
    }
  }

  allocation->destroy();
  allocation->clear();
  allocation->m_nextFree = m_freeAllocations;
  m_freeAllocations = allocation;
  m_liveAllocations--;
}

bool VexaMemoryAllocator::freeEmptyChunksInPool(VexaMemoryType& type, uint32_t poolIndex, VkDeviceSize pendingSize,
                                                uint64_t time) {
  VexaMemoryPool& pool = type.pools[poolIndex];
  // Mapped chunks are small and refilled often; keep more of them around.
  const VkDeviceSize keepLimit = pool.maxChunkSize * (poolIndex == VexaMemoryType::MappedPool ? 4 : 1);
  uint64_t allocated = heapAllocated(type.heapIndex);
  const uint64_t budget = type.heap->memoryBudget;

  VkDeviceSize keptBytes = 0;
  bool freed = false;
  for (uint32_t i = 0; i < pool.chunks.size(); i++) {
    VexaMemoryChunk& chunk = pool.chunks[i];
    if (!chunk.memory.memory || pool.pageAllocator.getChunkInfo(i).pagesUsed)
      continue;
    const uint64_t need = allocated + pendingSize < allocated ? pendingSize : allocated + pendingSize;

    bool release = chunk.memory.size < pool.nextChunkSize || budget < need;
    if (!release) {
      keptBytes += chunk.memory.size;
      release = keptBytes > keepLimit;
    }
    if (!release && time) {
      if (!chunk.emptySince || freed) {
        chunk.emptySince = time;
      } else if (time - chunk.emptySince > EmptyChunkLifetime - 1) {
        release = true;
      } else {
        freed = false;
      }
    }
    if (!release)
      continue;

    freeDeviceMemory(type, chunk.memory);
    allocated -= chunk.memory.size;
    chunk = VexaMemoryChunk();
    pool.pageAllocator.removeChunk(i);
    freed = true;
  }
  return freed;
}

bool VexaMemoryAllocator::flushEmptyChunks(VexaMemoryType& type, uint32_t poolIndex) {
  return freeEmptyChunksInPool(type, poolIndex, ~VkDeviceSize(0), 0);
}

void VexaMemoryAllocator::freeEmptyChunksInHeap(uint32_t heapIndex, VkDeviceSize pendingSize, uint64_t time) {
  bool freed = false;
  for (uint32_t types = m_memHeaps[heapIndex].memoryTypes; types; types &= types - 1) {
    VexaMemoryType& type = m_memTypes[std::countr_zero(types)];
    freed |= freeEmptyChunksInPool(type, VexaMemoryType::UnmappedPool, pendingSize, time);
    freed |= freeEmptyChunksInPool(type, VexaMemoryType::MappedPool, pendingSize, time);
  }
  if (freed)
    updateHeapStats(heapIndex);
}

bool VexaMemoryAllocator::flushEmptyChunksInHeap(uint32_t heapIndex) {
  bool freed = false;
  for (uint32_t types = m_memHeaps[heapIndex].memoryTypes; types; types &= types - 1) {
    VexaMemoryType& type = m_memTypes[std::countr_zero(types)];
    freed |= flushEmptyChunks(type, VexaMemoryType::UnmappedPool);
    freed |= flushEmptyChunks(type, VexaMemoryType::MappedPool);
  }
  return freed;
}

void VexaMemoryAllocator::freeDeviceMemory(VexaMemoryType& type, const VexaDeviceMemory& memory) {
  const VexaDeviceFunctions& vk = *m_device.vkd;
  vk.vkDestroyBuffer(vk.device(), memory.buffer, nullptr);
  vk.vkFreeMemory(vk.device(), memory.memory, nullptr);
  type.memoryAllocated -= memory.size;
}

VexaMemoryAllocator::~VexaMemoryAllocator() {
  // Queued resources still hold storage of this allocator.
  m_relocations.clear();
  Rc<VexaDeviceFunctions> vkd = m_device.vkd;
  {
    std::lock_guard lock(m_mutex);
    for (uint32_t t = 0; t < m_memTypeCount; t++) {
      std::unique_ptr<VexaSharedAllocationCache> cache(m_memTypes[t].sharedCache.exchange(nullptr));
      if (cache)
        cache->drain([this](VexaResourceAllocation* list) { freeAllocationList(list); });
    }
    // Storage that outlives its allocator is a leak of its owner; its
    // chunks stay allocated rather than be freed under a live resource.
    if (m_liveAllocations)
      Logger::err(str::format("VexaMemoryAllocator: Destroyed with ", m_liveAllocations, " live allocations"));
    for (uint32_t i = 0; i < m_memHeapCount; i++) {
      if (flushEmptyChunksInHeap(i))
        updateHeapStats(i);
    }
    for (uint32_t i = 0; i < m_memHeapCount; i++) {
      const HeapReport& reported = m_reportedHeapStats[i];
      m_device.adapter->notifyMemoryStats(i, -int64_t(reported.allocated), -int64_t(reported.used));
    }
  }
  freeAllocationBlocks();
}

}  // namespace vexa
