// How close the built-in tracker's CPU sleep wakes to its deadline on the
// real clock, over 1,000 synthetic frames paced at 250 FPS; run by hand:
// tools/wine-test build/<dir>/tests/backend/submit/latency_sleep_benchmark.exe

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "backend/submit/builtin_latency_tracker.h"
#include "latency_fakes.h"

namespace {

// The real clock and sleep; notes how late each sleep woke.
class MeasuringTiming final : public vexa::FpsLimiter::Timing {
public:
  vexa::perf_clock::time_point now() override { return m_real.now(); }

  vexa::perf_clock::time_point sleepFor(vexa::perf_clock::time_point start, int64_t duration) override {
    const vexa::perf_clock::time_point woke = m_real.sleepFor(start, duration);
    if (duration > 0)
      lateness.push_back((woke - (start + vexa::perf_clock::duration(duration * 100))).count());
    return woke;
  }

  std::vector<int64_t> lateness;

private:
  vexa::FpsLimiter::Timing& m_real = vexa::FpsLimiter::systemTiming();
};

}  // namespace

int main() {
  using namespace vexa;
  MeasuringTiming timing;
  test::FakeLatencyControl control;
  Rc<VexaBuiltInLatencyTracker> tracker = new VexaBuiltInLatencyTracker(control, timing, 0, false);
  for (uint64_t frame = 1; frame <= 1000; frame++) {
    tracker->sleepAndBeginFrame(frame, 250.0);
    tracker->notifyCpuPresentBegin(frame);
    tracker->notifyQueueSubmit(frame);
    tracker->notifyGpuExecutionBegin(frame);
    tracker->notifyGpuExecutionEnd(frame);
    tracker->notifyCpuPresentEnd(frame);
    tracker->notifyQueuePresentEnd(frame, VK_SUCCESS);
    tracker->notifyGpuPresentEnd(frame);
  }
  std::vector<int64_t>& late = timing.lateness;
  if (late.empty()) {
    std::printf("no frame slept\n");
    return 1;
  }
  std::sort(late.begin(), late.end());
  std::printf("CPU sleeps: %zu of 1000 frames; wake-up after the deadline: median %.1f us, worst %.1f us\n",
              late.size(), double(late[late.size() / 2]) / 1000.0, double(late.back()) / 1000.0);
  return 0;
}
