#pragma once

#include "backend/memory/stat_counters.h"
#include "backend/skeleton_log.h"
#include "util/rc.h"

namespace vexa {

class VexaDevice;

// Skeleton: the command list with its command pools and tracked objects is
// not built yet. This stand-in keeps its device alive, as a real list does,
// and carries the counter set the device merges after submission.
class VexaCommandList : public RcObject {
public:
  explicit VexaCommandList(VexaDevice* device);
  ~VexaCommandList();

  VexaCommandList(const VexaCommandList&) = delete;
  VexaCommandList& operator=(const VexaCommandList&) = delete;

  const VexaStatCounterSet& statCounters() const { return m_statCounters; }
  VexaStatCounterSet& statCounters() { return m_statCounters; }

private:
  Rc<VexaDevice> m_device;
  VexaSkeletonLifetime m_lifetime;
  VexaStatCounterSet m_statCounters;
};

}  // namespace vexa
