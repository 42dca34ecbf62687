#pragma once

#include <cstdint>
#include <optional>

namespace vexa {

// The arithmetic of the frame-rate limiter: target interval, refresh
// heuristic and deadlines, without the lock, clock or sleep of FpsLimiter.
class FpsLimiterState {
public:
  // What the refresh heuristic saw when it engaged, for the log.
  struct Detection {
    uint32_t frameRate;
    uint32_t refreshRate;
  };

  // Nanoseconds per frame for rate; negative rates give negative intervals
  // (limit once frames come faster). 0, a non-finite rate, and rates whose
  // interval rounds to 0 or does not fit the clock mean "no limit".
  static int64_t intervalForRate(double rate);

  // The next frame's deadline: one interval after the last while frames keep
  // up, else one interval after now; lost frames are not caught up. A
  // deadline of 0 is none.
  static int64_t nextDeadline(int64_t now, int64_t deadline, int64_t interval);

  // A new interval clears the heuristic and takes maxLatency; the same
  // interval again changes nothing, maxLatency included.
  void setTargetFrameRate(double rate, uint32_t maxLatency);

  int64_t targetInterval() const { return m_targetInterval; }

  // The interval to hold the frame at 'now' to, or 0 when it is not limited.
  // A negative target runs the refresh heuristic; detected is set when this
  // very frame engaged it.
  int64_t frameInterval(int64_t now, std::optional<Detection>& detected);

  // Whether frames arrive faster than interval allows, judged over a window
  // of 8 to 128 frames; once engaged it holds until the target changes.
  bool testRefreshHeuristic(int64_t interval, int64_t now, uint32_t maxLatency, std::optional<Detection>& detected);

private:
  int64_t m_targetInterval = 0;
  uint32_t m_maxLatency = 0;
  uint32_t m_heuristicFrameCount = 0;
  int64_t m_heuristicWindowStart = 0;
  bool m_heuristicEngaged = false;
};

}  // namespace vexa
