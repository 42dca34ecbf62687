#pragma once

#include <cstdint>

namespace util {

// The clock and the kernel sleep that precise sleeping is built from. The
// process uses the performance counter and ntdll; tests use fakes that
// advance exactly, so the arithmetic can be checked without real time.
class SleepPrimitives {
public:
  // A vexa::perf_clock time point in nanoseconds.
  virtual int64_t now() = 0;
  // One kernel sleep of duration 100 ns units.
  virtual void systemSleep(int64_t duration) = 0;

protected:
  ~SleepPrimitives() = default;
};

// The remaining time (100 ns units) below which a wait is spun instead of
// slept: four timer periods plus a sixth of the wait, as the kernel may wake
// us that late. Without a known timer granularity nothing is spun.
int64_t sleepSpinLimit(int64_t duration, int64_t granularity, int64_t threshold);

// Waits until duration (100 ns units) has passed since start: kernel sleeps
// while more than limit remains, then a busy loop on the clock. Returns the
// last clock reading, or start for a duration of 0 or less.
int64_t preciseSleep(SleepPrimitives& primitives, int64_t start, int64_t duration, int64_t limit);

}  // namespace util
