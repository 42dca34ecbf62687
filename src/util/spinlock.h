#pragma once

#include <atomic>
#include <cstdint>

#include <windows.h>

#if defined(__i386__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace sync {

// A one-word lock for critical sections of a few instructions (adding to or
// copying counters), where sleeping on a kernel object would cost more than
// the work it guards. Spins a while with pause hints, then gives up the
// time slice so a preempted holder can finish.
class Spinlock {
public:
  Spinlock() noexcept = default;
  Spinlock(const Spinlock&) = delete;
  Spinlock& operator=(const Spinlock&) = delete;

  void lock() noexcept {
    while (true) {
      if (try_lock())
        return;
      for (uint32_t i = 1; i < SpinCount; i++) {
        pause();
        if (try_lock())
          return;
      }
      SwitchToThread();
    }
  }

  bool try_lock() noexcept {
    return m_word.load(std::memory_order_relaxed) == 0 && m_word.exchange(1, std::memory_order_acquire) == 0;
  }

  void unlock() noexcept { m_word.store(0, std::memory_order_release); }

private:
  static constexpr uint32_t SpinCount = 200;

  static void pause() noexcept {
#if defined(__i386__) || defined(__x86_64__)
    _mm_pause();
#endif
  }

  std::atomic<uint32_t> m_word = {0};
};

static_assert(sizeof(Spinlock) == 4);

}  // namespace sync
