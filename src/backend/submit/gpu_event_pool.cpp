#include "backend/submit/gpu_event_pool.h"

#include <mutex>

#include "backend/device/device.h"
#include "util/error.h"
#include "util/format.h"
#include "vulkan/vulkan_print.h"

namespace vexa {

VexaGpuEvent::VexaGpuEvent(VexaGpuEventPool& pool) : m_pool(&pool) {
  const VexaDeviceFunctions& vk = *pool.vkd();
  VkEventCreateInfo info = {};
  info.sType = VK_STRUCTURE_TYPE_EVENT_CREATE_INFO;
  const VkResult result = vk.vkCreateEvent(vk.device(), &info, nullptr, &m_handle);
  if (result != VK_SUCCESS)
    throw VexaError(str::format("Failed to create event: ", result));
}

VexaGpuEvent::~VexaGpuEvent() {
  const VexaDeviceFunctions& vk = *m_pool->vkd();
  vk.vkDestroyEvent(vk.device(), m_handle, nullptr);
}

void VexaGpuEvent::operator delete(VexaGpuEvent* event, std::destroying_delete_t) {
  event->m_pool->freeEvent(event);
}

VexaGpuEventPool::VexaGpuEventPool(VexaDevice* device) : m_vkd(device->vkd()) {}

VexaGpuEventPool::~VexaGpuEventPool() = default;

Rc<VexaGpuEvent> VexaGpuEventPool::allocEvent() {
  std::lock_guard lock(m_lock);
  while (!m_freeEvents.empty()) {
    VexaGpuEvent* event = m_freeEvents.back();
    m_freeEvents.pop_back();
    // A recycled event may still read as set from its last signal; one the
    // driver cannot reset would report a signal that never happened.
    if (m_vkd->vkResetEvent(m_vkd->device(), event->m_handle) == VK_SUCCESS)
      return event;
    m_vkd->vkDestroyEvent(m_vkd->device(), std::exchange(event->m_handle, VK_NULL_HANDLE), nullptr);
  }
  // A new event starts unsignalled.
  return &m_events.emplace_back(*this);
}

void VexaGpuEventPool::freeEvent(VexaGpuEvent* event) {
  std::lock_guard lock(m_lock);
  m_freeEvents.push_back(event);
}

}  // namespace vexa
