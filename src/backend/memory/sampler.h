#pragma once

#include <atomic>
#include <cstdint>
#include <new>

#include <vulkan/vulkan.h>

#include "backend/memory/sampler_key.h"

namespace vexa {

class VexaSamplerPool;
struct VexaSamplerDeviceInfo;

// What a sampler contributes to a descriptor. The slot number is also the
// sampler's index in the pool's descriptor storage, which is all a shader
// needs to reach it.
struct VexaSamplerDescriptor {
  // Null when no Vulkan sampler was made.
  VkSampler sampler = VK_NULL_HANDLE;
  uint16_t index = 0;
};

// A shared sampler living in a slot of its pool. Dropping the last
// reference hands it back to the pool, which keeps it (and its Vulkan
// objects) so the same key revives it without a Vulkan call.
class VexaSampler {
public:
  // Builds the Vulkan sampler of the key and writes its descriptor; throws
  // VexaError when the driver refuses.
  VexaSampler(VexaSamplerPool* pool, const VexaSamplerKey& key, uint32_t slot);

  VexaSampler(const VexaSampler&) = delete;
  VexaSampler& operator=(const VexaSampler&) = delete;

  const VexaSamplerKey& key() const noexcept { return m_key; }
  const VexaSamplerDescriptor& descriptor() const noexcept { return m_descriptor; }

  void incRef() noexcept { m_refCount.fetch_add(1, std::memory_order_relaxed); }
  uint64_t decRef() noexcept { return m_refCount.fetch_sub(1, std::memory_order_acq_rel) - 1; }
  uint64_t refCount() const noexcept { return m_refCount.load(std::memory_order_acquire); }
  // Adds a reference; true when it is the only one.
  bool takeFirstRef() noexcept { return m_refCount.fetch_add(1, std::memory_order_acq_rel) == 0; }

  // Records that the command-list recording of the device's number
  // `recording` holds a reference; false when it already did. The lists of
  // every context of the device record at once, each under a number of its
  // own, so only the list that stored the number can find it here again;
  // two lists taking turns only add a reference more each.
  bool markTracked(uint64_t recording) noexcept {
    if (m_trackedBy.load(std::memory_order_relaxed) == recording)
      return false;
    m_trackedBy.store(recording, std::memory_order_relaxed);
    return true;
  }

  // Called once the count has dropped to zero.
  void release();

  // The last reference (an Rc or a tracked-object entry) hands the sampler
  // back to its pool instead of freeing it.
  void operator delete(VexaSampler* sampler, std::destroying_delete_t);

private:
  // Read and written whole by the recording threads, 32-bit ones included.
  static_assert(std::atomic<uint64_t>::is_always_lock_free);
  std::atomic<uint64_t> m_trackedBy = 0;
  std::atomic<uint64_t> m_refCount = 0;
  VexaSamplerPool* m_pool;
  VexaSamplerKey m_key;
  VexaSamplerDescriptor m_descriptor;
};

// The Vulkan create info of a key, with the structures it chains.
struct VexaSamplerCreateChain {
  VkSamplerCreateInfo info = {};
  VkSamplerReductionModeCreateInfo reduction = {};
  VkSamplerCustomBorderColorCreateInfoEXT customBorder = {};
  VkSamplerBorderColorComponentMappingCreateInfoEXT borderMapping = {};

  // Fills and links the structures; the chain must not move afterwards.
  VexaSamplerCreateChain(const VexaSamplerDeviceInfo& device, const VexaSamplerKey& key);
  VexaSamplerCreateChain(const VexaSamplerCreateChain&) = delete;
  VexaSamplerCreateChain& operator=(const VexaSamplerCreateChain&) = delete;
};

}  // namespace vexa
