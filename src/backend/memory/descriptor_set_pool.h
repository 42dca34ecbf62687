#pragma once

#include <cstdint>

#include <vulkan/vulkan.h>

#include "backend/device/device_statistics.h"
#include "backend/memory/stat_counters.h"
#include "backend/pipelines/pipeline_layout.h"
#include "util/rc.h"
#include "util/small_vector.h"
#include "util/thread.h"
#include "vulkan/vulkan_device_functions.h"

namespace vexa {

// Descriptor sets of the legacy binding model for one command context.
// Every draw whose resources changed takes fresh sets from large Vulkan
// pools; sets are never freed singly, a whole pool is reset once every
// command list that took sets from it has completed. Allocation runs on
// the recording thread, recycling where command lists are reset.
class VexaDescriptorSetPool : public RcObject {
public:
  static constexpr uint32_t MaxSetsPerPool = 1024;

  // The device outlives the pool and its statistics.
  VexaDescriptorSetPool(Rc<VexaDeviceFunctions> vkd, VexaDeviceStatistics& deviceStatistics);
  ~VexaDescriptorSetPool();

  VexaDescriptorSetPool(const VexaDescriptorSetPool&) = delete;
  VexaDescriptorSetPool& operator=(const VexaDescriptorSetPool&) = delete;

  // trackingId is the allocating command list's sequence number. Throw
  // VexaError when neither the current pool nor a fresh one gives a set.
  VkDescriptorSet allocSet(uint64_t trackingId, VkDescriptorSetLayout layout);
  VkDescriptorSet allocSetForLayout(uint64_t trackingId, const VexaDescriptorSetLayout& layout);

  // One set per bit of setMask, lowest first, stored at its resource set
  // slot; bits past the layout's slots and other elements of sets are left
  // alone.
  void allocSets(uint64_t trackingId, const VexaPipelineLayout& layout, uint32_t setMask, VkDescriptorSet* sets);

  // Resets every retired pool whose last user is trackingId or older.
  void recyclePools(uint64_t trackingId);

  // Moves the sets allocated since the last call into the counter set.
  void collectStats(VexaStatCounterSet& counters);

  // Vulkan pools made so far.
  uint32_t poolCount();

private:
  enum class PoolState : uint32_t { Free = 0, Current = 1, Retired = 2 };

  struct Entry {
    VkDescriptorPool pool = VK_NULL_HANDLE;
    uint64_t lastUse = 0;
    PoolState state = PoolState::Free;
  };

  struct Current : Entry {
    uint32_t index = 0;
    // Sets taken since the pool became current.
    uint32_t sets = 0;
  };

  VkResult tryAlloc(VkDescriptorSetLayout layout, VkDescriptorSet* set);
  void pickPool();
  VkDescriptorPool createPool();

  Rc<VexaDeviceFunctions> m_vkd;
  VexaDeviceStatistics& m_deviceStatistics;
  uint64_t m_setsAllocated = 0;
  mutex m_lock;
  small_vector<Entry, 64> m_pools;
  Current m_current;
};

}  // namespace vexa
