#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <unordered_map>

#include "backend/memory/sampler.h"
#include "backend/memory/sampler_descriptor_heap.h"
#include "backend/memory/sampler_device_info.h"
#include "util/rc.h"
#include "util/thread.h"

namespace vexa {

// Every sampler of a device comes from here: one shared VexaSampler per
// key, in 2048 fixed slots. A sampler whose last reference goes stays in
// its slot, findable by its key, until its slot is the one released
// longest ago and a new key needs it; so a state seen again costs no Vulkan
// call, and a sampler's slot number is its index in the descriptor storage.
class VexaSamplerPool {
public:
  static constexpr uint32_t SlotCount = VexaSamplerDescriptorHeap::Capacity;

  // Builds the descriptor storage and the default sampler in slot 0;
  // throws VexaError when either fails.
  explicit VexaSamplerPool(VexaSamplerDeviceInfo device);
  // Destroys every sampler, live or cached, whatever references remain.
  ~VexaSamplerPool();

  VexaSamplerPool(const VexaSamplerPool&) = delete;
  VexaSamplerPool& operator=(const VexaSamplerPool&) = delete;

  // The sampler of the key with one reference for the caller; the default
  // sampler when all 2048 are referenced. Any thread. Throws VexaError when
  // the driver refuses a new sampler; the slot stays usable.
  Rc<VexaSampler> createSampler(const VexaSamplerKey& key);

  // Puts the slot on the reuse list unless a new reference came first.
  void recycleSampler(uint32_t slot);

  VexaSamplerSetInfo getSamplerSetInfo() const { return m_descriptorHeap.getSamplerSetInfo(); }
  VexaSamplerHeapInfo getSamplerHeapInfo() const { return m_descriptorHeap.getSamplerHeapInfo(); }

  // Samplers with at least one reference; readable without the lock.
  uint32_t liveCount() const { return m_liveCount.load(std::memory_order_relaxed); }

  const VexaSamplerDeviceInfo& deviceInfo() const { return m_device; }
  VexaSamplerDescriptorHeap& descriptorHeap() { return m_descriptorHeap; }

private:
  struct Slot {
    int32_t lruPrev = -1;
    int32_t lruNext = -1;
    std::optional<VexaSampler> sampler;
  };

  bool isOnReuseList(int32_t slot) const { return m_slots[slot].lruPrev != -1 || m_lruHead == slot; }
  void unlink(int32_t slot);
  void pushFront(int32_t slot);
  void pushBack(int32_t slot);
  void raiseLiveCount() { m_liveCount.store(m_liveCount.load(std::memory_order_relaxed) + 1); }
  void lowerLiveCount() { m_liveCount.store(m_liveCount.load(std::memory_order_relaxed) - 1); }

  VexaSamplerDeviceInfo m_device;
  VexaSamplerDescriptorHeap m_descriptorHeap;
  mutex m_lock;
  Slot m_slots[SlotCount];
  std::unordered_map<VexaSamplerKey, uint32_t, VexaKeyHash> m_lookup;
  int32_t m_lruHead = -1;
  int32_t m_lruTail = -1;
  std::atomic<uint32_t> m_liveCount = 0;
  Rc<VexaSampler> m_defaultSampler;
};

}  // namespace vexa
