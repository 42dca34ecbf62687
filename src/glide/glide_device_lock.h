#pragma once

#include <atomic>
#include <cstdint>

namespace vexa {

// The Glide device lock: a spin lock owned by a thread id, re-entrant for
// its owner, used only when glide.multithread is on. Only the outermost
// guard of a thread releases it; an uncontended acquisition is one
// compare-exchange and no kernel object is ever involved.
class GlideDeviceLock {
public:
  // Inline, so a game that leaves the lock off pays one branch per call.
  GlideDeviceLock(std::atomic<uint32_t>& owner, bool enabled) {
    if (enabled)
      Acquire(owner);
  }
  ~GlideDeviceLock() {
    if (m_owner)
      m_owner->store(0, std::memory_order_release);
  }

  GlideDeviceLock(const GlideDeviceLock&) = delete;
  GlideDeviceLock& operator=(const GlideDeviceLock&) = delete;

private:
  void Acquire(std::atomic<uint32_t>& owner);
  // Spins for a lock that another thread holds.
  static void LockSlow(std::atomic<uint32_t>& owner, uint32_t threadId);

  std::atomic<uint32_t>* m_owner = nullptr;
};

}  // namespace vexa
