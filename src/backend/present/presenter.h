#pragma once

#include <cstdint>
#include <vector>

#include <vulkan/vulkan.h>

#include "util/rc.h"
#include "util/thread.h"

namespace vexa {

class VexaLatencyTracker;

// One frame slot of swap-chain synchronisation, copied out with an acquired
// image: the present submission waits for `acquire` and signals `present`.
struct PresenterSync {
  VkSemaphore acquire = VK_NULL_HANDLE;
  VkSemaphore present = VK_NULL_HANDLE;
  VkFence fence = VK_NULL_HANDLE;
  bool fencePending = false;
};

// Skeleton: the presenter with its surface, swap chain and frame thread is
// not built yet. This stand-in answers the submission path's calls: it
// presents nothing, returns the result it was given (VK_SUCCESS by
// default) and keeps the frame ids it was handed, in order.
class Presenter : public RcObject {
public:
  enum class Event : uint32_t { Presented, Signalled, Dropped };

  struct FrameEvent {
    Event event;
    uint64_t frameId;
    bool operator==(const FrameEvent&) const = default;
  };

  // "vexa-submit", under the device-queue lock.
  VkResult presentImage(uint64_t frameId, const Rc<VexaLatencyTracker>&, uint32_t, const VkRectLayerKHR*) {
    return record(Event::Presented, frameId);
  }

  // "vexa-queue", once the work queued before the present has completed.
  void signalFrame(uint64_t frameId) { record(Event::Signalled, frameId); }

  // For a present that failed or was dropped after a device loss.
  void dropPresent(uint64_t frameId) { record(Event::Dropped, frameId); }

  void setPresentResult(VkResult result) {
    std::lock_guard lock(m_mutex);
    m_result = result;
  }

  std::vector<FrameEvent> events() {
    std::lock_guard lock(m_mutex);
    return m_events;
  }

private:
  VkResult record(Event event, uint64_t frameId) {
    std::lock_guard lock(m_mutex);
    m_events.push_back({event, frameId});
    return m_result;
  }

  vexa::mutex m_mutex;
  VkResult m_result = VK_SUCCESS;
  std::vector<FrameEvent> m_events;
};

}  // namespace vexa
