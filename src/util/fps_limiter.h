#pragma once

#include <cstdint>

#include "util/fps_limiter_state.h"
#include "util/sleep.h"
#include "util/thread.h"

namespace vexa {

// Holds a presenter's frames to a target rate by sleeping until a deadline
// per frame. A negative rate limits only once frames are seen to arrive
// faster than that rate.
class FpsLimiter {
public:
  // The clock and precise sleep the limiter paces with; tests replace them.
  class Timing {
  public:
    virtual perf_clock::time_point now() = 0;
    // Waits duration (100 ns units) from start, as util::SleepTimer does.
    virtual perf_clock::time_point sleepFor(perf_clock::time_point start, int64_t duration) = 0;

  protected:
    ~Timing() = default;
  };

  // The performance counter and the process-wide sleep timer.
  static Timing& systemTiming();

  // Paces with systemTiming().
  FpsLimiter();
  explicit FpsLimiter(Timing& timing);

  FpsLimiter(const FpsLimiter&) = delete;
  FpsLimiter& operator=(const FpsLimiter&) = delete;

  // Rate 0 turns limiting off. Setting the rate already in force changes
  // nothing, its maximum latency included.
  void setTargetFrameRate(double rate, uint32_t maxLatency);

  // Called by the frame thread once per presented frame.
  void delay();

private:
  mutex m_mutex;
  FpsLimiterState m_state;
  Timing& m_timing;
  // Written by the frame thread alone, outside the lock.
  int64_t m_nextDeadline = 0;
};

}  // namespace vexa
