#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include <vulkan/vulkan.h>

#include "util/rc.h"
#include "util/thread.h"

namespace vexa {

class VexaDevice;
class VexaGpuQueryAllocator;

// One slot of a VkQueryPool. Its users (client queries, the query
// manager's running query, the command lists that recorded it) hold it
// through Rc; the last one pushes it back on its allocator's free list.
class VexaGpuQuery {
public:
  VexaGpuQuery() = default;

  VexaGpuQuery(const VexaGpuQuery&) = delete;
  VexaGpuQuery& operator=(const VexaGpuQuery&) = delete;

  void incRef() noexcept { m_useCount.fetch_add(1, std::memory_order_relaxed); }
  int32_t decRef() noexcept { return m_useCount.fetch_sub(1, std::memory_order_acq_rel) - 1; }

  // What `delete` of the last use runs: the query goes back to its allocator.
  void operator delete(VexaGpuQuery* query, std::destroying_delete_t);

  VkQueryPool queryPool() const noexcept { return m_queryPool; }
  uint32_t index() const noexcept { return m_index; }

private:
  friend class VexaGpuQueryAllocator;

  VexaGpuQueryAllocator* m_allocator = nullptr;
  VexaGpuQuery* m_nextFree = nullptr;
  VkQueryPool m_queryPool = VK_NULL_HANDLE;
  uint32_t m_index = 0;
  std::atomic<int32_t> m_useCount = 0;
};

// Queries of one type, made a whole VkQueryPool at a time when the free
// list runs dry and recycled last in, first out.
class VexaGpuQueryAllocator {
public:
  VexaGpuQueryAllocator(VexaDevice* device, VkQueryType type, uint32_t queriesPerPool);
  // Every query must be back by then.
  ~VexaGpuQueryAllocator();

  VexaGpuQueryAllocator(const VexaGpuQueryAllocator&) = delete;
  VexaGpuQueryAllocator& operator=(const VexaGpuQueryAllocator&) = delete;

  // Null when the driver refuses a new pool (logged).
  Rc<VexaGpuQuery> allocQuery();
  void freeQuery(VexaGpuQuery* query);

  VkQueryType type() const noexcept { return m_queryType; }

private:
  struct Pool {
    VkQueryPool handle;
    std::unique_ptr<VexaGpuQuery[]> queries;
  };

  bool createPool();

  VexaDevice* m_device;
  VkQueryType m_queryType;
  uint32_t m_queriesPerPool;
  mutex m_lock;
  std::vector<Pool> m_pools;
  VexaGpuQuery* m_freeList = nullptr;
};

// The device's query allocators: occlusion, pipeline statistics,
// timestamps and transform-feedback streams.
class VexaGpuQueryPool {
public:
  explicit VexaGpuQueryPool(VexaDevice* device);

  VexaGpuQueryPool(const VexaGpuQueryPool&) = delete;
  VexaGpuQueryPool& operator=(const VexaGpuQueryPool&) = delete;

  // Null for a type outside the four (logged) or when no pool could be made.
  Rc<VexaGpuQuery> allocQuery(VkQueryType type);

  VexaDevice* device() const noexcept { return m_device; }

private:
  VexaDevice* m_device;
  // Destroyed last first, as declared.
  std::array<VexaGpuQueryAllocator, 4> m_allocators;
};

}  // namespace vexa
