#include "backend/memory/signal_tracker.h"

#include <algorithm>

namespace vexa {

void VexaSignalTracker::add(const Rc<sync::Signal>& signal, uint64_t value) {
  // A null signal has nothing to raise; keeping it would crash notify().
  if (!signal)
    return;

  for (Entry& entry : m_entries) {
    if (entry.signal == signal) {
      entry.value = std::max(entry.value, value);
      return;
    }
  }

  m_entries.push_back({ .signal = signal, .value = value });
}

void VexaSignalTracker::notify() {
  for (const Entry& entry : m_entries)
    entry.signal->signal(entry.value);
}

void VexaSignalTracker::reset() {
  m_entries.clear();
}

}  // namespace vexa
