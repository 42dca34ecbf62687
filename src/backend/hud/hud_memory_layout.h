#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <vulkan/vulkan.h>

#include "backend/hud/hud_text_queue.h"
#include "backend/hud/hud_types.h"

namespace vexa::hud {

// One chunk's bar as the memory-map shaders read it (draw_info_t).
struct HudMemoryBar {
  int16_t x = 0;
  int16_t y = 0;
  int16_t width = 0;
  int16_t height = 0;
  uint16_t firstMaskWord = 0;
  // Pages in bits 0-14, bit 15 set for an active chunk.
  uint16_t pagesAndActive = 0;
  uint32_t color = 0;
};

static_assert(sizeof(HudMemoryBar) == 16);

// The allocation cache's figures of the last refresh.
struct HudAllocationCache {
  bool shown = false;
  uint32_t requests = 0;
  uint32_t misses = 0;
  uint64_t bytes = 0;
};

namespace memory_layout {

inline constexpr int32_t Column = -564;
inline constexpr uint32_t TextSize = 14;
// A row holds bars up to this many units.
inline constexpr uint32_t RowWidth = 555;

uint32_t barColor(VkMemoryPropertyFlags flags, bool mapped);

std::string typeLine(uint32_t type, uint32_t heap, uint32_t chunks, uint64_t size, uint64_t used);

std::string cacheLine(const HudAllocationCache& cache);

}  // namespace memory_layout

// Lays out the memory map in the bottom-right corner: per memory type from
// the highest index down a text line and rows of chunk bars. Stats is the
// allocator's detailed record (VexaAllocationStats); only its member names
// are read, so the layout runs without a device.
template <typename Stats>
void layoutMemoryDetails(const Stats& stats, const HudAllocationCache& cache, HudTextQueue& text,
                         std::vector<HudMemoryBar>& bars) {
  using namespace memory_layout;
  int32_t y0 = -20;
  if (cache.shown) {
    text.drawText(TextSize, Column, -20, 0xFFFFFFFFu, cacheLine(cache));
    y0 = -44;
  }
  for (uint32_t type = uint32_t(stats.memoryTypes.size()); type-- > 0;) {
    const auto& memoryType = stats.memoryTypes[type];
    if (!memoryType.chunkCount || memoryType.chunkIndex + uint64_t(memoryType.chunkCount) > stats.chunks.size())
      continue;

    // Row and start of each bar first: the rows decide where the block
    // begins.
    std::vector<std::pair<uint32_t, uint32_t>> places(memoryType.chunkCount);
    uint32_t rows = 1;
    uint32_t start = 0;
    uint64_t size = 0;
    uint64_t used = 0;
    for (uint32_t i = 0; i < memoryType.chunkCount; i++) {
      const auto& chunk = stats.chunks[memoryType.chunkIndex + i];
      const uint32_t pages = (uint32_t(chunk.pageCount) + 15) / 16;
      const bool mappedChanged = i && chunk.mapped != stats.chunks[memoryType.chunkIndex + i - 1].mapped;
      if (mappedChanged || start + pages >= RowWidth) {
        rows++;
        start = 0;
      }
      places[i] = {rows - 1, start};
      start += pages + 8;
      size += chunk.capacity;
      used += chunk.used;
    }

    const int32_t top = y0 - 34 * int32_t(rows);
    text.drawText(TextSize, Column, top, 0xFFFFFFFFu,
                  typeLine(type, memoryType.heapIndex, memoryType.chunkCount, size, used));
    for (uint32_t i = 0; i < memoryType.chunkCount; i++) {
      const auto& chunk = stats.chunks[memoryType.chunkIndex + i];
      // A bar addresses its masks with 16 bits and its pages with 15: a
      // chunk beyond that would show another chunk's pages, so it gets no
      // bar.
      if (chunk.pageMaskIndex > 0xFFFFu || chunk.pageCount > 0x7FFFu)
        continue;
      bars.push_back({
          .x = int16_t(Column + int32_t(places[i].second)),
          .y = int16_t(top + 8 + 34 * int32_t(places[i].first)),
          .width = int16_t((uint32_t(chunk.pageCount) + 15) / 16 + 2),
          .height = 24,
          .firstMaskWord = uint16_t(chunk.pageMaskIndex),
          .pagesAndActive = uint16_t(chunk.pageCount | (chunk.active ? 0x8000u : 0u)),
          .color = barColor(memoryType.properties, chunk.mapped),
      });
    }
    y0 = top - 24;
  }
}

}  // namespace vexa::hud
