#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include <vulkan/vulkan.h>

#include "util/fps_limiter.h"
#include "util/rc.h"
#include "util/thread.h"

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

  // A record that belongs to the frame and holds nothing yet.
  static VexaLatencyFrameData fresh(uint64_t frameId) {
    VexaLatencyFrameData data;
    data.frameId = frameId;
    return data;
  }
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

// The presenter's four low-latency operations, the only way a tracker
// reaches the driver's VK_NV_low_latency2 interface.
class VexaLatencyControl {
public:
  virtual void setLatencySleepMode(const VkLatencySleepModeInfoNV& info) = 0;
  // Nanoseconds spent sleeping; 0 when nothing was done.
  virtual uint64_t latencySleep() = 0;
  // A high-resolution clock time in nanoseconds standing for the marker.
  virtual uint64_t setLatencyMarker(uint64_t frameId, VkLatencyMarkerNV marker) = 0;
  virtual uint32_t getLatencyTimings(uint32_t count, VkLatencyTimingsFrameReportNV* reports) = 0;

protected:
  virtual ~VexaLatencyControl() = default;
};

// How long a game thread waits for a frame to progress: two of the
// submission queue's five-second GPU waits. A hung GPU or lost device then
// leaves the frame unpaced instead of the game waiting forever.
constexpr int64_t LatencyWaitLimitNs = 10'000'000'000;

// Waits on `cond` until `ready` holds or the limit has passed on `timing`'s
// clock; false on the timeout. The lock is held on return.
template <typename Predicate>
bool waitForLatency(condition_variable& cond, std::unique_lock<mutex>& lock, FpsLimiter::Timing& timing,
                    Predicate ready) {
  const perf_clock::time_point deadline = timing.now() + perf_clock::duration(LatencyWaitLimitNs);
  while (!ready()) {
    if (timing.now() >= deadline)
      return false;
    // Short slices: the deadline is on the injected clock, not the wall's.
    cond.waitFor(lock, 10);
  }
  return true;
}

}  // namespace vexa
