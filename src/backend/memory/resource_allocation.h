#pragma once

#include <atomic>
#include <cstdint>
#include <new>

#include <vulkan/vulkan.h>

namespace vexa {

class VexaBufferViewMap;
class VexaImageViewMap;
class VexaSparsePageMap;
class VexaMemoryAllocator;
class VexaAllocationCache;
struct VexaBufferViewKey;
struct VexaDescriptor;
struct VexaImageViewKey;
struct VexaMemoryType;

// The storage of one buffer or image: a range of a chunk, a whole
// VkDeviceMemory, storage brought along by the caller, or no memory (a
// sparse resource), with the Vulkan buffer or image that lives in it.
// Objects come from the allocator's blocks, never from the heap one by
// one; the last Rc hands the object back to its allocator.
class VexaResourceAllocation {
public:
  enum Flag : uint32_t {
    OwnsMemory = 0x01,
    OwnsBuffer = 0x02,
    OwnsImage = 0x04,
    Cached = 0x08,
    Relocatable = 0x10,
    Imported = 0x20,
    ClearOnFree = 0x40,
  };

  // A range of a chunk packs the chunk index above this many offset bits.
  static constexpr uint32_t ChunkOffsetBits = 28;
  static constexpr uint64_t ChunkOffsetMask = (uint64_t(1) << ChunkOffsetBits) - 1;
  // The address of an allocation that owns its memory.
  static constexpr uint64_t DedicatedAddress = uint64_t(1) << 63;

  VexaResourceAllocation(const VexaResourceAllocation&) = delete;
  VexaResourceAllocation& operator=(const VexaResourceAllocation&) = delete;

  void incRef() noexcept { m_refCount.fetch_add(1, std::memory_order_relaxed); }
  uint32_t decRef() noexcept { return m_refCount.fetch_sub(1, std::memory_order_acq_rel) - 1; }

  // What `delete` of the last Rc runs: the object goes back to its
  // allocator's free list instead of the heap.
  void operator delete(VexaResourceAllocation* allocation, std::destroying_delete_t);

  uint32_t flags() const noexcept { return m_flags; }
  uint64_t resourceCookie() const noexcept { return m_resourceCookie; }
  VkDeviceMemory memory() const noexcept { return m_memory; }
  uint64_t address() const noexcept { return m_address; }
  // Where the memory binds; 0 for dedicated memory.
  VkDeviceSize bindOffset() const noexcept { return m_address & ChunkOffsetMask; }
  VkDeviceSize size() const noexcept { return m_size; }
  void* mapAddress() const noexcept { return m_mapAddress; }
  VkBuffer buffer() const noexcept { return m_buffer; }
  VkDeviceSize bufferOffset() const noexcept { return m_bufferOffset; }
  VkDeviceAddress bufferAddress() const noexcept { return m_bufferAddress; }
  VkImage image() const noexcept { return m_image; }
  VexaMemoryAllocator* allocator() const noexcept { return m_allocator; }
  // Null for sparse and imported storage.
  const VexaMemoryType* memoryType() const noexcept { return m_type; }
  // The graphics kernel's resource and global share handle of a shared
  // image's memory; 0 otherwise.
  uint32_t kmtResource() const noexcept { return m_kmtResource; }
  uint32_t kmtGlobalShare() const noexcept { return m_kmtGlobalShare; }
  // The page table of sparse storage, owned by it; null otherwise.
  VexaSparsePageMap* sparsePageMap() const noexcept { return m_sparsePageMap; }

  // Views of this storage, made on first request and destroyed with it.
  // The first request must not race another first request on the same
  // allocation; later ones are a look-up under the map's lock.
  const VexaDescriptor* getBufferView(const VexaBufferViewKey& key);
  const VexaDescriptor* getImageView(const VexaImageViewKey& key);

private:
  friend class VexaMemoryAllocator;
  friend class VexaAllocationCache;
  template <typename Allocation, typename Lock>
  friend class VexaSharedAllocationCacheOf;

  VexaResourceAllocation*& nextCached() noexcept { return m_nextCached; }

  VexaResourceAllocation() = default;
  ~VexaResourceAllocation() = default;

  // Destroys the Vulkan objects the allocation owns; allocator lock held.
  void destroy();
  // The views go before the buffer or image they look at.
  void destroyViewMaps() noexcept;

  // Every field back to its initial value but the reference count, which
  // is 0 whenever an object is cleared.
  void clear() noexcept;

  std::atomic<uint32_t> m_refCount = {0};
  uint32_t m_flags = 0;
  uint64_t m_resourceCookie = 0;
  VkDeviceMemory m_memory = VK_NULL_HANDLE;
  uint64_t m_address = 0;
  VkDeviceSize m_size = 0;
  void* m_mapAddress = nullptr;
  VkBuffer m_buffer = VK_NULL_HANDLE;
  VkDeviceSize m_bufferOffset = 0;
  VkDeviceAddress m_bufferAddress = 0;
  VkImage m_image = VK_NULL_HANDLE;
  VexaMemoryAllocator* m_allocator = nullptr;
  VexaMemoryType* m_type = nullptr;
  // Free-list link while the object is not in use.
  VexaResourceAllocation* m_nextFree = nullptr;
  // The chunk's allocation list (unmapped pool only).
  VexaResourceAllocation* m_prevInChunk = nullptr;
  VexaResourceAllocation* m_nextInChunk = nullptr;
  // Link of the allocation cache's lists.
  VexaResourceAllocation* m_nextCached = nullptr;
  VexaBufferViewMap* m_bufferViews = nullptr;
  VexaImageViewMap* m_imageViews = nullptr;
  VexaSparsePageMap* m_sparsePageMap = nullptr;
  uint32_t m_kmtResource = 0;
  uint32_t m_kmtGlobalShare = 0;
};

}  // namespace vexa
