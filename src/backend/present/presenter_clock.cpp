/*
 * Implements the presenter's clock on Windows: time points and sleeps go to the frame limiter's
 * system timing, raw ticks come from the performance counter.
 */
#include "backend/present/presenter_clock.h"

#include <windows.h>

namespace vexa {

namespace {

class SystemPresenterClock final : public PresenterClock {
public:
  perf_clock::time_point now() override { return FpsLimiter::systemTiming().now(); }

  perf_clock::time_point sleepFor(perf_clock::time_point start, int64_t duration) override {
    return FpsLimiter::systemTiming().sleepFor(start, duration);
  }

  uint64_t counter() override {
    LARGE_INTEGER value;
    QueryPerformanceCounter(&value);
    return uint64_t(value.QuadPart);
  }

  uint64_t frequency() override {
    // The frequency is fixed while the system runs, so it is queried once, on first use.
    static const uint64_t frequency = [] {
      LARGE_INTEGER value;
      QueryPerformanceFrequency(&value);
      return uint64_t(value.QuadPart);
    }();
    return frequency;
  }
};

}  // namespace

PresenterClock& PresenterClock::system() {
  // One instance serves all callers; C++ makes its first construction thread-safe.
  static SystemPresenterClock clock;
  return clock;
}

}  // namespace vexa
