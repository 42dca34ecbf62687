#pragma once

#include <cstdint>
#include <functional>
#include <queue>
#include <vector>

#include <vulkan/vulkan.h>

#include "util/rc.h"
#include "util/thread.h"
#include "vulkan/vulkan_device_functions.h"

namespace vexa {

class VexaDevice;

struct VexaFenceCreateInfo {
  uint64_t initialValue = 0;
  // Sharing through Win32 handles is not supported: anything but the
  // defaults is refused with an error log and the fence works unshared.
  VkExternalSemaphoreHandleTypeFlagBits sharedType = VK_EXTERNAL_SEMAPHORE_HANDLE_TYPE_FLAG_BITS_MAX_ENUM;
  void* sharedHandle = reinterpret_cast<void*>(~uintptr_t(0));  // INVALID_HANDLE_VALUE
};

// A Vulkan timeline semaphore whose counter only grows. Command lists wait
// on and signal it in their submissions; callbacks can wait for a value on
// a waiter thread that starts with the first callback that has to wait.
class VexaFence : public RcObject {
public:
  // Throws VexaError when the semaphore cannot be created.
  VexaFence(VexaDevice* device, const VexaFenceCreateInfo& info);
  // Queued callbacks whose value was never reached are destroyed unrun.
  ~VexaFence();

  VexaFence(const VexaFence&) = delete;
  VexaFence& operator=(const VexaFence&) = delete;

  VkSemaphore handle() const { return m_semaphore; }

  // The counter; 0 after a logged failure.
  uint64_t getValue() const;

  // Blocks until the counter reaches the value, without a time-out.
  void wait(uint64_t value) const;

  // Runs the callback at once on this thread when the value was reached,
  // else on the waiter thread once it is, with the fence's lock held: it
  // must not queue an unreached value on the same fence.
  void enqueueWait(uint64_t value, std::function<void()>&& event);

private:
  struct QueueItem {
    uint64_t value;
    std::function<void()> event;
    bool operator>(const QueueItem& other) const { return value > other.value; }
  };

  // What the waiter thread works on. It outlives the fence when a callback
  // drops the fence's last reference on the waiter thread itself: that
  // thread cannot join itself, so it is let go and ends once the callback
  // returns, without touching the fence again.
  struct Waiter : RcObject {
    Rc<VexaDeviceFunctions> vkd;
    VkSemaphore semaphore = VK_NULL_HANDLE;
    vexa::mutex mutex;
    vexa::condition_variable cond;
    std::priority_queue<QueueItem, std::vector<QueueItem>, std::greater<QueueItem>> queue;
    bool running = false;

    void run();
  };

  Rc<VexaDeviceFunctions> m_vkd;
  VexaFenceCreateInfo m_info;
  VkSemaphore m_semaphore = VK_NULL_HANDLE;
  Rc<Waiter> m_waiter;
  vexa::thread m_thread;
};

}  // namespace vexa
