#include "util/fps_limiter_state.h"

#include <cmath>

namespace vexa {

namespace {

// Intervals at or beyond this many nanoseconds (about 146 years) would
// overflow deadline arithmetic; such a rate is no limit at all.
constexpr double MaxInterval = 4611686018427387904.0;  // 2^62

// Products of the heuristic saturate instead of overflowing: a window too
// long to measure is simply not fast.
int64_t saturatingMul(int64_t a, int64_t b) {
  int64_t result;
  return __builtin_mul_overflow(a, b, &result) ? INT64_MAX : result;
}

uint32_t toRate(double rate) {
  return rate < 4294967295.0 ? uint32_t(rate) : UINT32_MAX;
}

}  // namespace

int64_t FpsLimiterState::intervalForRate(double rate) {
  if (rate == 0.0 || !std::isfinite(rate))
    return 0;
  double interval = 1.0e9 / rate;
  if (!(std::fabs(interval) < MaxInterval))
    return 0;
  return int64_t(interval);
}

int64_t FpsLimiterState::nextDeadline(int64_t now, int64_t deadline, int64_t interval) {
  if (deadline && now < deadline + interval)
    return deadline + interval;
  return now + interval;
}

void FpsLimiterState::setTargetFrameRate(double rate, uint32_t maxLatency) {
  int64_t interval = intervalForRate(rate);
  if (interval == m_targetInterval)
    return;

  m_targetInterval = interval;
  m_heuristicFrameCount = 0;
  m_heuristicWindowStart = 0;
  m_heuristicEngaged = false;
  m_maxLatency = maxLatency;
}

int64_t FpsLimiterState::frameInterval(int64_t now, std::optional<Detection>& detected) {
  if (m_targetInterval >= 0)
    return m_targetInterval;

  int64_t interval = -m_targetInterval;
  return testRefreshHeuristic(interval, now, m_maxLatency, detected) ? interval : 0;
}

bool FpsLimiterState::testRefreshHeuristic(int64_t interval, int64_t now, uint32_t maxLatency,
                                           std::optional<Detection>& detected) {
  if (m_heuristicEngaged)
    return true;

  int64_t n = m_heuristicFrameCount;
  if (n <= 7) {
    if (!n)
      m_heuristicWindowStart = now;
    m_heuristicFrameCount++;
    return false;
  }

  int64_t elapsed = now - m_heuristicWindowStart;
  int64_t expected = saturatingMul(saturatingMul(interval, n), n);

  // A clock that stood still over the window tells nothing about the frame
  // rate (and would divide by zero below): judge a fresh window instead.
  if (elapsed > 0 && saturatingMul(elapsed, n + int64_t(maxLatency)) < expected) {
    detected = Detection{
      .frameRate = toRate(double(n) * 1.0e9 / double(elapsed)),
      .refreshRate = toRate(1.0e9 / double(interval)),
    };
    m_heuristicEngaged = true;
    return true;
  }

  if (elapsed <= 0 || expected < saturatingMul(elapsed, n - 1) || n > 127) {
    m_heuristicFrameCount = 1;
    m_heuristicWindowStart = now;
  } else {
    m_heuristicFrameCount++;
  }
  return false;
}

}  // namespace vexa
