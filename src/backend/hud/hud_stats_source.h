#pragma once

#include <cstdint>

#include <vulkan/vulkan.h>

#include "backend/memory/stat_counters.h"
#include "util/rc.h"

namespace vexa::hud {

// One memory heap's figures in bytes.
struct HudHeapStats {
  uint64_t allocated = 0;
  uint64_t used = 0;
  uint64_t budget = 0;
};

// What the statistics items read of the device: the device's own figures
// on Windows (HudDeviceStats), fixed figures in tests.
class HudStatsSource : public RcObject {
public:
  virtual ~HudStatsSource() = default;

  virtual VexaStatCounterSet getStatCounters() = 0;
  virtual HudHeapStats getMemoryHeapStats(uint32_t heap) = 0;
  virtual const VkPhysicalDeviceMemoryProperties& memoryProperties() const = 0;
};

}  // namespace vexa::hud
