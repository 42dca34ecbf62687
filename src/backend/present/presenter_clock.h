#pragma once

#include <cstdint>

#include "util/fps_limiter.h"

namespace vexa {

// The frame limiter's clock and sleep, plus the raw performance counter:
// the driver calibrates swap-chain times against counter ticks, so present
// timing maps and sleeps in them. Tests replace it.
class PresenterClock : public FpsLimiter::Timing {
public:
  virtual uint64_t counter() = 0;
  // Ticks per second; constant for the process.
  virtual uint64_t frequency() = 0;

  // QueryPerformanceCounter and the process-wide sleep timer.
  static PresenterClock& system();

protected:
  ~PresenterClock() = default;
};

}  // namespace vexa
