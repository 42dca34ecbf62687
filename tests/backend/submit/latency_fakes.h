#pragma once

// A clock and a latency control for tracker tests: the clock reads what the
// test set (advancing by `step` per reading when set) and records sleeps
// without sleeping; the control records what the tracker asked of the
// presenter. A tracker that throws at one chosen notification stands for a
// task failing on the thread that sends it.

#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

#include "backend/submit/latency_tracker.h"
#include "util/error.h"

namespace vexa::test {

class FakeLatencyClock final : public FpsLimiter::Timing {
public:
  perf_clock::time_point now() override { return perf_clock::time_point(perf_clock::duration(time.fetch_add(step))); }

  perf_clock::time_point sleepFor(perf_clock::time_point start, int64_t duration) override {
    sleeps.emplace_back(start.time_since_epoch().count(), duration);
    return start + perf_clock::duration(duration * 100);
  }

  std::atomic<int64_t> time = {0};
  std::atomic<int64_t> step = {0};
  // (start, duration in 100 ns units) of every sleep.
  std::vector<std::pair<int64_t, int64_t>> sleeps;
};

class FakeLatencyControl final : public VexaLatencyControl {
public:
  void setLatencySleepMode(const VkLatencySleepModeInfoNV& info) override { modes.push_back(info); }
  uint64_t latencySleep() override {
    sleepCalls++;
    return sleepResult;
  }
  uint64_t setLatencyMarker(uint64_t frameId, VkLatencyMarkerNV marker) override {
    markers.emplace_back(frameId, marker);
    return markerTime;
  }
  uint32_t getLatencyTimings(uint32_t count, VkLatencyTimingsFrameReportNV* reports) override {
    uint32_t n = 0;
    for (; n < count && n < timings.size(); n++)
      reports[n] = timings[n];
    return n;
  }

  std::vector<VkLatencySleepModeInfoNV> modes;
  std::atomic<uint32_t> sleepCalls = {0};
  uint64_t sleepResult = 0;
  std::vector<std::pair<uint64_t, VkLatencyMarkerNV>> markers;
  uint64_t markerTime = 0;
  std::vector<VkLatencyTimingsFrameReportNV> timings;
};

enum class FailingNotification { QueueSubmit, QueuePresentBegin, GpuPresentEnd };

class ThrowingLatencyTracker final : public VexaLatencyTracker {
public:
  explicit ThrowingLatencyTracker(FailingNotification failing) : m_failing(failing) {}

  bool needsAutoMarkers() override { return false; }
  void notifyCpuPresentBegin(uint64_t) override {}
  void notifyCsRenderBegin(uint64_t) override {}
  void notifyCsRenderEnd(uint64_t) override {}
  void notifyCpuPresentEnd(uint64_t) override {}
  void notifyQueueSubmit(uint64_t) override { fail(FailingNotification::QueueSubmit); }
  void notifyQueuePresentBegin(uint64_t) override { fail(FailingNotification::QueuePresentBegin); }
  void notifyQueuePresentEnd(uint64_t, VkResult) override {}
  void notifyGpuExecutionBegin(uint64_t) override {}
  void notifyGpuExecutionEnd(uint64_t) override {}
  void notifyGpuPresentEnd(uint64_t) override { fail(FailingNotification::GpuPresentEnd); }
  void sleepAndBeginFrame(uint64_t, double) override {}
  void discardTimings() override {}
  VexaLatencyStats getStatistics(uint64_t) override { return VexaLatencyStats(); }

  static constexpr const char* Message = "tracker failed";

private:
  void fail(FailingNotification notification) {
    if (notification == m_failing)
      throw VexaError(Message);
  }

  FailingNotification m_failing;
};

}  // namespace vexa::test
