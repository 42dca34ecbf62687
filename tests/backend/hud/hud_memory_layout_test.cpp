/*
 * Feeds hand-built allocator statistics to layoutMemoryDetails and checks the text lines and chunk
 * bars that come out, without a device or any drawing. LayoutStats plays the allocator's record:
 * addType fills in a memory type and appends its chunks to one shared list. layOut runs the layout
 * and decodes the packed text draws into y positions and strings. Negative coordinates count from
 * the far edges, so a more negative y lies higher up.
 */
#include "backend/hud/hud_memory_layout.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace vexa::hud {
namespace {

// The member names the layout reads of the allocator's record.
struct LayoutStats {
  struct MemoryType {
    VkMemoryPropertyFlags properties = 0;
    uint32_t heapIndex = 0;
    uint32_t chunkIndex = 0;
    uint32_t chunkCount = 0;
  };
  struct Chunk {
    uint64_t capacity = 0;
    uint64_t used = 0;
    uint32_t pageMaskIndex = 0;
    uint16_t pageCount = 0;
    uint8_t mapped = 0;
    uint8_t active = 0;
  };

  std::array<MemoryType, VK_MAX_MEMORY_TYPES> memoryTypes = {};
  std::vector<Chunk> chunks;

  // The type refers to its chunks as a range of the shared list, so the start has to be read from
  // chunks.size() before the insert. A second call for the same type would leave its earlier
  // chunks unreferenced.
  void addType(uint32_t type, VkMemoryPropertyFlags properties, uint32_t heap, std::vector<Chunk> list) {
    memoryTypes[type] = {properties, heap, uint32_t(chunks.size()), uint32_t(list.size())};
    chunks.insert(chunks.end(), list.begin(), list.end());
  }
};

struct Laid {
  std::vector<std::pair<int32_t, std::string>> lines;
  std::vector<HudMemoryBar> bars;
};

Laid layOut(const LayoutStats& stats, const HudAllocationCache& cache = {}) {
  HudTextQueue text;
  Laid laid;
  layoutMemoryDetails(stats, cache, text, laid.bars);
  for (const HudTextDrawInfo& draw : text.draws()) {
    // The low half of packedXy is x as 16-bit two's complement, so -564 shows up as 0xFDCC. The
    // high half is y, which needs the int16_t cast to get its sign back.
    EXPECT_EQ(uint32_t(uint16_t(-564)), draw.packedXy & 0xFFFF);
    laid.lines.emplace_back(int16_t(draw.packedXy >> 16),
                            std::string(reinterpret_cast<const char*>(text.text().data()) + draw.textOffset,
                                        draw.textLengthAndSize & 0xFFFF));
  }
  return laid;
}

constexpr uint64_t MiB = 1 << 20;
constexpr VkMemoryPropertyFlags Local = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;

TEST(HudMemoryLayout, NothingWithoutChunksOrCacheRequests) {
  Laid laid = layOut({});
  EXPECT_TRUE(laid.lines.empty());
  EXPECT_TRUE(laid.bars.empty());
}

TEST(HudMemoryLayout, RowsBreakAtTheRowWidthAndAtMappedChanges) {
  LayoutStats stats;
  // The mask indices run on at one word per 32 pages: 8,192 pages take 256 words, 544 take 17 (up
  // to 273) and 545 round up to 18 (up to 291).
  stats.addType(2, Local, 0,
                {{.capacity = 128 * MiB, .used = 3 * MiB, .pageCount = 8192, .active = 1},
                 {.capacity = 4 * MiB, .used = 512 * 1024, .pageMaskIndex = 256, .pageCount = 544},
                 {.capacity = 4 * MiB, .pageMaskIndex = 273, .pageCount = 545},
                 {.capacity = 4 * MiB, .pageMaskIndex = 291, .pageCount = 16, .mapped = 1}});
  Laid laid = layOut(stats);

  // Three rows: 544 pages still fit beside 8,192, 545 do not, and the
  // mapped chunk begins its own.
  ASSERT_EQ(1u, laid.lines.size());
  // 128 + 3 * 4 = 140 MB, and the 3.5 MB in use are cut to 3, not rounded.
  EXPECT_EQ((std::pair<int32_t, std::string>{-20 - 3 * 34, "Mem type 2 [0]: 4 chunks (140 MB, 3 MB used)"}),
            laid.lines[0]);
  ASSERT_EQ(4u, laid.bars.size());
  const int32_t top = -20 - 3 * 34;
  struct Expected {
    int32_t x, y, width;
    uint16_t firstMaskWord, pagesAndActive;
    uint32_t color;
  };
  // Each width is the page count over 16, rounded up, plus 2: 8,192 pages give 514, 545 give 37.
  // The second bar starts at 520, a gap of 6, and ends at 556; with 545 pages it would end at 557.
  // Bit 15 of pagesAndActive is the active flag.
  const Expected expected[] = {
      {-564, top + 8, 514, 0, 0x8000 | 8192, 0xFF804020u},
      {-564 + 520, top + 8, 36, 256, 544, 0xFF804020u},
      {-564, top + 42, 37, 273, 545, 0xFF804020u},
      {-564, top + 76, 3, 291, 16, 0xFF208080u},
  };
  for (size_t i = 0; i < 4; i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(expected[i].x, laid.bars[i].x);
    EXPECT_EQ(expected[i].y, laid.bars[i].y);
    EXPECT_EQ(expected[i].width, laid.bars[i].width);
    EXPECT_EQ(24, laid.bars[i].height);
    EXPECT_EQ(expected[i].firstMaskWord, laid.bars[i].firstMaskWord);
    EXPECT_EQ(expected[i].pagesAndActive, laid.bars[i].pagesAndActive);
    EXPECT_EQ(expected[i].color, laid.bars[i].color);
  }
}

TEST(HudMemoryLayout, TypesStackUpwardFromTheHighestIndexBelowTheCacheLine) {
  LayoutStats stats;
  stats.addType(0, Local, 0, {{.capacity = 64 * MiB, .used = 100 * 1024, .pageCount = 1024}});
  stats.addType(5, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_CACHED_BIT, 1,
                {{.capacity = 4 * MiB, .pageCount = 64, .mapped = 1}, {.capacity = 4 * MiB, .pageCount = 64}});
  Laid laid = layOut(stats, {.shown = true, .requests = 0, .misses = 0, .bytes = 2048});
  // The cache line takes -20 and lifts the rest by 24. Type 5 needs two rows of 34, as its chunks
  // differ in mapped, so its text sits at -112; type 0 follows 24 + 34 higher, at -170. Zero
  // requests must read as 0%.
  const std::vector<std::pair<int32_t, std::string>> lines = {
      {-20, "Cache: 2 kB (0% hit)"},
      {-44 - 68, "Mem type 5 [1]: 2 chunks (8 MB, 0 kB used)"},
      {-44 - 68 - 24 - 34, "Mem type 0 [0]: 1 chunk (64 MB, 100 kB used)"},
  };
  EXPECT_EQ(lines, laid.lines);
  ASSERT_EQ(3u, laid.bars.size());
  EXPECT_EQ(0xFF208020u, laid.bars[0].color);
  EXPECT_EQ(0xFF208020u, laid.bars[1].color);
  EXPECT_EQ(-44 - 68 + 42, laid.bars[1].y);
}

TEST(HudMemoryLayout, CacheHitRate) {
  EXPECT_EQ("Cache: 1000 kB (75% hit)",
            memory_layout::cacheLine({.shown = true, .requests = 40, .misses = 10, .bytes = 1024000}));
}

TEST(HudMemoryLayout, ChunksBeyondTheBarFieldsGetNoBar) {
  LayoutStats stats;
  // firstMaskWord has 16 bits and the page count 15. The first chunk's index needs a 17th bit and
  // the second's count would set the active flag; the third holds the largest value of both and
  // still gets its bar. The text line counts all three.
  stats.addType(1, 0, 0,
                {{.capacity = 4 * MiB, .pageMaskIndex = 0x10000, .pageCount = 64},
                 {.capacity = 4 * MiB, .pageMaskIndex = 8, .pageCount = 0x8000},
                 {.capacity = 4 * MiB, .pageMaskIndex = 0xFFFF, .pageCount = 0x7FFF}});
  Laid laid = layOut(stats);
  ASSERT_EQ(1u, laid.bars.size());
  EXPECT_EQ(0xFFFF, laid.bars[0].firstMaskWord);
  EXPECT_EQ(0x7FFF, laid.bars[0].pagesAndActive);
  EXPECT_EQ(0xFF201C18u, laid.bars[0].color);
  EXPECT_EQ("Mem type 1 [0]: 3 chunks (12 MB, 0 kB used)", laid.lines.at(0).second);
}

}  // namespace
}  // namespace vexa::hud
