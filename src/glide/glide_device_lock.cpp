#include "glide/glide_device_lock.h"

#include <windows.h>

#include <immintrin.h>

namespace vexa {

void GlideDeviceLock::Acquire(std::atomic<uint32_t>& owner) {
  const uint32_t self = GetCurrentThreadId();
  // Held by this thread already, as by the export a draw runs in: the outer
  // guard releases it. Only this thread stores its own id, so a plain load
  // tells, and a nested guard costs no locked instruction.
  if (owner.load(std::memory_order_relaxed) == self)
    return;
  uint32_t expected = 0;
  if (!owner.compare_exchange_strong(expected, self, std::memory_order_acquire))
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
