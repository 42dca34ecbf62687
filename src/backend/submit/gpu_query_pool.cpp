/*
 * Hands out query slots by type and takes them back when their last user lets go. The allocator
 * for the type pops its free list, and makes a whole Vulkan query pool when that list is empty.
 * Deleting a slot pushes it back on the list instead of freeing memory. Each allocator's mutex
 * guards its free list and its pools.
 */
#include "backend/submit/gpu_query_pool.h"

#include <mutex>

#include "backend/device/device.h"
#include "util/format.h"
#include "util/log.h"

namespace vexa {

namespace {

// Bits 0-10: every pipeline statistic Vulkan 1.0 defines.
constexpr VkQueryPipelineStatisticFlags AllPipelineStatistics = 0x7ff;

}  // namespace

// A destroying delete receives the object before any destructor has run, so the slot is still
// alive and can go straight back on the list.
void VexaGpuQuery::operator delete(VexaGpuQuery* query, std::destroying_delete_t) {
  query->m_allocator->freeQuery(query);
}

VexaGpuQueryAllocator::VexaGpuQueryAllocator(VexaDevice* device, VkQueryType type, uint32_t queriesPerPool)
    : m_device(device), m_queryType(type), m_queriesPerPool(queriesPerPool) {}

VexaGpuQueryAllocator::~VexaGpuQueryAllocator() {
  const VexaDeviceFunctions& vk = *m_device->vkd();
  for (const Pool& pool : m_pools)
    vk.vkDestroyQueryPool(vk.device(), pool.handle, nullptr);
}

Rc<VexaGpuQuery> VexaGpuQueryAllocator::allocQuery() {
  std::lock_guard lock(m_lock);
  // A pool the driver refused leaves the list empty: no query then, and
  // callers record nothing for it.
  if (!m_freeList && !createPool())
    return nullptr;
  VexaGpuQuery* query = std::exchange(m_freeList, m_freeList->m_nextFree);
  query->m_nextFree = nullptr;
  return query;
}

void VexaGpuQueryAllocator::freeQuery(VexaGpuQuery* query) {
  std::lock_guard lock(m_lock);
  query->m_nextFree = m_freeList;
  m_freeList = query;
}

bool VexaGpuQueryAllocator::createPool() {
  const VexaDeviceFunctions& vk = *m_device->vkd();
  VkQueryPoolCreateInfo info = {};
  info.sType = VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO;
  info.queryType = m_queryType;
  info.queryCount = m_queriesPerPool;
  if (m_queryType == VK_QUERY_TYPE_PIPELINE_STATISTICS)
    info.pipelineStatistics = AllPipelineStatistics;
  VkQueryPool handle = VK_NULL_HANDLE;
  if (vk.vkCreateQueryPool(vk.device(), &info, nullptr, &handle) != VK_SUCCESS) {
    Logger::err(str::format("VEXA: Failed to create query pool (", uint32_t(m_queryType), "; ", m_queriesPerPool,
                            ")"));
    return false;
  }

  // The slots sit in an array of their own, so pointers to them stay valid when m_pools grows and
  // moves its entries.
  Pool& pool = m_pools.emplace_back(Pool{handle, std::make_unique<VexaGpuQuery[]>(m_queriesPerPool)});
  for (uint32_t i = 0; i < m_queriesPerPool; i++) {
    VexaGpuQuery& query = pool.queries[i];
    query.m_allocator = this;
    query.m_queryPool = handle;
    query.m_index = i;
    // With 1024 queries, slot 0 links to 1 and slot 1023 to null, so index 0 is handed out first.
    query.m_nextFree = i + 1 < m_queriesPerPool ? &pool.queries[i + 1] : nullptr;
  }
  // Overwrites the list head, so this may run only with the list empty and the lock held.
  m_freeList = &pool.queries[0];
  return true;
}

// No Vulkan pool is made here; each allocator creates its first one on its first allocation.
VexaGpuQueryPool::VexaGpuQueryPool(VexaDevice* device)
    : m_device(device),
      m_allocators{{
          {device, VK_QUERY_TYPE_OCCLUSION, 16384},
          {device, VK_QUERY_TYPE_PIPELINE_STATISTICS, 1024},
          {device, VK_QUERY_TYPE_TIMESTAMP, 1024},
          {device, VK_QUERY_TYPE_TRANSFORM_FEEDBACK_STREAM_EXT, 1024},
      }} {}

Rc<VexaGpuQuery> VexaGpuQueryPool::allocQuery(VkQueryType type) {
  for (VexaGpuQueryAllocator& allocator : m_allocators) {
    if (allocator.type() == type)
      return allocator.allocQuery();
  }
  Logger::err(str::format("VEXA: Unhandled query type: ", uint32_t(type)));
  return nullptr;
}

}  // namespace vexa
