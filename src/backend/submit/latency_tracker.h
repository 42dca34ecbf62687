#pragma once

#include <atomic>
#include <cstdint>

#include "backend/skeleton_log.h"
#include "util/rc.h"

namespace vexa {

class Presenter;

// Frame-latency tracking and pacing, driven by the presenter and the
// submission queue. Counted with 64 bits: a tracker is referenced by every
// queued submission and present of its frames.
class VexaLatencyTracker {
public:
  virtual ~VexaLatencyTracker() = default;

  void incRef() noexcept { m_refCount.fetch_add(1, std::memory_order_relaxed); }
  uint64_t decRef() noexcept { return m_refCount.fetch_sub(1, std::memory_order_acq_rel) - 1; }

  // The presentation engine has shown the frame (the presenter's frame thread).
  virtual void notifyGpuPresentEnd(uint64_t frameId) {}

private:
  std::atomic<uint64_t> m_refCount = {0};
};

// Skeleton: built-in frame pacing is not built yet; this stand-in only
// records that the device asked for it and with what.
class VexaBuiltInLatencyTracker final : public VexaLatencyTracker {
public:
  VexaBuiltInLatencyTracker(const Rc<Presenter>& presenter, int32_t toleranceUs, bool useLowLatency)
      : m_lifetime("VexaBuiltInLatencyTracker"), m_toleranceUs(toleranceUs), m_useLowLatency(useLowLatency) {}

  int32_t toleranceUs() const { return m_toleranceUs; }
  bool usesLowLatency() const { return m_useLowLatency; }

private:
  VexaSkeletonLifetime m_lifetime;
  int32_t m_toleranceUs;
  bool m_useLowLatency;
};

// Skeleton: pacing through NVIDIA Reflex markers is not built yet; this
// stand-in only records that the device asked for it.
class VexaReflexLatencyTrackerNv final : public VexaLatencyTracker {
public:
  explicit VexaReflexLatencyTrackerNv(const Rc<Presenter>& presenter) : m_lifetime("VexaReflexLatencyTrackerNv") {}

private:
  VexaSkeletonLifetime m_lifetime;
};

}  // namespace vexa
