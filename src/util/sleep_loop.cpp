#include "util/sleep_loop.h"

namespace util {

int64_t sleepSpinLimit(int64_t duration, int64_t granularity, int64_t threshold) {
  if (!granularity)
    return threshold;
  return threshold + int64_t(uint64_t(duration) / 6u);
}

int64_t preciseSleep(SleepPrimitives& primitives, int64_t start, int64_t duration, int64_t limit) {
  if (duration <= 0)
    return start;

  int64_t remaining = duration;
  int64_t last = start;

  // The first kernel sleep is asked for before the clock is read at all.
  while (remaining > limit) {
    primitives.systemSleep(remaining - limit);
    int64_t now = primitives.now();
    remaining -= (now - last) / 100;
    last = now;
  }

  // The kernel wakes us too late too often for the tail of a frame; the
  // performance counter is exact.
  while (remaining > 0) {
    int64_t now = primitives.now();
    remaining -= (now - last) / 100;
    last = now;
  }

  return last;
}

}  // namespace util
