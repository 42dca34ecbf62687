#pragma once

#include <cstdint>
#include <vector>

#include "util/rc.h"
#include "util/signal.h"

namespace vexa {

// The CPU timeline signals one command list raises once its submission has
// finished on the GPU. Filled on "vexa-cs" while the list is recorded, then
// notified and reset on the completion thread; the hand-over of the list
// through the submission queue orders the two, so there is no lock.
class VexaSignalTracker {
public:
  VexaSignalTracker() = default;

  VexaSignalTracker(const VexaSignalTracker&) = delete;
  VexaSignalTracker& operator=(const VexaSignalTracker&) = delete;

  // A signal appears once: adding it again keeps the larger of the values.
  void add(const Rc<sync::Signal>& signal, uint64_t value);

  // Signals every entry in the order it was added; the entries stay.
  void notify();

  // Drops every entry, keeping the storage for the list's next use.
  void reset();

private:
  struct Entry {
    Rc<sync::Signal> signal;
    uint64_t value;
  };

  // A command list queues one or two signals; a linear search beats a map.
  std::vector<Entry> m_entries;
};

}  // namespace vexa
