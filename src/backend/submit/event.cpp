/*
 * Swaps the pooled GPU event behind a client event and polls it, with the status cached so that a
 * signal seen once is answered without the driver.
 */
#include "backend/submit/event.h"

#include <mutex>

#include "backend/device/device.h"

namespace vexa {

VexaEvent::VexaEvent(Rc<VexaDevice> device) : m_device(std::move(device)) {}

VexaEvent::~VexaEvent() = default;

void VexaEvent::assignGpuEvent(Rc<VexaGpuEvent> event) {
  Rc<VexaGpuEvent> previous;
  {
    std::lock_guard lock(m_lock);
    previous = std::exchange(m_gpuEvent, std::move(event));
    m_status = VK_NOT_READY;
  }
  // Returning the old event takes the pool's lock; not under the spin lock.
}

VexaEventStatus VexaEvent::test() {
  // Declared before the lock, so a finished event is released after the unlock and its return to
  // the pool runs outside the spin lock.
  Rc<VexaGpuEvent> done;
  std::lock_guard lock(m_lock);
  if (m_status == VK_EVENT_SET)
    return VexaEventStatus::Signaled;
  if (!m_gpuEvent)
    return VexaEventStatus::Invalid;
  const VexaDeviceFunctions& vk = *m_device->vkd();
  m_status = vk.vkGetEventStatus(vk.device(), m_gpuEvent->handle());
  if (m_status == VK_EVENT_SET) {
    done = std::move(m_gpuEvent);
    return VexaEventStatus::Signaled;
  }
  return m_status == VK_EVENT_RESET ? VexaEventStatus::Pending : VexaEventStatus::Invalid;
}

}  // namespace vexa
