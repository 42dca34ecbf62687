#include "glide/glide_device_lock.h"

#include <windows.h>

#include <immintrin.h>

namespace vexa {

void GlideDeviceLock::Acquire(std::atomic<uint32_t>& owner) {
  const uint32_t self = GetCurrentThreadId();
  uint32_t expected = 0;
  if (owner.compare_exchange_strong(expected, self, std::memory_order_acquire)) {
    m_owner = &owner;
    return;
  }
  // Held by this thread already: the outer guard releases it.
  if (expected == self)
    return;
  LockSlow(owner, self);
  m_owner = &owner;
}

void GlideDeviceLock::LockSlow(std::atomic<uint32_t>& owner, uint32_t threadId) {
  // Rounds of spinning with a pause; between rounds the processor goes to
  // another thread for a moment.
  constexpr int kSpinsPerRound = 1999;
  while (true) {
    for (int i = 0; i < kSpinsPerRound; i++) {
      _mm_pause();
      uint32_t expected = 0;
      if (owner.compare_exchange_strong(expected, threadId, std::memory_order_acquire))
        return;
    }
    SwitchToThread();
  }
}

}  // namespace vexa
