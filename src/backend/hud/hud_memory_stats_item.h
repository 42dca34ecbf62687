#pragma once

#include <array>

#include "backend/hud/hud_stats_source.h"
#include "backend/hud/hud_text_item.h"

namespace vexa::hud {

// "memory": per heap the bytes allocated, their share of the budget and
// the bytes used, in columns that line up across heaps.
class HudMemoryStatsItem : public HudTextItem {
public:
  explicit HudMemoryStatsItem(Rc<HudStatsSource> source);

  void update(int64_t time) override;
  HudPos drawTexts(HudTextQueue& text, HudPos position) override;

private:
  Rc<HudStatsSource> m_source;
  VkPhysicalDeviceMemoryProperties m_properties;
  std::array<HudHeapStats, VK_MAX_MEMORY_HEAPS> m_heaps = {};
};

}  // namespace vexa::hud
