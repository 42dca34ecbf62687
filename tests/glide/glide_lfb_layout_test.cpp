/*
 * Checks the layout arithmetic behind a lock's CPU copy as plain functions, with no device or
 * window. It covers how large the copy must be, which part of a game's rectangle lies inside the
 * buffer, and the move between tightly packed rows and rows at the wide pitch. The pitch test runs
 * spread and then gather over one block of memory, so the second step depends on what the first
 * left there.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "glide/glide_lfb_layout.h"

namespace vexa {
namespace {

// 4194304 is 1024 x 1024 x 4, so a 640x480 buffer gets far more than its own 1228800 bytes. At
// 1600x1200 the buffer's own pixels at four bytes each need more than that and decide the size.
TEST(GlideLfbLayout, CopyHoldsTheWidestModeAndTheWidePitch) {
  EXPECT_EQ(size_t(4194304), GlideLfbCopySize(640, 480));
  EXPECT_EQ(size_t(16777216), GlideLfbCopySize(2048, 2048));
  EXPECT_EQ(size_t(1600) * 1200 * 4, GlideLfbCopySize(1600, 1200));
}

// A skip counts the source columns or rows cut off before the buffer begins. For {-3, -2, 8, 8}
// the first 3 columns and 2 rows go, leaving 5 x 6 at (0, 0).
TEST(GlideLfbLayout, RegionsKeepThePartInsideTheBuffer) {
  struct Case {
    GlideLfbRegion region;
    GlideLfbRegion inside;
    int64_t skipX, skipY;
  };
  const Case cases[] = {
      {{5, 7, 10, 2}, {5, 7, 10, 2}, 0, 0},
      {{-3, -2, 8, 8}, {0, 0, 5, 6}, 3, 2},
      {{636, 476, 8, 8}, {636, 476, 4, 4}, 0, 0},
      {{-10, 0, 700, 1}, {0, 0, 640, 1}, 10, 0},
      // Sizes whose 32-bit sums would wrap past the buffer.
      {{600, 400, 0x7FFFFFFF, 0x7FFFFFFF}, {600, 400, 40, 80}, 0, 0},
  };
  for (const Case& c : cases) {
    const GlideLfbClip clip = GlideClipLfbRegion(c.region, 640, 480);
    EXPECT_EQ(c.inside.x, clip.inside.x);
    EXPECT_EQ(c.inside.y, clip.inside.y);
    EXPECT_EQ(c.inside.width, clip.inside.width);
    EXPECT_EQ(c.inside.height, clip.inside.height);
    EXPECT_EQ(c.skipX, clip.skipX);
    EXPECT_EQ(c.skipY, clip.skipY);
  }
  // Touching an edge is not enough: x = -4 with width 4 ends at column 0, and x = 640 starts one
  // past the last column. Zero and negative sizes are empty too.
  for (const GlideLfbRegion outside : {GlideLfbRegion{640, 0, 4, 4}, GlideLfbRegion{-4, 10, 4, 4},
                                       GlideLfbRegion{0, 480, 1, 1}, GlideLfbRegion{0, 0, 0, 9},
                                       GlideLfbRegion{0, 0, -16, 16}, GlideLfbRegion{0, 0, 16, 0},
                                       GlideLfbRegion{-0x7FFFFFFF, 0, 0x7FFFFFFF, 4}})
    EXPECT_TRUE(GlideClipLfbRegion(outside, 640, 480).Empty()) << outside.x << "," << outside.y;
}

// Pixel (x, y) of a 16-bit image as a word that names it.
uint16_t Tag(uint32_t x, uint32_t y) { return uint16_t(y * 97 + x * 3 + 1); }

TEST(GlideLfbLayout, WidePitchRoundTripsNarrowAndWideBuffers) {
  struct Size {
    uint32_t width, height;
  };
  for (const Size size : {Size{640, 480}, Size{1280, 1100}}) {
    // What survives the trip is limited by the pitch in both directions, so the larger size loses
    // its right columns and bottom rows.
    const uint32_t rows = std::min(size.height, kGlideWideLfbPitch);
    const uint32_t columns = std::min(size.width, kGlideWideLfbPitch);
    std::vector<uint16_t> copy(std::max<size_t>(size_t(size.width) * size.height, 1 << 20), 0xEEEE);
    for (uint32_t y = 0; y < size.height; y++)
      for (uint32_t x = 0; x < size.width; x++)
        copy[size_t(y) * size.width + x] = Tag(x, y);
    // The spread works in place: narrow rows move apart and wide rows move together within the
    // same memory, so a wrong row order would overwrite pixels not yet moved.
    GlideSpreadToWidePitch(reinterpret_cast<uint8_t*>(copy.data()), size.width, size.height, 2);
    for (uint32_t y = 0; y < kGlideWideLfbPitch; y += 7)
      for (uint32_t x = 0; x < kGlideWideLfbPitch; x += 5) {
        // Outside the source the words must be 0; the 0xEEEE fill would show a gap left uncleared.
        const uint16_t expected = x < columns && y < rows ? Tag(x, y) : 0;
        ASSERT_EQ(expected, copy[size_t(y) * kGlideWideLfbPitch + x]) << size.width << ": " << x << "," << y;
      }
    std::vector<uint16_t> tight(size_t(size.width) * size.height, 0);
    GlideGatherFromWidePitch(reinterpret_cast<const uint8_t*>(copy.data()), reinterpret_cast<uint8_t*>(tight.data()),
                             size.width, size.height, 2);
    for (uint32_t y = 0; y < rows; y += 3)
      for (uint32_t x = 0; x < columns; x += 3)
        ASSERT_EQ(Tag(x, y), tight[size_t(y) * size.width + x]) << size.width << ": " << x << "," << y;
  }
}

}  // namespace
}  // namespace vexa
