/*
 * Shows one text row per memory heap. update copies the heap figures from the source and drawTexts
 * formats that copy, so drawing never queries the source.
 */
#include "backend/hud/hud_memory_stats_item.h"

#include <algorithm>

#include "backend/hud/hud_number_format.h"

namespace vexa::hud {

// The properties are read through m_source because the parameter has already been moved from,
// which relies on m_source being declared first.
HudMemoryStatsItem::HudMemoryStatsItem(Rc<HudStatsSource> source)
    : m_source(std::move(source)), m_properties(m_source->memoryProperties()) {}

void HudMemoryStatsItem::update(int64_t) {
  const uint32_t count = std::min<uint32_t>(m_properties.memoryHeapCount, VK_MAX_MEMORY_HEAPS);
  for (uint32_t i = 0; i < count; i++)
    m_heaps[i] = m_source->getMemoryHeapStats(i);
}

HudPos HudMemoryStatsItem::drawTexts(HudTextQueue& text, HudPos position) {
  constexpr uint32_t Color = 0xFF40FFFFu;
  const uint32_t count = std::min<uint32_t>(m_properties.memoryHeapCount, VK_MAX_MEMORY_HEAPS);
  for (uint32_t i = 0; i < count; i++) {
    const HudHeapStats& heap = m_heaps[i];
    const bool local = m_properties.memoryHeaps[i].flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT;
    // A heap without a budget shows 0% instead of dividing by zero; 3 GB of 8 GB gives 37, the
    // fraction cut off.
    const uint64_t percent = heap.budget ? heap.allocated * 100 / heap.budget : 0;
    // One column for the used figure, whatever the width of the share.
    const uint32_t usedWidth = percent < 10 ? 7 : percent < 100 ? 6 : 5;
    const int32_t row = position.y + 16 + 20 * int32_t(i);
    text.drawText(HudRowTextSize, position.x, row, Color,
                  std::string(local ? "Vidmem" : "Sysmem") + " heap " + std::to_string(i) + ": ");
    text.drawText(HudRowTextSize, position.x + 168, row, HudWhite,
                  formatPadded(heap.allocated >> 20, 5) + " MB (" + std::to_string(percent) + "%) " +
                      formatPadded(heap.used >> 20, usedWidth) + " MB used");
  }
  // Three heaps put rows at y + 16, 36 and 56, and the next item starts at y + 64.
  return {position.x, position.y + 20 * int32_t(count) + 4};
}

}  // namespace vexa::hud
