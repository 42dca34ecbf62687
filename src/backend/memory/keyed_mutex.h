#pragma once

#include <cstdint>

#include "backend/submit/fence.h"
#include "util/rc.h"
#include "vulkan/vulkan_device_functions.h"

namespace vexa {

class VexaDevice;

// A graphics-kernel keyed mutex over a shared image, paired with a shared
// timeline fence: acquiring waits for the value the mutex's last holder
// signalled, releasing signals the next value and hands it on.
class VexaKeyedMutex : public RcObject {
public:
  // What AcquireSync and ReleaseSync answer for an invalid call or any
  // failure but a time-out (DXGI_ERROR_INVALID_CALL).
  static constexpr int32_t InvalidCall = int32_t(0x887A0001);
  // The kernel's time-out status, which AcquireSync passes through.
  static constexpr int32_t Timeout = 258;

  // A new fence shared through an NT handle (ntHandle) or a global
  // kernel-mode name, and a new kernel keyed mutex starting at
  // initialValue. Throws VexaError when either cannot be made.
  VexaKeyedMutex(VexaDevice* device, uint64_t initialValue, bool ntHandle);
  // Adopts a keyed mutex and its fence; without a fence it logs an error
  // and every acquisition fails.
  VexaKeyedMutex(VexaDevice* device, Rc<VexaFence> fence, uint32_t keyedMutex, uint32_t sharedHandle);
  ~VexaKeyedMutex();

  VexaKeyedMutex(const VexaKeyedMutex&) = delete;
  VexaKeyedMutex& operator=(const VexaKeyedMutex&) = delete;

  // 0 once the mutex is held for the key; Timeout, or InvalidCall when it
  // is held already or the kernel or the fence wait fails.
  int32_t AcquireSync(uint64_t key, uint32_t milliseconds);
  // 0 once the mutex is handed on under the key; InvalidCall when it is
  // not held or signalling or releasing fails.
  int32_t ReleaseSync(uint64_t key);

  uint32_t keyedMutex() const { return m_keyedMutex; }
  // The handle word the kernel returned with the keyed mutex.
  uint32_t sharedHandle() const { return m_sharedHandle; }
  const Rc<VexaFence>& fence() const { return m_fence; }

private:
  Rc<VexaDeviceFunctions> m_vkd;
  Rc<VexaFence> m_fence;
  uint32_t m_keyedMutex = 0;
  uint32_t m_sharedHandle = 0;
  uint64_t m_fenceValue = 0;
  bool m_acquired = false;
};

}  // namespace vexa
