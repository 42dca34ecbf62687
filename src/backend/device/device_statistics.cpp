/*
 * Keeps the device-wide counters, taking the spin lock in every method so that updates and reads
 * from several threads do not mix.
 */
#include "backend/device/device_statistics.h"

#include <mutex>

namespace vexa {

void VexaDeviceStatistics::merge(const VexaStatCounterSet& counters) {
  std::lock_guard lock(m_lock);
  m_counters.merge(counters);
}

void VexaDeviceStatistics::addPresent() {
  std::lock_guard lock(m_lock);
  m_counters.add(VexaStatCounter::QueuePresents, 1);
}

void VexaDeviceStatistics::add(VexaStatCounter counter, uint64_t value) {
  std::lock_guard lock(m_lock);
  m_counters.add(counter, value);
}

void VexaDeviceStatistics::recordBlockingWait(perf_clock::duration duration) {
  // Rounds down before taking the lock: 1999 clock ticks add 1 microsecond, and a wait under 1000
  // ticks adds none but is still counted.
  const uint64_t microseconds = uint64_t(duration.count()) / 1000;
  std::lock_guard lock(m_lock);
  m_counters.add(VexaStatCounter::GpuSyncCount, 1);
  m_counters.add(VexaStatCounter::GpuSyncMicroseconds, microseconds);
}

// Adds to what the snapshot already holds and does not reset the device's counters.
void VexaDeviceStatistics::addTo(VexaStatCounterSet& snapshot) {
  std::lock_guard lock(m_lock);
  snapshot.merge(m_counters);
}

uint64_t VexaDeviceStatistics::get(VexaStatCounter counter) {
  std::lock_guard lock(m_lock);
  return m_counters.get(counter);
}

}  // namespace vexa
