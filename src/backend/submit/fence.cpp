/*
 * Wraps a Vulkan timeline semaphore, optionally shared through a Win32 handle, and runs callbacks
 * once its counter reaches their values. Construction creates the semaphore, imports a payload if
 * one is given, then opens its kernel-mode object. A callback whose value is already reached runs
 * on the calling thread; others enter a queue, smallest value first, that one waiter thread
 * drains. Fence and thread share a reference-counted block whose mutex guards the queue and the
 * running flag.
 */
#include "backend/submit/fence.h"

#include <mutex>

#include "backend/device/device.h"
#include "util/error.h"
#include "util/format.h"
#include "util/kernel_calls.h"
#include "util/log.h"
#include "vulkan/vulkan_print.h"

namespace vexa {

namespace {

// The waiter whose loop runs on this thread, if any: a fence destroyed by
// one of its own callbacks must not wait for the thread that runs it.
thread_local const void* t_runningWaiter = nullptr;

// 10 ms. A thread blocked in vkWaitSemaphores does not notice the condition variable, so this
// bounds how long a stop request, or a callback queued just after its value was reached, goes
// unseen.
constexpr uint64_t WaiterPollNs = 10'000'000;

}  // namespace

VexaFence::VexaFence(VexaDevice* device, const VexaFenceCreateInfo& info)
    : m_vkd(device->vkd()), m_info(info), m_waiter(new Waiter()) {
  const bool shared = info.sharedType != VK_EXTERNAL_SEMAPHORE_HANDLE_TYPE_FLAG_BITS_MAX_ENUM;

  VkSemaphoreTypeCreateInfo type = {};
  type.sType = VK_STRUCTURE_TYPE_SEMAPHORE_TYPE_CREATE_INFO;
  type.semaphoreType = VK_SEMAPHORE_TYPE_TIMELINE;
  type.initialValue = info.initialValue;

  VkExternalSemaphoreFeatureFlags features = 0;
  VkExportSemaphoreCreateInfo exportInfo = {};
  if (shared) {
    const VexaAdapter& adapter = *device->adapter();
    VkPhysicalDeviceExternalSemaphoreInfo query = {};
    query.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_EXTERNAL_SEMAPHORE_INFO;
    // The timeline type is chained in because support is asked for that kind of semaphore; the
    // answer for a binary one may differ.
    query.pNext = &type;
    query.handleType = info.sharedType;
    VkExternalSemaphoreProperties properties = {};
    properties.sType = VK_STRUCTURE_TYPE_EXTERNAL_SEMAPHORE_PROPERTIES;
    adapter.instanceFunctions()->vkGetPhysicalDeviceExternalSemaphoreProperties(adapter.handle(), &query,
                                                                               &properties);
    features = properties.externalSemaphoreFeatures;
    if (features & VK_EXTERNAL_SEMAPHORE_FEATURE_EXPORTABLE_BIT) {
      exportInfo.sType = VK_STRUCTURE_TYPE_EXPORT_SEMAPHORE_CREATE_INFO;
      exportInfo.handleTypes = info.sharedType;
      type.pNext = &exportInfo;
      m_exported = true;
    } else {
      Logger::warn(str::format("Exporting semaphores of type ", uint32_t(info.sharedType), " not supported by device"));
    }
  }

  VkSemaphoreCreateInfo create = {};
  create.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
  create.pNext = &type;
  if (m_vkd->vkCreateSemaphore(m_vkd->device(), &create, nullptr, &m_semaphore) != VK_SUCCESS)
    throw VexaError("Failed to create timeline semaphore");
  // The waiter holds its own reference to the functions and a copy of the handle, so its loop does
  // not need the fence.
  m_waiter->vkd = m_vkd;
  m_waiter->semaphore = m_semaphore;

  if (info.sharedHandle != VexaInvalidHandle) {
    if (features & VK_EXTERNAL_SEMAPHORE_FEATURE_IMPORTABLE_BIT) {
      VkImportSemaphoreWin32HandleInfoKHR import = {};
      import.sType = VK_STRUCTURE_TYPE_IMPORT_SEMAPHORE_WIN32_HANDLE_INFO_KHR;
      import.semaphore = m_semaphore;
      import.handleType = info.sharedType;
      import.handle = info.sharedHandle;
      // A device without the Win32 semaphore extension has no entry to call.
      if (!m_vkd->vkImportSemaphoreWin32HandleKHR ||
          m_vkd->vkImportSemaphoreWin32HandleKHR(m_vkd->device(), &import) != VK_SUCCESS) {
        // The destructor does not run when a constructor throws, so the semaphore is destroyed
        // here.
        m_vkd->vkDestroySemaphore(m_vkd->device(), m_semaphore, nullptr);
        throw VexaError("Failed to import timeline semaphore");
      }
    } else {
      Logger::warn(str::format("Importing semaphores of type ", uint32_t(info.sharedType), " not supported by device"));
    }
  }

  // Comes after the import, which replaces the semaphore's payload, so that the object opened is
  // the one behind the imported handle.
  if (m_exported)
    openSyncObject();
}

void VexaFence::openSyncObject() {
  void* handle = sharedHandle();
  if (handle == VexaInvalidHandle)
    return;
  const VexaKernelCalls& kernel = kernelCalls();
  if (m_info.sharedType == VK_EXTERNAL_SEMAPHORE_HANDLE_TYPE_OPAQUE_WIN32_KMT_BIT) {
    // A global name: nothing to close.
    D3DKMT_OPENSYNCHRONIZATIONOBJECT open = {};
    open.hSharedHandle = D3DKMT_HANDLE(reinterpret_cast<uintptr_t>(handle));
    if (kernel.D3DKMTOpenSynchronizationObject(&open) == 0) {
      m_d3dkmtSyncObject = open.hSyncObject;
      m_d3dkmtSharedHandle = open.hSharedHandle;
    } else {
      Logger::warn("VexaFence::VexaFence: Failed to open shared D3DKMT handle");
    }
    return;
  }
  D3DKMT_OPENSYNCOBJECTFROMNTHANDLE open = {};
  open.hNtHandle = handle;
  if (kernel.D3DKMTOpenSyncObjectFromNtHandle(&open) == 0)
    m_d3dkmtSyncObject = open.hSyncObject;
  else
    Logger::warn("VexaFence::VexaFence: Failed to open shared NT handle");
  kernel.CloseHandle(handle);
}

void* VexaFence::sharedHandle() const {
  // Vulkan hands out handles only of the types a semaphore was made to export.
  if (!m_exported)
    return VexaInvalidHandle;
  VkSemaphoreGetWin32HandleInfoKHR info = {};
  info.sType = VK_STRUCTURE_TYPE_SEMAPHORE_GET_WIN32_HANDLE_INFO_KHR;
  info.semaphore = m_semaphore;
  info.handleType = m_info.sharedType;
  void* handle = VexaInvalidHandle;
  // A device without the Win32 semaphore extension has no entry to call.
  const VkResult result = m_vkd->vkGetSemaphoreWin32HandleKHR
                              ? m_vkd->vkGetSemaphoreWin32HandleKHR(m_vkd->device(), &info, &handle)
                              : VK_ERROR_EXTENSION_NOT_PRESENT;
  if (result != VK_SUCCESS) {
    Logger::err(str::format("Failed to get semaphore handle: ", result));
    return VexaInvalidHandle;
  }
  return handle;
}

VexaFence::~VexaFence() {
  if (m_thread.joinable()) {
    if (t_runningWaiter == m_waiter.ptr()) {
      // On the waiter thread, inside a callback, with the lock held.
      m_waiter->running = false;
      m_thread = vexa::thread();
    } else {
      {
        // Changing the flag under the mutex keeps it from falling between the waiter's check of
        // its condition and its sleep, where the notification would be lost and the join would
        // hang.
        std::unique_lock lock(m_waiter->mutex);
        m_waiter->running = false;
      }
      m_waiter->cond.notify_one();
      m_thread.join();
    }
  }
  if (m_d3dkmtSyncObject) {
    D3DKMT_DESTROYSYNCHRONIZATIONOBJECT destroy = {m_d3dkmtSyncObject};
    kernelCalls().D3DKMTDestroySynchronizationObject(&destroy);
  }
  m_vkd->vkDestroySemaphore(m_vkd->device(), m_semaphore, nullptr);
}

uint64_t VexaFence::getValue() const {
  uint64_t value = 0;
  const VkResult result = m_vkd->vkGetSemaphoreCounterValue(m_vkd->device(), m_semaphore, &value);
  if (result != VK_SUCCESS) {
    Logger::err(str::format("Failed to query semaphore value: ", result));
    return 0;
  }
  return value;
}

void VexaFence::wait(uint64_t value) const {
  VkSemaphoreWaitInfo info = {};
  info.sType = VK_STRUCTURE_TYPE_SEMAPHORE_WAIT_INFO;
  info.semaphoreCount = 1;
  info.pSemaphores = &m_semaphore;
  info.pValues = &value;
  const VkResult result = m_vkd->vkWaitSemaphores(m_vkd->device(), &info, UINT64_MAX);
  if (result != VK_SUCCESS)
    Logger::err(str::format("Failed to wait for semaphore: ", result));
}

void VexaFence::enqueueWait(uint64_t value, std::function<void()>&& event) {
  // Checked without the lock, so a callback run here may itself queue on this fence. A value of 0
  // runs at once, even when a failed query reads as 0.
  if (getValue() >= value) {
    event();
    return;
  }
  std::unique_lock lock(m_waiter->mutex);
  m_waiter->queue.push({value, std::move(event)});
  if (!m_waiter->running) {
    if (m_thread.joinable())
      return;  // The loop ended on a Vulkan failure and is not restarted.
    // Set with the lock still held: the new thread blocks on the mutex until this call returns,
    // then finds the flag set and the queue filled.
    m_waiter->running = true;
    m_thread = vexa::thread([waiter = m_waiter] { waiter->run(); });
  } else {
    m_waiter->cond.notify_one();
  }
}

// Sleeps while the queue is empty, runs what the counter has reached, then waits for the counter
// to move. The mutex is released only while sleeping or waiting, so callbacks run with it held.
void VexaFence::Waiter::run() {
  t_runningWaiter = this;
  uint64_t current = 0;
  VkSemaphoreWaitInfo waitInfo = {};
  waitInfo.sType = VK_STRUCTURE_TYPE_SEMAPHORE_WAIT_INFO;
  waitInfo.semaphoreCount = 1;
  waitInfo.pSemaphores = &semaphore;
  waitInfo.pValues = &current;

  std::unique_lock lock(mutex);
  while (true) {
    cond.wait(lock, [this] { return !queue.empty() || !running; });
    if (!running && queue.empty())
      break;

    const VkResult read = vkd->vkGetSemaphoreCounterValue(vkd->device(), semaphore, &current);
    if (read != VK_SUCCESS) {
      Logger::err(str::format("Failed to query semaphore value: ", read));
      break;
    }
    // With 5, 8 and 12 queued and the counter at 9, the callbacks for 5 and 8 run in that order
    // and 12 stays. An item is popped after its callback returns, so the function object is alive
    // while it runs.
    while (!queue.empty() && queue.top().value <= current) {
      queue.top().event();
      queue.pop();
    }
    if (queue.empty())
      continue;
    // A callback above may have destroyed the fence and with it the semaphore, so the loop must
    // leave before it uses the handle again.
    if (!running)
      break;

    lock.unlock();
    // Waits for the next step, not for the smallest queued value: with the counter at 3 and 10
    // queued it waits for 4, so a callback for 5 queued meanwhile is not slept past.
    current++;
    const VkResult result = vkd->vkWaitSemaphores(vkd->device(), &waitInfo, WaiterPollNs);
    lock.lock();
    if (result != VK_SUCCESS && result != VK_TIMEOUT) {
      Logger::err(str::format("Failed to wait for semaphore: ", result));
      break;
    }
  }
  t_runningWaiter = nullptr;
}

}  // namespace vexa
