#pragma once

// A clock for the device's blocking waits that only the test moves. The
// device reads it once a wait has found its condition unmet and before it
// blocks, so a thread that holds its signal back until that first read
// knows the waiter is committed to blocking, however late the scheduler
// lets either of them run; and the time the device records is exactly what
// the test advanced, not what the machine's load made of it.

#include <atomic>
#include <cstdint>
#include <thread>

#include "util/sleep.h"

namespace vexa::test {

class WaitClock {
public:
  static perf_clock::time_point now() {
    // Read before counting: once a reader is counted, its value is fixed.
    const perf_clock::time_point time{perf_clock::duration(s_nanoseconds.load())};
    s_reads.fetch_add(1);
    return time;
  }

  static void reset() {
    s_nanoseconds = 0;
    s_reads = 0;
  }

  static int reads() { return s_reads.load(); }

  // Returns once a waiter has read the clock to time a blocking wait.
  static void awaitBlockingWait() {
    while (s_reads.load() == 0)
      std::this_thread::yield();
  }

  static void advance(perf_clock::duration duration) { s_nanoseconds += duration.count(); }

private:
  static inline std::atomic<int64_t> s_nanoseconds = 0;
  static inline std::atomic<int> s_reads = 0;
};

}  // namespace vexa::test
