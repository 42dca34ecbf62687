#pragma once

#include <array>
#include <cstdint>

#include "backend/submit/latency_tracker.h"

namespace vexa {

// Paces a game that knows nothing of latency control: before each frame
// the game thread sleeps so the frame's CPU work ends just when the GPU
// becomes free (or, with a frame-rate limit, when the frame is due),
// predicted from the last eight frames. With VK_NV_low_latency2 the driver
// sleeps instead and receives the frame stages as markers.
class VexaBuiltInLatencyTracker final : public VexaLatencyTracker {
public:
  static constexpr uint32_t FrameCount = 8;

  VexaBuiltInLatencyTracker(Rc<Presenter>&& presenter, int32_t toleranceUs, bool useLowLatency2);
  // Drives `control` and paces on `timing`; both outlive the tracker.
  VexaBuiltInLatencyTracker(VexaLatencyControl& control, FpsLimiter::Timing& timing, int32_t toleranceUs,
                            bool useLowLatency2);
  ~VexaBuiltInLatencyTracker() override;

  bool needsAutoMarkers() override { return true; }
  void notifyCpuPresentBegin(uint64_t frameId) override;
  void notifyCsRenderBegin(uint64_t frameId) override;
  void notifyCsRenderEnd(uint64_t frameId) override;
  void notifyCpuPresentEnd(uint64_t frameId) override;
  void notifyQueueSubmit(uint64_t frameId) override;
  void notifyQueuePresentBegin(uint64_t frameId) override;
  void notifyQueuePresentEnd(uint64_t frameId, VkResult status) override;
  void notifyGpuExecutionBegin(uint64_t frameId) override;
  void notifyGpuExecutionEnd(uint64_t frameId) override;
  void notifyGpuPresentEnd(uint64_t frameId) override;
  void sleepAndBeginFrame(uint64_t frameId, double maxFrameRate) override;
  void discardTimings() override;
  VexaLatencyStats getStatistics(uint64_t frameId) override;

  // Nanoseconds, never negative.
  int64_t tolerance() const { return m_tolerance; }
  bool usesLowLatency() const { return m_useLowLatency2; }

  // The largest of 0 and the medians of the five windows of three
  // consecutive values: one outlier frame cannot raise it, two can.
  static int64_t estimate(const std::array<int64_t, 7>& values);

private:
  bool isTracked(uint64_t frameId) const { return frameId >= m_validRangeBegin && frameId <= m_validRangeEnd; }
  VexaLatencyFrameData& frame(uint64_t frameId) { return m_frames[frameId % FrameCount]; }
  int64_t now() { return m_timing.now().time_since_epoch().count(); }
  // Whether the frame is tracked, tested under the lock.
  bool tracked(uint64_t frameId);
  void marker(uint64_t frameId, VkLatencyMarkerNV marker);

  int64_t sleepCpu(uint64_t frameId, double maxFrameRate);
  int64_t sleepLowLatency(uint64_t frameId, double maxFrameRate);
  void beginFrame(uint64_t frameId, int64_t slept);

  Rc<Presenter> m_presenter;
  VexaLatencyControl& m_control;
  FpsLimiter::Timing& m_timing;
  mutex m_mutex;
  condition_variable m_cond;
  int64_t m_tolerance;
  bool m_useLowLatency2;
  std::array<VexaLatencyFrameData, FrameCount> m_frames;
  uint64_t m_validRangeBegin = 0;
  uint64_t m_validRangeEnd = 0;
};

}  // namespace vexa
