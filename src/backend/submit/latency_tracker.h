#pragma once

#include <atomic>
#include <cstdint>

#include <vulkan/vulkan.h>

#include "backend/skeleton_log.h"
#include "util/rc.h"

namespace vexa {

class Presenter;

// Latency figures of one frame for the HUD; all zero means no data.
struct VexaLatencyStats {
  uint64_t frameLatency = 0;   // microseconds
  uint64_t sleepDuration = 0;  // microseconds
};

// What a tracker records of one frame, in a ring indexed by frame id.
// Timestamps are nanoseconds of the high-resolution clock, 0 while the
// moment has not come.
struct VexaLatencyFrameData {
  uint64_t frameId = 0;
  uint64_t appFrameId = 0;
  int64_t frameStart = 0;
  int64_t frameEnd = 0;
  int64_t cpuInputSample = 0;
  int64_t cpuSimBegin = 0;
  int64_t cpuSimEnd = 0;
  int64_t cpuRenderBegin = 0;
  int64_t cpuRenderEnd = 0;
  int64_t cpuPresentBegin = 0;
  int64_t cpuPresentEnd = 0;
  int64_t queueSubmit = 0;
  int64_t queuePresent = 0;
  int64_t gpuExecStart = 0;
  int64_t gpuExecEnd = 0;
  int64_t gpuIdleStart = 0;
  int64_t gpuIdleEnd = 0;
  int64_t gpuIdleTime = 0;
  int64_t sleepDuration = 0;
  VkResult presentStatus = VK_NOT_READY;
};

// Follows the frames of one presenter through the game's thread, "vexa-cs",
// "vexa-submit", "vexa-queue" and the presenter's frame thread, and paces
// the game before each frame. Counted with 64 bits: every queued submission
// and present of its frames holds a reference. Notifications never block
// beyond the tracker's own lock.
class VexaLatencyTracker {
public:
  virtual ~VexaLatencyTracker() = default;

  // Whether the front end must generate the low-latency markers itself.
  virtual bool needsAutoMarkers() = 0;
  virtual void notifyCpuPresentBegin(uint64_t frameId) = 0;
  virtual void notifyCsRenderBegin(uint64_t frameId) = 0;
  virtual void notifyCsRenderEnd(uint64_t frameId) = 0;
  virtual void notifyCpuPresentEnd(uint64_t frameId) = 0;
  virtual void notifyQueueSubmit(uint64_t frameId) = 0;
  virtual void notifyQueuePresentBegin(uint64_t frameId) = 0;
  virtual void notifyQueuePresentEnd(uint64_t frameId, VkResult status) = 0;
  virtual void notifyGpuExecutionBegin(uint64_t frameId) = 0;
  virtual void notifyGpuExecutionEnd(uint64_t frameId) = 0;
  virtual void notifyGpuPresentEnd(uint64_t frameId) = 0;
  // The game's thread sleeps here before it begins the frame; 0 means no
  // frame-rate limit.
  virtual void sleepAndBeginFrame(uint64_t frameId, double maxFrameRate) = 0;
  // Called instead of the end of a frame when no image could be acquired.
  virtual void discardTimings() = 0;
  virtual VexaLatencyStats getStatistics(uint64_t frameId) = 0;

  void incRef() noexcept { m_refCount.fetch_add(1, std::memory_order_relaxed); }
  uint64_t decRef() noexcept { return m_refCount.fetch_sub(1, std::memory_order_acq_rel) - 1; }

private:
  std::atomic<uint64_t> m_refCount = {0};
};

// Skeleton: the two trackers are not built yet. This stand-in ignores every
// notification, never sleeps and reports no data.
class VexaSkeletonLatencyTracker : public VexaLatencyTracker {
public:
  explicit VexaSkeletonLatencyTracker(const char* service) : m_lifetime(service) {}

  bool needsAutoMarkers() override { return false; }
  void notifyCpuPresentBegin(uint64_t) override {}
  void notifyCsRenderBegin(uint64_t) override {}
  void notifyCsRenderEnd(uint64_t) override {}
  void notifyCpuPresentEnd(uint64_t) override {}
  void notifyQueueSubmit(uint64_t) override {}
  void notifyQueuePresentBegin(uint64_t) override {}
  void notifyQueuePresentEnd(uint64_t, VkResult) override {}
  void notifyGpuExecutionBegin(uint64_t) override {}
  void notifyGpuExecutionEnd(uint64_t) override {}
  void notifyGpuPresentEnd(uint64_t) override {}
  void sleepAndBeginFrame(uint64_t, double) override {}
  void discardTimings() override {}
  VexaLatencyStats getStatistics(uint64_t) override { return {}; }

private:
  VexaSkeletonLifetime m_lifetime;
};

// Skeleton: built-in frame pacing; only records what the device asked for.
class VexaBuiltInLatencyTracker final : public VexaSkeletonLatencyTracker {
public:
  VexaBuiltInLatencyTracker(const Rc<Presenter>&, int32_t toleranceUs, bool useLowLatency)
      : VexaSkeletonLatencyTracker("VexaBuiltInLatencyTracker"),
        m_toleranceUs(toleranceUs),
        m_useLowLatency(useLowLatency) {}

  int32_t toleranceUs() const { return m_toleranceUs; }
  bool usesLowLatency() const { return m_useLowLatency; }

private:
  int32_t m_toleranceUs;
  bool m_useLowLatency;
};

// Skeleton: pacing through NVIDIA Reflex markers.
class VexaReflexLatencyTrackerNv final : public VexaSkeletonLatencyTracker {
public:
  explicit VexaReflexLatencyTrackerNv(const Rc<Presenter>&) : VexaSkeletonLatencyTracker("VexaReflexLatencyTrackerNv") {}
};

}  // namespace vexa
