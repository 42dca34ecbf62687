#pragma once

#include <cstdint>

#include "backend/memory/stat_counters.h"
#include "util/sleep.h"
#include "util/spinlock.h"

namespace vexa {

// The device's own statistic counters behind their spin lock: command-list
// merges, presents and the waits that actually blocked. Each update holds
// the lock for a few additions only.
class VexaDeviceStatistics {
public:
  using Clock = perf_clock::time_point (*)();

  explicit VexaDeviceStatistics(Clock clock = &perf_clock::now) : m_clock(clock) {}

  VexaDeviceStatistics(const VexaDeviceStatistics&) = delete;
  VexaDeviceStatistics& operator=(const VexaDeviceStatistics&) = delete;

  void merge(const VexaStatCounterSet& counters);

  void addPresent();

  // Wrapping, as every counter does: a count that goes down (pools
  // destroyed) is added as its two's complement.
  void add(VexaStatCounter counter, uint64_t value);

  // Runs `block` unless `ready` already holds; only a wait that blocked
  // counts, with its time in whole microseconds.
  template <typename Ready, typename Block>
  void timedWait(Ready ready, Block block) {
    if (ready())
      return;
    const perf_clock::time_point start = m_clock();
    block();
    recordBlockingWait(m_clock() - start);
  }

  // Adds the counters into `snapshot`.
  void addTo(VexaStatCounterSet& snapshot);

  uint64_t get(VexaStatCounter counter);

private:
  void recordBlockingWait(perf_clock::duration duration);

  Clock m_clock;
  sync::Spinlock m_lock;
  VexaStatCounterSet m_counters;
};

}  // namespace vexa
