#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "backend/memory/defrag_policy.h"
#include "backend/memory/memory_device_info.h"
#include "backend/memory/page_allocator.h"
#include "backend/memory/paged_resource.h"
#include "backend/memory/pool_allocator.h"
#include "backend/memory/relocation_list.h"
#include "backend/memory/resource_allocation.h"
#include "backend/memory/shared_allocation_cache.h"
#include "util/rc.h"
#include "util/thread.h"

namespace vexa {

// Request bits of VexaAllocationInfo::mode.
struct VexaAllocationModes {
  // Do not retry without DEVICE_LOCAL.
  static constexpr uint32_t NoFallback = 1;
  // Only space in existing chunks: no new chunk, no dedicated memory.
  static constexpr uint32_t NoAllocation = 2;
  // Dedicated memory only where the driver requires it.
  static constexpr uint32_t IgnoreDedicatedPreference = 4;
  // Never a device-local memory type.
  static constexpr uint32_t NoDeviceLocal = 8;
};

inline constexpr VkExternalMemoryHandleTypeFlagBits VexaNoExportHandle = VkExternalMemoryHandleTypeFlagBits(0x7fffffff);

// What a storage request asks for besides the Vulkan memory requirements.
struct VexaAllocationInfo {
  uint64_t resourceCookie = 0;
  VkMemoryPropertyFlags properties = 0;
  uint32_t mode = 0;
  VkExternalMemoryHandleTypeFlagBits exportHandleType = VexaNoExportHandle;
};

// One VkDeviceMemory the allocator holds; memory is null when allocating failed.
struct VexaDeviceMemory {
  VkBuffer buffer = VK_NULL_HANDLE;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  VkDeviceSize size = 0;
  void* mapAddress = nullptr;
  VkDeviceAddress gpuAddress = 0;
  uint64_t cookie = 0;
};

struct VexaMemoryChunk {
  VexaMemoryChunk() = default;
  VexaMemoryChunk(const VexaMemoryChunk& other) { *this = other; }
  VexaMemoryChunk& operator=(const VexaMemoryChunk& other) {
    memory = other.memory;
    emptySince = other.emptySince;
    allocationList = other.allocationList;
    canRelocate.store(other.canRelocate.load(std::memory_order_relaxed), std::memory_order_relaxed);
    return *this;
  }

  VexaDeviceMemory memory;
  // Monotonic nanoseconds since a pass kept the chunk empty; 0 when not timed.
  uint64_t emptySince = 0;
  // Unmapped pool only.
  VexaResourceAllocation* allocationList = nullptr;
  // 0 while the chunk holds a pinned allocation. Pinning writes it under
  // the registry lock alone, the allocator under its own lock.
  std::atomic<uint32_t> canRelocate = 1;
};

// Chunks of one memory type, either all unmapped or all mapped, shared out
// by a page allocator, with a pool allocator for requests up to 32 KiB.
struct VexaMemoryPool {
  VexaMemoryPool() : poolAllocator(pageAllocator) {}

  VexaMemoryPool(const VexaMemoryPool&) = delete;
  VexaMemoryPool& operator=(const VexaMemoryPool&) = delete;

  std::vector<VexaMemoryChunk> chunks;
  VexaPageAllocator pageAllocator;
  VexaPoolAllocator poolAllocator;
  VkDeviceSize nextChunkSize = 0;
  VkDeviceSize maxChunkSize = 0;
  // Defragmentation, unmapped pool only: the chunk picked for emptying
  // (-1 for none) and budget relocation's rotating chunk cursor.
  int32_t defragChunk = -1;
  uint32_t defragCursor = 0;
};

using VexaSharedAllocationCache = VexaSharedAllocationCacheOf<VexaResourceAllocation, mutex>;

struct VexaMemoryHeap {
  uint32_t index = 0;
  uint32_t memoryTypes = 0;
  // Read without the lock by getHeapStats.
  std::atomic<uint64_t> memoryBudget = 0;
  VkMemoryHeap properties = {};
  bool enforceBudget = false;
  bool budgetExceeded = false;
};

struct VexaMemoryType {
  static constexpr uint32_t UnmappedPool = 0;
  static constexpr uint32_t MappedPool = 1;

  uint32_t index = 0;
  VkMemoryPropertyFlags propertyFlags = 0;
  uint32_t heapIndex = 0;
  VexaMemoryHeap* heap = nullptr;
  // Written under the allocator lock, read without it by getHeapStats.
  std::atomic<uint64_t> memoryAllocated = 0;
  std::atomic<uint64_t> memoryUsed = 0;
  // Usage of every chunk's global buffer; 0 for no global buffer.
  VkBufferUsageFlags bufferUsage = 0;
  std::array<VexaMemoryPool, 2> pools;
  // Created on first use under the allocator lock; releases read it without.
  std::atomic<VexaSharedAllocationCache*> sharedCache = nullptr;
};

class VexaMemoryAllocator;

// A caller's own free lists of small mapped buffer allocations, one per
// size class, refilled a 256 KiB batch at a time. Used by one thread.
class VexaAllocationCache {
public:
  VexaAllocationCache(VexaMemoryAllocator* allocator, uint32_t memoryTypes)
      : m_allocator(allocator), m_memoryTypes(memoryTypes) {}
  // Frees what the lists still hold.
  ~VexaAllocationCache();

  VexaAllocationCache(const VexaAllocationCache&) = delete;
  VexaAllocationCache& operator=(const VexaAllocationCache&) = delete;

  uint32_t memoryTypes() const { return m_memoryTypes; }

  // The head of the size's class list, unlinked, or null.
  VexaResourceAllocation* takeAllocation(uint64_t size);

private:
  friend class VexaMemoryAllocator;

  VexaMemoryAllocator* m_allocator;
  uint32_t m_memoryTypes;
  std::array<VexaResourceAllocation*, VexaAllocationSizeClasses::Count> m_lists = {};
};

// Totals of one heap, for the statistics display.
struct VexaMemoryStats {
  uint64_t memoryAllocated = 0;
  uint64_t memoryUsed = 0;
  uint64_t memoryBudget = 0;
};

struct VexaAllocationStats {
  struct MemoryType {
    VkMemoryPropertyFlags properties = 0;
    uint32_t heapIndex = 0;
    uint64_t allocated = 0;
    uint64_t used = 0;
    uint32_t chunkIndex = 0;
    uint32_t chunkCount = 0;
  };

  struct Chunk {
    uint64_t capacity = 0;
    uint64_t used = 0;
    uint32_t pageMaskIndex = 0;
    uint16_t pageCount = 0;
    uint8_t mapped = 0;
    uint8_t active = 0;
    uint32_t cookie = 0;
    uint32_t reserved = 0;
  };

  std::array<MemoryType, VK_MAX_MEMORY_TYPES> memoryTypes = {};
  std::vector<Chunk> chunks;
  std::vector<uint32_t> pageMasks;
};

// A buffer another component created, described by a storage of its own.
struct VexaBufferImportInfo {
  VkBuffer buffer = VK_NULL_HANDLE;
  VkDeviceSize offset = 0;
  void* mapAddress = nullptr;
};

// The device-memory allocator of one device: per memory type two pools of
// 4-256 MiB chunks (unmapped and mapped), sub-allocated by page and pool
// allocators, plus dedicated memory for large or driver-bound requests.
// Every buffer and image gets its storage here.
class VexaMemoryAllocator {
public:
  using RelocationList = VexaRelocationListOf<VexaPagedResource, mutex>;

  // Monotonic nanoseconds; tests drive the periodic work and chunk timers with their own.
  using Clock = std::function<uint64_t()>;

  // An empty clock reads the performance counter.
  explicit VexaMemoryAllocator(const VexaMemoryDeviceInfo& device, Clock clock = {});
  // Frees empty chunks and gives the adapter's counters back; live
  // allocations are a caller's error and are logged.
  ~VexaMemoryAllocator();

  VexaMemoryAllocator(const VexaMemoryAllocator&) = delete;
  VexaMemoryAllocator& operator=(const VexaMemoryAllocator&) = delete;

  // --- Memory requests. Null when nothing fits; neither logs nor throws.
  Rc<VexaResourceAllocation> allocateMemory(const VkMemoryRequirements& requirements, const VexaAllocationInfo& info);
  // Exactly the required size in a VkDeviceMemory of its own; next is the
  // caller's allocate-info chain (VkMemoryDedicatedAllocateInfo first).
  Rc<VexaResourceAllocation> allocateDedicatedMemory(const VkMemoryRequirements& requirements,
                                                     const VexaAllocationInfo& info, const void* next);

  // --- Storage of buffers and images. Null when no memory was found; a
  // failed creation or binding, a sparse request on a device without sparse
  // memory and a shared buffer throw VexaError. A shared image (its export
  // structures in sharedImageChain) always gets dedicated memory.
  Rc<VexaResourceAllocation> createBufferResource(const VkBufferCreateInfo& createInfo,
                                                  const VexaAllocationInfo& info, VexaAllocationCache* cache = nullptr);
  Rc<VexaResourceAllocation> createImageResource(const VkImageCreateInfo& createInfo, const VexaAllocationInfo& info,
                                                 const void* sharedImageChain = nullptr);

  // Opens the exported memory of a shared image as a kernel-mode resource
  // and fills the allocation's kmtResource (and, for a global KMT handle,
  // kmtGlobalShare). Failures are logged; the image stays usable without.
  void openSharedImageMemory(VexaResourceAllocation& allocation, VkExternalMemoryHandleTypeFlagBits handleType);

  // One 64 KiB page for sparse resources, or null.
  Rc<VexaResourceAllocation> createSparsePage();

  // Storage that only describes what the caller brought along.
  Rc<VexaResourceAllocation> createImportedBufferAllocation(const VkBufferCreateInfo& createInfo,
                                                            const VexaBufferImportInfo& import, uint64_t cookie);
  Rc<VexaResourceAllocation> createImportedImageAllocation(uint64_t cookie, VkImage image);

  // Registry of the device's paged resources by cookie.
  void registerResource(uint64_t cookie, VexaPagedResource* resource);
  void unregisterResource(uint64_t cookie);
  VexaPagedResource* lookupResource(uint64_t cookie);

  // --- Buffer allocation cache: small mapped buffers without the allocator lock.
  // Types whose global buffers serve the usage and have the properties.
  std::unique_ptr<VexaAllocationCache> createAllocationCache(VkBufferUsageFlags usage,
                                                             VkMemoryPropertyFlags properties);
  // Fills the requirements' class list of the cache from a shared batch or
  // free space of existing mapped chunks; false when neither has any.
  bool refillAllocationCache(VexaAllocationCache& cache, const VkMemoryRequirements& requirements);
  void freeAllocationCache(VexaAllocationCache& cache);

  // --- Budgets, statistics and housekeeping.
  // Called by the submission thread; runs the work at most every 500 ms.
  void runPeriodicWork();
  // Safe from any thread without the lock.
  VexaMemoryStats getHeapStats(uint32_t heapIndex) const;
  void getMemoryStats(VexaAllocationStats& stats);
  VexaAllocationCacheStats takeAllocationCounters();

  // The two reports of a request that found no memory.
  void logAllocationError(const VkMemoryRequirements& requirements) const;
  void logMemoryStats() const;

  // --- Queries.
  bool queryBufferMemoryRequirements(const VkBufferCreateInfo& createInfo, VkMemoryRequirements2& requirements) const;
  bool queryImageMemoryRequirements(const VkImageCreateInfo& createInfo, VkMemoryRequirements2& requirements) const;
  VkDeviceAddress getBufferDeviceAddress(VkBuffer buffer) const;

  // Properties up to 15 read the table; larger ones want every bit, else
  // fall back to their low four bits.
  uint32_t getMemoryTypesForProperties(VkMemoryPropertyFlags properties) const;
  uint32_t getMemoryTypesForBufferUsage(VkBufferUsageFlags usage) const;

  // --- Relocation and defragmentation.
  bool isDefragmentationEnabled() const;

  // Queues a resource that waits for better memory; takes the registry lock.
  void requestRelocation(VexaPagedResource* resource);

  // The storage stays where it is: budget relocation passes it over and
  // its chunk is not picked for emptying until the chunk empties again.
  void pinAllocation(VexaResourceAllocation* allocation);

  // What the command context drains at each flush.
  RelocationList& relocationList() { return m_relocations; }

  // --- Read access to the tables, for the device and for tests.
  uint32_t memoryTypeCount() const { return m_memTypeCount; }
  uint32_t memoryHeapCount() const { return m_memHeapCount; }
  const VexaMemoryType& memoryType(uint32_t index) const { return m_memTypes[index]; }
  const VexaMemoryHeap& memoryHeap(uint32_t index) const { return m_memHeaps[index]; }
  uint32_t memoryTypesByPropertyFlags(uint32_t index) const { return m_memTypesByPropertyFlags[index]; }
  uint32_t globalBufferMemoryTypes() const { return m_globalBufferMemoryTypes; }
  VkBufferUsageFlags globalBufferUsage() const { return m_globalBufferUsage; }
  uint32_t sparseMemoryTypes() const { return m_sparseMemoryTypes; }
  const VexaMemoryDeviceInfo& device() const { return m_device; }

private:
  friend class VexaResourceAllocation;

  // Objects per allocation block; the block's last slot links the previous block.
  static constexpr uint32_t AllocationsPerBlock = 1023;

  struct AllocationBlock;

  struct HeapReport {
    uint64_t allocated = 0;
    uint64_t used = 0;
    uint64_t budget = 0;
  };

  // Construction.
  void determineMemoryTypesByPropertyFlags();
  uint32_t determineSparseMemoryTypes() const;
  void determineBufferUsage();
  VkSharingMode fillSharing(VkBufferCreateInfo& info) const;
  uint32_t queryBufferTypeBits(VkBufferUsageFlags usage) const;

  // Allocation, allocator lock held.
  uint32_t selectMemoryTypes(uint32_t typeBits, VkMemoryPropertyFlags properties) const;
  VexaResourceAllocation* allocateMemoryLocked(const VkMemoryRequirements& requirements,
                                               const VexaAllocationInfo& info);
  uint64_t subAllocate(VexaMemoryPool& pool, VkDeviceSize size, VkDeviceSize alignment);
  VexaDeviceMemory allocateDeviceMemory(VexaMemoryType& type, VkDeviceSize size, const void* next);
  void createGlobalBuffer(VexaMemoryType& type, VexaDeviceMemory& memory);
  bool createChunk(VexaMemoryType& type, VexaMemoryPool& pool, VkMemoryPropertyFlags properties,
                   VkDeviceSize minSize, VkDeviceSize chunkSize);
  void mapDeviceMemory(VexaMemoryType& type, VexaDeviceMemory& memory, VkMemoryPropertyFlags properties);
  void setDebugNames(const VexaDeviceMemory& memory, const VexaMemoryType& type);
  void freeEmptyChunksInHeap(uint32_t heapIndex, VkDeviceSize pendingSize, uint64_t time);
  bool flushEmptyChunksInHeap(uint32_t heapIndex);

  // Allocation objects, allocator lock held.
  // A bare allocation object for sparse storage; takes the lock.
  Rc<VexaResourceAllocation> takeSparseStorage(uint64_t cookie);
  // The page table of a sparse image, with its metadata memory when the
  // format needs some; null when that memory cannot be found.
  Rc<VexaResourceAllocation> createSparseImageStorage(const VkImageCreateInfo& createInfo, VkImage image,
                                                      uint32_t memoryTypeBits, uint64_t cookie);
  VexaResourceAllocation* takeAllocationObject();
  void freeAllocationBlocks();
  VexaResourceAllocation* createAllocation(VexaMemoryType& type, uint32_t poolIndex, uint64_t address,
                                           VkDeviceSize size, const VexaAllocationInfo& info);
  VexaResourceAllocation* createDedicatedAllocation(VexaMemoryType& type, const VexaDeviceMemory& memory,
                                                    const VexaAllocationInfo& info);

  // Release.
  void releaseAllocation(VexaResourceAllocation* allocation);
  // A list linked through nextCached; allocator lock held.
  void freeAllocationList(VexaResourceAllocation* list);
  VexaSharedAllocationCache& sharedCache(VexaMemoryType& type);
  VexaResourceAllocation* carveCachedAllocations(VexaMemoryType& type, VkDeviceSize classSize,
                                                 VkDeviceSize alignment, uint32_t count);
  bool freeEmptyChunksInPool(VexaMemoryType& type, uint32_t poolIndex, VkDeviceSize pendingSize, uint64_t time);
  bool flushEmptyChunks(VexaMemoryType& type, uint32_t poolIndex);
  void freeDeviceMemory(VexaMemoryType& type, const VexaDeviceMemory& memory);

  // Budgets and statistics, allocator lock held. References the work lets
  // go of land in `released`, to be dropped once no lock is held.
  void performPeriodicWork(uint64_t now, std::vector<Rc<VexaPagedResource>>& released);
  void updateMemoryBudgets();
  uint64_t updateHeapStats(uint32_t heapIndex);
  uint64_t heapAllocated(uint32_t heapIndex) const;
  uint64_t heapUsed(uint32_t heapIndex) const;

  // Defragmentation steps, allocator lock held.
  void queueChunkRelocations(VexaMemoryType& type, std::vector<Rc<VexaPagedResource>>& released);
  void pickDefragChunk(VexaMemoryType& type);
  void relocateForBudget(VexaMemoryType& type, std::vector<Rc<VexaPagedResource>>& released);
  // A reference to the resource registered under the cookie, unless it is
  // already on its way out; registry lock held.
  Rc<VexaPagedResource> referenceRegisteredLocked(uint64_t cookie);

  // Storage creation.
  VexaResourceAllocation* createBufferAllocation(const VkBufferCreateInfo& createInfo,
                                                 const VexaAllocationInfo& info, VkBuffer buffer,
                                                 Rc<VexaResourceAllocation>& candidate);
  VkMemoryRequirements getBufferRequirements(VkBuffer buffer) const;
  void bindBuffer(VexaResourceAllocation* allocation, const VkBufferCreateInfo& createInfo, VkBuffer buffer);
  void refuseUnsupported(const char* path, const char* what) const;

  uint64_t now() const { return m_clock(); }

  VexaMemoryDeviceInfo m_device;
  Clock m_clock;
  std::array<uint32_t, 2> m_sharingQueueFamilies = {};

  mutable mutex m_mutex;

  uint32_t m_memTypeCount = 0;
  uint32_t m_memHeapCount = 0;
  std::array<VexaMemoryType, VK_MAX_MEMORY_TYPES> m_memTypes;
  std::array<VexaMemoryHeap, VK_MAX_MEMORY_HEAPS> m_memHeaps;
  VkBufferUsageFlags m_globalBufferUsage = ~0u;
  uint32_t m_globalBufferMemoryTypes = 0;
  uint32_t m_sparseMemoryTypes = 0;
  std::array<uint32_t, 16> m_memTypesByPropertyFlags = {};

  AllocationBlock* m_allocationBlocks = nullptr;
  VexaResourceAllocation* m_freeAllocations = nullptr;
  uint32_t m_liveAllocations = 0;

  uint64_t m_nextChunkCookie = 0;
  uint64_t m_nextPeriodicWork = 0;
  std::array<HeapReport, VK_MAX_MEMORY_HEAPS> m_reportedHeapStats = {};

  alignas(64) mutex m_registryMutex;
  std::unordered_map<uint64_t, VexaPagedResource*> m_registry;

  alignas(64) RelocationList m_relocations;
};

}  // namespace vexa
