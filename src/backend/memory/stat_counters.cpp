/*
 * Clears, adds and subtracts whole counter sets slot by slot; merge changes its own set, while
 * diff leaves both inputs alone and returns a new one.
 */
#include "backend/memory/stat_counters.h"

namespace vexa {

void VexaStatCounterSet::reset() {
  m_counters.fill(0);
}

void VexaStatCounterSet::merge(const VexaStatCounterSet& other) {
  for (uint32_t i = 0; i < CounterCount; i++)
    m_counters[i] += other.m_counters[i];
}

VexaStatCounterSet VexaStatCounterSet::diff(const VexaStatCounterSet& a, const VexaStatCounterSet& b) {
  VexaStatCounterSet result;
  for (uint32_t i = 0; i < CounterCount; i++)
    result.m_counters[i] = a.m_counters[i] - b.m_counters[i];
  return result;
}

}  // namespace vexa
