/*
 * Checks the text of hang markers: a name with its numbers in parentheses, and a barrier summary
 * with the counts of memory and image barriers followed by their combined masks.
 */
#include "backend/submit/hang_markers.h"

#include <gtest/gtest.h>

namespace vexa {
namespace {

TEST(HangMarkersTest, NamesCarryTheirNumbers) {
  EXPECT_EQ("Draw", formatHangMarker("Draw", {}));
  EXPECT_EQ("Draw (3)", formatHangMarker("Draw", {3}));
  EXPECT_EQ("Draw (3, 1)", formatHangMarker("Draw", {3, 1}));
  // Numbers print as unsigned, so 0xffffffff must not turn into -1. A null name below counts as an
  // empty one.
  EXPECT_EQ("Dispatch (4294967295, 0, 7)", formatHangMarker("Dispatch", {0xffffffffu, 0, 7}));
  EXPECT_EQ(" (1)", formatHangMarker(nullptr, {1}));
}

TEST(HangMarkersTest, BarrierTextOrsTheMasksOfEveryBarrier) {
  VkMemoryBarrier2 memory = {};
  memory.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER_2;
  memory.srcStageMask = 0x8;
  memory.srcAccessMask = 0x20;
  memory.dstStageMask = 0x80;
  memory.dstAccessMask = 0x40;
  VkDependencyInfo info = {};
  info.sType = VK_STRUCTURE_TYPE_DEPENDENCY_INFO;
  info.memoryBarrierCount = 1;
  info.pMemoryBarriers = &memory;
  EXPECT_EQ("Barrier (1, 0): 0x8:0x20 -> 0x80:0x40", formatBarrierMarker(info));

  VkImageMemoryBarrier2 images[2] = {};
  // The source stages combine to 0x8 | 0x1000 = 0x1008. The destination access becomes 0x40 |
  // 0x100000000 = 0x100000040, which is lost if a mask passes through 32 bits.
  images[0].srcStageMask = 0x1000;
  images[1].dstAccessMask = 0x100000000ull;
  info.imageMemoryBarrierCount = 2;
  info.pImageMemoryBarriers = images;
  EXPECT_EQ("Barrier (1, 2): 0x1008:0x20 -> 0x80:0x100000040", formatBarrierMarker(info));

  // The array pointers stay set while the counts are 0, so the text has to go by the counts.
  info.memoryBarrierCount = 0;
  info.imageMemoryBarrierCount = 0;
  EXPECT_EQ("Barrier (0, 0): 0x0:0x0 -> 0x0:0x0", formatBarrierMarker(info));
}

}  // namespace
}  // namespace vexa
