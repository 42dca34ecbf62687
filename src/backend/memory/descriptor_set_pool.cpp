#include "backend/memory/descriptor_set_pool.h"

#include <mutex>

#include "util/error.h"
#include "util/format.h"
#include "vulkan/vulkan_print.h"

namespace vexa {

VexaDescriptorSetPool::VexaDescriptorSetPool(Rc<VexaDeviceFunctions> vkd, VexaDeviceStatistics& deviceStatistics)
    : m_vkd(std::move(vkd)), m_deviceStatistics(deviceStatistics) {}

VexaDescriptorSetPool::~VexaDescriptorSetPool() {
  for (const Entry& entry : m_pools)
    m_vkd->vkDestroyDescriptorPool(m_vkd->device(), entry.pool, nullptr);
  m_deviceStatistics.add(VexaStatCounter::DescriptorPools, -uint64_t(m_pools.size()));
}

VkDescriptorSet VexaDescriptorSetPool::allocSet(uint64_t trackingId, VkDescriptorSetLayout layout) {
  VkDescriptorSet set = VK_NULL_HANDLE;
  // A failure of the current pool only means it is full, whatever the
  // driver calls it; a fresh pool failing is an error. Drivers that never
  // refuse (lavapipe) would let one pool grow without end, never reset:
  // a pool is full at its set count whatever the driver says.
  if (!m_current.pool || m_current.sets == MaxSetsPerPool || tryAlloc(layout, &set) != VK_SUCCESS) {
    pickPool();
    const VkResult result = tryAlloc(layout, &set);
    if (result != VK_SUCCESS)
      throw VexaError(str::format("Failed to allocate descriptor set: ", result));
  }
  m_setsAllocated++;
  m_current.sets++;
  m_current.lastUse = trackingId;
  return set;
}

VkDescriptorSet VexaDescriptorSetPool::allocSetForLayout(uint64_t trackingId, const VexaDescriptorSetLayout& layout) {
  return allocSet(trackingId, layout.getSetLayout());
}

void VexaDescriptorSetPool::allocSets(uint64_t trackingId, const VexaPipelineLayout& layout, uint32_t setMask,
                                      VkDescriptorSet* sets) {
  for (uint32_t set = 0; set < VexaPipelineLayoutKey::MaxSetLayouts; set++) {
    if (setMask & (1u << set))
      sets[set] = allocSetForLayout(trackingId, *layout.getSetLayout(set));
  }
}

VkResult VexaDescriptorSetPool::tryAlloc(VkDescriptorSetLayout layout, VkDescriptorSet* set) {
  VkDescriptorSetAllocateInfo info = {};
  info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
  info.descriptorPool = m_current.pool;
  info.descriptorSetCount = 1;
  info.pSetLayouts = &layout;
  return m_vkd->vkAllocateDescriptorSets(m_vkd->device(), &info, set);
}

void VexaDescriptorSetPool::pickPool() {
  std::lock_guard lock(m_lock);
  if (m_current.pool) {
    Entry& retired = m_pools[m_current.index];
    retired.pool = m_current.pool;
    retired.lastUse = m_current.lastUse;
    retired.state = PoolState::Retired;
    m_current = Current();
  }
  for (uint32_t i = 0; i < m_pools.size(); i++) {
    if (m_pools[i].state == PoolState::Free) {
      m_pools[i].state = PoolState::Current;
      m_current.Entry::operator=(m_pools[i]);
      m_current.index = i;
      return;
    }
  }
  // Made before the entry exists, so a failed creation leaves no entry
  // without a pool.
  Entry entry;
  entry.pool = createPool();
  entry.state = PoolState::Current;
  m_pools.push_back(entry);
  m_current.Entry::operator=(entry);
  m_current.index = uint32_t(m_pools.size() - 1);
}

VkDescriptorPool VexaDescriptorSetPool::createPool() {
  static constexpr VkDescriptorPoolSize Sizes[] = {
      {VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 512},        {VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 256},
      {VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER, 512}, {VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER, 256},
      {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 2048},      {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 512},
      {VK_DESCRIPTOR_TYPE_INPUT_ATTACHMENT, 16},
  };
  VkDescriptorPoolCreateInfo info = {};
  info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
  info.maxSets = MaxSetsPerPool;
  info.poolSizeCount = uint32_t(std::size(Sizes));
  info.pPoolSizes = Sizes;
  VkDescriptorPool pool = VK_NULL_HANDLE;
  const VkResult result = m_vkd->vkCreateDescriptorPool(m_vkd->device(), &info, nullptr, &pool);
  if (result != VK_SUCCESS)
    throw VexaError(str::format("Failed create descriptor pool: ", result));
  m_deviceStatistics.add(VexaStatCounter::DescriptorPools, 1);
  return pool;
}

void VexaDescriptorSetPool::recyclePools(uint64_t trackingId) {
  struct Done {
    uint32_t index;
    VkDescriptorPool pool;
  };
  small_vector<Done, 16> done;
  {
    std::lock_guard lock(m_lock);
    for (uint32_t i = 0; i < m_pools.size(); i++) {
      if (m_pools[i].state == PoolState::Retired && m_pools[i].lastUse <= trackingId)
        done.push_back({i, m_pools[i].pool});
    }
  }
  // Retired pools are touched by no one else until they are freed below;
  // the entry list itself may grow meanwhile, so only the copies are read.
  for (const Done& entry : done)
    m_vkd->vkResetDescriptorPool(m_vkd->device(), entry.pool, 0);
  std::lock_guard lock(m_lock);
  for (const Done& entry : done)
    m_pools[entry.index].state = PoolState::Free;
}

void VexaDescriptorSetPool::collectStats(VexaStatCounterSet& counters) {
  counters.add(VexaStatCounter::DescriptorSets, m_setsAllocated);
  m_setsAllocated = 0;
}

uint32_t VexaDescriptorSetPool::poolCount() {
  std::lock_guard lock(m_lock);
  return uint32_t(m_pools.size());
}

}  // namespace vexa
