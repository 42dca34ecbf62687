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
  GlideDeviceLock(std::atomic<uint32_t>& owner, bool enabled);
  ~GlideDeviceLock();

  GlideDeviceLock(const GlideDeviceLock&) = delete;
  GlideDeviceLock& operator=(const GlideDeviceLock&) = delete;

private:
  // Spins for a lock that another thread holds.
  static void LockSlow(std::atomic<uint32_t>& owner, uint32_t threadId);

  std::atomic<uint32_t>* m_owner = nullptr;
};

}  // namespace vexa
