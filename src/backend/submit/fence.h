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

inline void* const VexaInvalidHandle = reinterpret_cast<void*>(~uintptr_t(0));  // INVALID_HANDLE_VALUE

struct VexaFenceCreateInfo {
  uint64_t initialValue = 0;
  // The Win32 handle type the semaphore is shared under: an NT handle
  // (OPAQUE_WIN32) or a global kernel-mode name (OPAQUE_WIN32_KMT).
  // MAX_ENUM shares nothing.
  VkExternalSemaphoreHandleTypeFlagBits sharedType = VK_EXTERNAL_SEMAPHORE_HANDLE_TYPE_FLAG_BITS_MAX_ENUM;
  // A handle of that type to import; INVALID_HANDLE_VALUE makes a new semaphore.
  void* sharedHandle = VexaInvalidHandle;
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

  // A Win32 handle of the semaphore under the fence's shared type;
  // INVALID_HANDLE_VALUE for a fence that could not export it, or after a
  // logged failure.
  // An NT handle belongs to the caller.
  void* sharedHandle() const;

  // The kernel-mode synchronisation object opened for a shared semaphore,
  // and the global name it was opened from (KMT handles only); 0 for none.
  uint32_t d3dkmtSyncObject() const { return m_d3dkmtSyncObject; }
  uint32_t d3dkmtSharedHandle() const { return m_d3dkmtSharedHandle; }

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

  void openSyncObject();

  Rc<VexaDeviceFunctions> m_vkd;
  VexaFenceCreateInfo m_info;
  VkSemaphore m_semaphore = VK_NULL_HANDLE;
  // The semaphore was made exportable under the shared type.
  bool m_exported = false;
  uint32_t m_d3dkmtSyncObject = 0;
  uint32_t m_d3dkmtSharedHandle = 0;
  Rc<Waiter> m_waiter;
  vexa::thread m_thread;
};

}  // namespace vexa
