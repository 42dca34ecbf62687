#include "util/fps_limiter.h"

#include <mutex>

#include "util/format.h"
#include "util/log.h"

namespace vexa {

namespace {

class SystemTiming final : public FpsLimiter::Timing {
public:
  perf_clock::time_point now() override { return perf_clock::now(); }

  perf_clock::time_point sleepFor(perf_clock::time_point start, int64_t duration) override {
    return util::SleepTimer::instance().sleepFor(start, duration);
  }
};

}  // namespace

FpsLimiter::Timing& FpsLimiter::systemTiming() {
  static SystemTiming timing;
  return timing;
}

FpsLimiter::FpsLimiter()
: m_timing(systemTiming()) { }

FpsLimiter::FpsLimiter(Timing& timing)
: m_timing(timing) { }

void FpsLimiter::setTargetFrameRate(double rate, uint32_t maxLatency) {
  std::lock_guard lock(m_mutex);
  m_state.setTargetFrameRate(rate, maxLatency);
}

void FpsLimiter::delay() {
  std::unique_lock lock(m_mutex);
  if (!m_state.targetInterval()) {
    m_nextDeadline = 0;
    return;
  }

  const int64_t now = m_timing.now().time_since_epoch().count();
  std::optional<FpsLimiterState::Detection> detected;
  const int64_t interval = m_state.frameInterval(now, detected);
  if (!interval) {
    m_nextDeadline = 0;
    return;
  }

  // Sleep without the lock, so a presenter changing the rate never waits
  // for a sleeping frame thread.
  lock.unlock();

  if (detected) {
    Logger::info(str::format("Detected frame rate (~", detected->frameRate,
                             ") higher than selected refresh rate of ~", detected->refreshRate,
                             " Hz.\nEngaging frame rate limiter."));
  }

  if (now < m_nextDeadline)
    m_timing.sleepFor(perf_clock::time_point(perf_clock::duration(now)), (m_nextDeadline - now) / 100);

  // Deadlines advance from the time taken before the sleep.
  m_nextDeadline = FpsLimiterState::nextDeadline(now, m_nextDeadline, interval);
}

}  // namespace vexa
