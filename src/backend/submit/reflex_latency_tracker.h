#pragma once

#include <array>
#include <cstdint>
#include <map>

#include "backend/submit/latency_tracker.h"

namespace vexa {

// One entry of getLatencyTimings: the driver's report as the tracker
// rewrote it into the game's frame ids and clock, and the GPU's busy time.
struct VexaLatencyFrameReport {
  VkLatencyTimingsFrameReportNV report;
  uint64_t gpuActiveRenderTimeUs;
};

// Follows a game that drives NVIDIA Reflex itself: maps the game's frame ids
// onto the internal ids that travel with the work, forwards the game's
// simulation and input markers to the driver, sends the render-submit and
// present markers when the work really reaches the command stream and the
// queue, and stamps the frame records. The Glide front end has no entry
// point for the four game-facing operations, so in this system only the
// notifications arrive.
class VexaReflexLatencyTrackerNv final : public VexaLatencyTracker {
public:
  static constexpr uint32_t FrameCount = 256;

  explicit VexaReflexLatencyTrackerNv(const Rc<Presenter>& presenter);
  // Drives `control` and reads the time from `timing`; both outlive the
  // tracker.
  VexaReflexLatencyTrackerNv(VexaLatencyControl& control, FpsLimiter::Timing& timing);
  ~VexaReflexLatencyTrackerNv() override;

  bool needsAutoMarkers() override { return false; }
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

  // The game-facing operations.
  void setLatencySleepMode(bool lowLatencyMode, bool lowLatencyBoost, uint64_t minimumIntervalUs);
  void latencySleep();
  void setLatencyMarker(uint64_t appFrameId, VkLatencyMarkerNV marker);
  uint32_t getLatencyTimings(uint32_t count, VexaLatencyFrameReport* reports);

  // The internal id of a game frame, 0 when unknown.
  uint64_t frameIdFromAppFrameId(uint64_t appFrameId);
  size_t mappedFrameCount();

private:
  int64_t now() { return m_timing.now().time_since_epoch().count(); }
  VexaLatencyFrameData& getFrameData(uint64_t frameId);
  void mapFrameId(uint64_t appFrameId, uint64_t frameId);
  uint64_t allocateFrameId(uint64_t appFrameId);
  void reset();
  uint64_t lookupFrameId(uint64_t appFrameId) const;
  bool carriesMarkers(uint64_t frameId);
  // Sends the marker when the frame carries markers.
  void forwardMarker(uint64_t frameId, VkLatencyMarkerNV marker);

  Rc<Presenter> m_presenter;
  VexaLatencyControl& m_control;
  FpsLimiter::Timing& m_timing;
  mutex m_mutex;
  condition_variable m_cond;
  uint64_t m_lastAppFrameId = 0;
  uint64_t m_pendingPresentAppId = 0;
  uint64_t m_nextFrameId = 1;
  uint64_t m_firstMarkerFrameId = UINT64_MAX;
  uint64_t m_lastGpuPresentEndId = 0;
  uint64_t m_lastCpuPresentEndId = 0;
  uint64_t m_lastQueuePresentEndId = 0;
  uint64_t m_lastBegunFrameId = 0;
  int64_t m_pendingSleepDuration = 0;
  // Game thread only.
  bool m_lowLatencyMode = false;
  bool m_noMarkersMode = false;
  std::array<VexaLatencyFrameData, FrameCount> m_frames;
  std::map<uint64_t, uint64_t> m_appToFrameId;
};

}  // namespace vexa
