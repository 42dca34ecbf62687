#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#include "util/sleep_loop.h"
#include "util/thread.h"

namespace vexa {

// Nanoseconds on the performance-counter time base, shared by everything
// that paces frames or measures waits.
struct perf_clock {
  using rep = int64_t;
  using period = std::nano;
  using duration = std::chrono::duration<rep, period>;
  using time_point = std::chrono::time_point<perf_clock, duration>;
  static constexpr bool is_steady = true;

  static time_point now();
};

}  // namespace vexa

namespace util {

// Precise sleeping for frame pacing: the kernel sleeps for the bulk of a
// wait (with the timer resolution raised once per process), the tail is
// spun on the performance counter. Durations are in 100 ns units.
class SleepTimer final : private SleepPrimitives {
public:
  // The process-wide timer, built while the library loads.
  static SleepTimer& instance();

  // Waits until duration has passed since start and returns the last clock
  // reading; a duration of 0 or less returns start at once.
  vexa::perf_clock::time_point sleepFor(vexa::perf_clock::time_point start, int64_t duration);

  // One kernel sleep.
  void systemSleep(int64_t duration) override;

private:
  using NtDelayExecutionProc = long(__stdcall*)(unsigned char alertable, const int64_t* interval);

  int64_t now() override;

  void initializeOnce();
  void initialize();

  vexa::mutex m_mutex;
  std::atomic<bool> m_initialized = { false };
  NtDelayExecutionProc m_ntDelayExecution = nullptr;
  int64_t m_granularity = 0;
  int64_t m_threshold = 0;
};

}  // namespace util
