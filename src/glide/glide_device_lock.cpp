#include <windows.h>

#include <immintrin.h>

#include "glide/glide_device.h"

namespace vexa {

GlideDevice::Lock::Lock(GlideDevice& device) {
  if (!device.m_multithread)
    return;
  const uint32_t self = GetCurrentThreadId();
  uint32_t expected = 0;
  if (device.m_lockOwner.compare_exchange_strong(expected, self, std::memory_order_acquire)) {
    m_owner = &device.m_lockOwner;
    return;
  }
  // Held by this thread already: the outer guard releases it.
  if (expected == self)
    return;
  LockSlow(device.m_lockOwner, self);
  m_owner = &device.m_lockOwner;
}

GlideDevice::Lock::~Lock() {
  if (m_owner)
    m_owner->store(0, std::memory_order_release);
}

void GlideDevice::LockSlow(std::atomic<uint32_t>& owner, uint32_t threadId) {
  // No kernel object: spin with a pause, then give the processor away for a
  // moment before the next round.
  constexpr int kSpinsPerRound = 1999;
  uint32_t expected = 0;
  while (!owner.compare_exchange_strong(expected, threadId, std::memory_order_acquire)) {
    for (int i = 0; i < kSpinsPerRound; i++) {
      _mm_pause();
      expected = 0;
      if (owner.compare_exchange_strong(expected, threadId, std::memory_order_acquire))
        return;
    }
    SwitchToThread();
    expected = 0;
  }
}

}  // namespace vexa
