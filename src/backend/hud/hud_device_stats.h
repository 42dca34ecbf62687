#pragma once

#include "backend/hud/hud_stats_source.h"

namespace vexa {
class VexaDevice;
}

namespace vexa::hud {

// The device's own counters and heap figures for the statistics items.
class HudDeviceStats : public HudStatsSource {
public:
  explicit HudDeviceStats(const Rc<VexaDevice>& device);

  VexaStatCounterSet getStatCounters() override;
  HudHeapStats getMemoryHeapStats(uint32_t heap) override;
  const VkPhysicalDeviceMemoryProperties& memoryProperties() const override;

private:
  Rc<VexaDevice> m_device;
};

}  // namespace vexa::hud
