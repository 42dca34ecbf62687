/*
 * Pairs a kernel keyed mutex with a shared timeline semaphore, so that ownership and a fence value
 * change hands together. AcquireSync takes the mutex for a key, receives the value the last holder
 * left and blocks the CPU until the semaphore reaches it. ReleaseSync signals the next value and
 * passes it on with the new key. m_acquired enforces that the two calls alternate on one object,
 * and m_fenceValue carries the value between them.
 */
#include "backend/memory/keyed_mutex.h"

#include <utility>

#include "backend/device/device.h"
#include "util/error.h"
#include "util/kernel_calls.h"
#include "util/log.h"

namespace vexa {

VexaKeyedMutex::VexaKeyedMutex(VexaDevice* device, uint64_t initialValue, bool ntHandle) : m_vkd(device->vkd()) {
  VexaFenceCreateInfo fenceInfo;
  fenceInfo.sharedType = ntHandle ? VK_EXTERNAL_SEMAPHORE_HANDLE_TYPE_OPAQUE_WIN32_BIT
                                  : VK_EXTERNAL_SEMAPHORE_HANDLE_TYPE_OPAQUE_WIN32_KMT_BIT;
  try {
    m_fence = device->createFence(fenceInfo);
  } catch (const VexaError&) {
    throw VexaError("VexaKeyedMutex: Failed to create fence");
  }

  D3DKMT_CREATEKEYEDMUTEX2 create = {};
  create.InitialValue = initialValue;
  create.Flags = ntHandle ? 1 : 0;
  if (kernelCalls().D3DKMTCreateKeyedMutex2(&create) != 0)
    throw VexaError("VexaKeyedMutex: Failed to create mutex");
  m_keyedMutex = create.hKeyedMutex;
  m_sharedHandle = create.hSharedHandle;
}

// Wraps a mutex and fence that already exist. A missing fence is only logged here, but AcquireSync
// then never succeeds, so ReleaseSync returns before it would use the null fence.
VexaKeyedMutex::VexaKeyedMutex(VexaDevice* device, Rc<VexaFence> fence, uint32_t keyedMutex, uint32_t sharedHandle)
    : m_vkd(device->vkd()), m_fence(std::move(fence)), m_keyedMutex(keyedMutex), m_sharedHandle(sharedHandle) {
  if (!m_fence)
    Logger::err("VexaKeyedMutex::VexaKeyedMutex: No fence provided");
}

VexaKeyedMutex::~VexaKeyedMutex() {
  if (m_keyedMutex) {
    D3DKMT_DESTROYKEYEDMUTEX destroy = {m_keyedMutex};
    kernelCalls().D3DKMTDestroyKeyedMutex(&destroy);
  }
}

int32_t VexaKeyedMutex::AcquireSync(uint64_t key, uint32_t milliseconds) {
  if (m_acquired)
    return InvalidCall;
  // Kernel timeouts count in 100 ns units, and a negative value is relative to now: 5 ms becomes
  // -50000. The cast keeps the product out of 32-bit unsigned arithmetic.
  int64_t timeout = -10000 * int64_t(milliseconds);
  D3DKMT_ACQUIREKEYEDMUTEX acquire = {};
  acquire.hKeyedMutex = m_keyedMutex;
  acquire.Key = key;
  acquire.pTimeout = &timeout;
  const int32_t status = kernelCalls().D3DKMTAcquireKeyedMutex(&acquire);
  // Kept apart from the other failures so the caller can tell an expired wait from an invalid
  // call.
  if (status == Timeout)
    return Timeout;
  if (status != 0)
    return InvalidCall;

  // The previous holder's GPU work ends at the value it handed on.
  const VkSemaphore semaphore = m_fence ? m_fence->handle() : VK_NULL_HANDLE;
  VkSemaphoreWaitInfo wait = {};
  wait.sType = VK_STRUCTURE_TYPE_SEMAPHORE_WAIT_INFO;
  wait.semaphoreCount = 1;
  wait.pSemaphores = &semaphore;
  wait.pValues = &acquire.FenceValue;
  // The null check comes first, so the driver is never handed a null semaphore.
  if (!m_fence || m_vkd->vkWaitSemaphores(m_vkd->device(), &wait, UINT64_MAX) != VK_SUCCESS) {
    Logger::warn("VexaKeyedMutex::AcquireSync: Failed to wait semaphore");
    return InvalidCall;
  }
  m_fenceValue = acquire.FenceValue;
  m_acquired = true;
  return 0;
}

int32_t VexaKeyedMutex::ReleaseSync(uint64_t key) {
  if (!m_acquired)
    return InvalidCall;
  // A timeline semaphore may only move forward. If acquire delivered 7, this signals 8 and
  // releases with 8, which the next holder waits for.
  const uint64_t next = m_fenceValue + 1;
  VkSemaphoreSignalInfo signal = {};
  signal.sType = VK_STRUCTURE_TYPE_SEMAPHORE_SIGNAL_INFO;
  signal.semaphore = m_fence->handle();
  signal.value = next;
  // Signalled before the mutex is released, so the next holder is not given a value that nobody
  // has signalled yet.
  if (m_vkd->vkSignalSemaphore(m_vkd->device(), &signal) != VK_SUCCESS) {
    Logger::warn("VexaKeyedMutex::ReleaseSync: Failed to signal semaphore");
    return InvalidCall;
  }
  D3DKMT_RELEASEKEYEDMUTEX release = {};
  release.hKeyedMutex = m_keyedMutex;
  release.Key = key;
  release.FenceValue = next;
  if (kernelCalls().D3DKMTReleaseKeyedMutex(&release) != 0) {
    Logger::warn("VexaKeyedMutex::ReleaseSync: Failed to release mutex.");
    return InvalidCall;
  }
  // Reached only when both the signal and the release succeeded.
  m_acquired = false;
  return 0;
}

}  // namespace vexa
