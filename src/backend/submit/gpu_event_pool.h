#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <new>
#include <vector>

#include <vulkan/vulkan.h>

#include "util/rc.h"
#include "util/thread.h"
#include "vulkan/vulkan_device_functions.h"

namespace vexa {

class VexaDevice;
class VexaGpuEventPool;

// One pooled VkEvent. Its users (a client event, the command list that
// recorded it) hold it through Rc; the last one hands it back to its pool
// instead of destroying it, because a signal should cost a reset, not an
// event creation.
class VexaGpuEvent {
public:
  // Throws VexaError when the driver refuses the event.
  explicit VexaGpuEvent(VexaGpuEventPool& pool);
  ~VexaGpuEvent();

  VexaGpuEvent(const VexaGpuEvent&) = delete;
  VexaGpuEvent& operator=(const VexaGpuEvent&) = delete;

  void incRef() noexcept { m_useCount.fetch_add(1, std::memory_order_relaxed); }
  int32_t decRef() noexcept { return m_useCount.fetch_sub(1, std::memory_order_acq_rel) - 1; }

  // What `delete` of the last use runs: the event goes back to its pool.
  void operator delete(VexaGpuEvent* event, std::destroying_delete_t);

  VkEvent handle() const noexcept { return m_handle; }

private:
  friend class VexaGpuEventPool;

  VexaGpuEventPool* m_pool;
  VkEvent m_handle = VK_NULL_HANDLE;
  std::atomic<int32_t> m_useCount = 0;
};

// The device's recycled Vulkan events; the most recently returned event is
// handed out first. Events live as long as the pool.
class VexaGpuEventPool {
public:
  explicit VexaGpuEventPool(VexaDevice* device);
  // Every event must be back by then.
  ~VexaGpuEventPool();

  VexaGpuEventPool(const VexaGpuEventPool&) = delete;
  VexaGpuEventPool& operator=(const VexaGpuEventPool&) = delete;

  // A reset event. An event the driver fails to reset is destroyed rather
  // than handed out in an unknown state. Throws VexaError when a new event
  // cannot be created.
  Rc<VexaGpuEvent> allocEvent();

  void freeEvent(VexaGpuEvent* event);

  const Rc<VexaDeviceFunctions>& vkd() const noexcept { return m_vkd; }

private:
  Rc<VexaDeviceFunctions> m_vkd;
  mutex m_lock;
  // Owns every event made; a deque keeps their addresses while it grows.
  std::deque<VexaGpuEvent> m_events;
  std::vector<VexaGpuEvent*> m_freeEvents;
};

}  // namespace vexa
