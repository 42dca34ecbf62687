// The CPU model of the mip-generation shader against what its algorithm
// promises: level sizes, tiles, quantisation between levels and the filter
// of odd levels, at every subgroup size the shader takes.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>

#include "meta_mip_gen_model.h"

namespace vexa::test {
namespace {

// Builds source images in memory, runs them through runMipGenModel and compares the levels that
// come back with values worked out here or with another run. Byte sources come from rgba8Image,
// and toByte turns stored floats back into bytes, so a tolerance of 1 means one step of an 8-bit
// channel. Results start below the source: levels[k] is mip level k + 1. Several tests repeat the
// run for each size in this list, since the size changes how the work is split but must not change
// the picture by more than rounding.
constexpr uint32_t SubgroupSizes[] = {4, 8, 16, 32, 64};

// Calls byte(x, y, layer, channel) for each channel and stores the answer divided by 255. The
// callback must return 0 to 255: nothing clamps a larger value, which would become a float above 1
// that no UNORM image can hold.
MipModelImage rgba8Image(uint32_t w, uint32_t h, uint32_t layers,
                         const std::function<uint32_t(uint32_t, uint32_t, uint32_t, uint32_t)>& byte) {
  MipModelImage image(w, h, layers);
  for (uint32_t l = 0; l < layers; l++) {
    for (uint32_t y = 0; y < h; y++) {
      for (uint32_t x = 0; x < w; x++) {
        for (uint32_t c = 0; c < 4; c++)
          image.at(x, y, l)[c] = float(byte(x, y, l, c)) / 255.0f;
      }
    }
  }
  return image;
}

// Neighbours, layers and channels all get different offsets, so a swapped axis, layer or channel
// shows up as a wrong value. The product term keeps the pattern from being a plain ramp. For x 3,
// y 2, layer 1, channel 1 the sum is 21 + 26 + 31 + 50 + 6 = 134.
uint32_t patternByte(uint32_t x, uint32_t y, uint32_t layer, uint32_t c) {
  return (x * 7 + y * 13 + layer * 31 + c * 50 + (x * y) % 23) % 256;
}

// Rounds to the nearest step instead of truncating, because a byte divided by 255 and multiplied
// back in float can land just below the integer it came from.
int toByte(float value) {
  return int(std::lround(value * 255.0f));
}

TEST(MetaMipGenModel, ReadsAndWritesTheTilesOfItsWorkgroup) {
  // Each pair is an origin and an exclusive end, and one pair serves both axes because the cases
  // lie on the diagonal of a square source. Inner groups read past what they write, 36 against 32
  // texels at level 1 and 9 against 8 at level 3. The last group has no neighbour beyond it, so it
  // writes the remainder too: 64 to 100, not 64 to 96.
  struct Case {
    uint32_t wx, wy, k;
    uint32_t read[2];
    uint32_t write[2];
  };
  // A 200 x 200 source: 3 x 3 workgroups, level 1 is 100 x 100.
  const Case cases[] = {
      {0, 0, 1, {0, 36}, {0, 32}},
      {2, 2, 1, {64, 100}, {64, 100}},
      {1, 1, 3, {8, 17}, {8, 16}},
      {2, 2, 3, {16, 25}, {16, 25}},
      {0, 0, 7, {0, 1}, {0, 1}},
  };
  for (const Case& c : cases) {
    const MipModelRect read = mipModelReadRect(200, 200, c.wx, c.wy, c.k);
    const MipModelRect write = mipModelWriteRect(200, 200, c.wx, c.wy, c.k);
    for (uint32_t axis = 0; axis < 2; axis++) {
      EXPECT_EQ(c.read[0], read.origin[axis]) << c.wx << " level " << c.k;
      EXPECT_EQ(c.read[1], read.end[axis]) << c.wx << " level " << c.k;
      EXPECT_EQ(c.write[0], write.origin[axis]) << c.wx << " level " << c.k;
      EXPECT_EQ(c.write[1], write.end[axis]) << c.wx << " level " << c.k;
    }
  }
  // One workgroup covers a 100 x 60 source: its rectangles reach the ends.
  const MipModelRect whole = mipModelWriteRect(100, 60, 0, 0, 1);
  // 100 x 60 halves to 50 x 30, and the single group writes all of it although 50 is more than the
  // usual 32 texels.
  EXPECT_EQ(50u, whole.end[0]);
  EXPECT_EQ(30u, whole.end[1]);
}

TEST(MetaMipGenModel, FiltersTheLevelBelowAnOddLevel) {
  const MipModelImage source = rgba8Image(100, 60, 1, patternByte);
  for (uint32_t subgroup : SubgroupSizes) {
    const MipModelResult result = runMipGenModel(VK_FORMAT_R8G8B8A8_UNORM, source, 3, subgroup);
    ASSERT_EQ(3u, result.levels.size());
    // Halving rounds down, so 25 x 15 becomes 12 x 7. That is the step where a texel no longer
    // covers exactly two texels of the level above.
    const uint32_t sizes[3][2] = {{50, 30}, {25, 15}, {12, 7}};
    for (uint32_t k = 0; k < 3; k++) {
      EXPECT_EQ(sizes[k][0], result.levels[k].width);
      EXPECT_EQ(sizes[k][1], result.levels[k].height);
    }
    EXPECT_EQ(0u, result.uninitialisedReads) << subgroup;

    // Level 3 interpolates level 2 at x / 12 * 25 + 0.5 (y / 7 * 15 +
    // 0.5); a 2 x 2 box average would be off for most texels.
    const MipModelImage& odd = result.levels[1];
    const MipModelImage& below = result.levels[2];
    uint32_t unlikeBox = 0;
    for (uint32_t y = 0; y < 7; y++) {
      for (uint32_t x = 0; x < 12; x++) {
        // At x = 6 this gives 12.5 + 0.5 = 13.0, texel 13 alone, where a box would average 12 and
        // 13. The largest x, 11, gives about 23.42, so bx + 1 is 24, the last column of 25, and
        // the reads below need no clamp.
        const float cx = float(x) / 12.0f * 25.0f + 0.5f;
        const float cy = float(y) / 7.0f * 15.0f + 0.5f;
        const uint32_t bx = uint32_t(cx);
        const uint32_t by = uint32_t(cy);
        const float tx = cx - float(bx);
        const float ty = cy - float(by);
        for (uint32_t c = 0; c < 4; c++) {
          auto at = [&](uint32_t px, uint32_t py) { return odd.at(px, py, 0)[c]; };
          const float top = at(bx, by) * (1 - tx) + at(bx + 1, by) * tx;
          const float bottom = at(bx, by + 1) * (1 - tx) + at(bx + 1, by + 1) * tx;
          const float expected = top * (1 - ty) + bottom * ty;
          // Compared after rounding to bytes, with one step allowed, since the model rounds its
          // arithmetic as the shader does and this float calculation does not.
          EXPECT_LE(std::abs(toByte(expected) - toByte(below.at(x, y, 0)[c])), 1)
              << "subgroup " << subgroup << " texel " << x << ", " << y;
          const float box = (at(2 * x, 2 * y) + at(2 * x + 1, 2 * y) + at(2 * x, 2 * y + 1) +
                             at(2 * x + 1, 2 * y + 1)) / 4.0f;
          unlikeBox += std::abs(toByte(box) - toByte(below.at(x, y, 0)[c])) > 1;
        }
      }
    }
    // There are 12 x 7 x 4 = 336 channel values in all. Without this floor, a source on which both
    // filters agree would let the check above pass for a box filter as well.
    EXPECT_GT(unlikeBox, 100u) << subgroup;
  }
}

TEST(MetaMipGenModel, QuantisesEachLevelBeforeReducingIt) {
  // Level 1 holds 127.5 / 255 on top and 127.25 / 255 below: stored as
  // 128 and 127, whose average 127.5 stores as 128, where the unrounded
  // average 127.375 would store as 127.
  const MipModelImage source = rgba8Image(4, 4, 1, [](uint32_t x, uint32_t y, uint32_t, uint32_t) {
    if (y < 2)
      return 127u + x % 2;
    // Only the odd, odd texel of each lower 2 x 2 block is 128, so the block sums to 3 x 127 + 128
    // = 509 and averages 127.25.
    return x % 2 && y % 2 ? 128u : 127u;
  });
  for (uint32_t subgroup : SubgroupSizes) {
    const MipModelResult result = runMipGenModel(VK_FORMAT_R8G8B8A8_UNORM, source, 2, subgroup);
    EXPECT_EQ(128, toByte(result.levels[0].at(0, 0, 0)[0])) << subgroup;
    EXPECT_EQ(127, toByte(result.levels[0].at(0, 1, 0)[0])) << subgroup;
    EXPECT_EQ(128, toByte(result.levels[1].at(0, 0, 0)[0])) << subgroup;
  }
}

TEST(MetaMipGenModel, SignedMinusOneStaysMinusOne) {
  // -1 averaged with itself is still -1, so the comparison can be exact, with no tolerance. The
  // 200-texel source passes through odd levels of 25 and 3 texels, so the weighted filter has to
  // keep the value as well as the plain average.
  for (VkFormat format : {VK_FORMAT_R16G16B16A16_SNORM, VK_FORMAT_A2B10G10R10_SNORM_PACK32,
                          VK_FORMAT_R8G8B8A8_SNORM}) {
    MipModelImage source(200, 200, 2);
    for (MipModelTexel& texel : source.texels)
      texel = {-1.0f, -1.0f, -1.0f, -1.0f};
    for (uint32_t subgroup : SubgroupSizes) {
      const MipModelResult result = runMipGenModel(format, source, 7, subgroup);
      for (uint32_t k = 0; k < 7; k++) {
        for (const MipModelTexel& texel : result.levels[k].texels) {
          for (uint32_t c = 0; c < 4; c++)
            ASSERT_EQ(-1.0f, texel[c]) << format << " subgroup " << subgroup << " level " << k + 1;
        }
      }
    }
  }
}

TEST(MetaMipGenModel, EverySubgroupSizeGivesTheSameChainWithinOneStep) {
  const MipModelImage source = rgba8Image(200, 200, 2, patternByte);
  // The reference is itself a model run, so this test only shows that the sizes agree with each
  // other; the values are checked by the filter tests.
  const MipModelResult reference = runMipGenModel(VK_FORMAT_R8G8B8A8_UNORM, source, 8, 64);
  EXPECT_EQ(0u, reference.uninitialisedReads);
  for (uint32_t subgroup : SubgroupSizes) {
    const MipModelResult result = runMipGenModel(VK_FORMAT_R8G8B8A8_UNORM, source, 8, subgroup);
    EXPECT_EQ(0u, result.uninitialisedReads) << subgroup;
    for (uint32_t k = 0; k < 8; k++) {
      // A fatal check, because the loop below indexes both vectors with the same i.
      ASSERT_EQ(reference.levels[k].texels.size(), result.levels[k].texels.size());
      for (size_t i = 0; i < result.levels[k].texels.size(); i++) {
        for (uint32_t c = 0; c < 4; c++)
          ASSERT_LE(std::abs(toByte(reference.levels[k].texels[i][c]) - toByte(result.levels[k].texels[i][c])), 1)
              << "subgroup " << subgroup << " level " << k + 1 << " texel " << i;
      }
    }
  }
}

// The registers reduce as deep as a block reaches, but never past the
// dispatch's last level: the storage images of levels it does not write
// stand in for the written ones.
TEST(MetaMipGenModel, WritesNoLevelPastItsLast) {
  const MipModelImage source = rgba8Image(256, 256, 1, patternByte);
  for (uint32_t subgroup : SubgroupSizes) {
    // 256 halves to 1 in eight steps, so the counts run from a single level to the full chain.
    // Stopping early must not leave a texel reading workgroup memory that was not written either,
    // hence the second check.
    for (uint32_t count = 1; count <= 8; count++) {
      const MipModelResult result = runMipGenModel(VK_FORMAT_R8G8B8A8_UNORM, source, count, subgroup);
      EXPECT_EQ(0u, result.strayWrites) << "subgroup " << subgroup << ", " << count << " levels";
      EXPECT_EQ(0u, result.uninitialisedReads) << "subgroup " << subgroup << ", " << count << " levels";
    }
  }
}

TEST(MetaMipGenModel, EvenLevelsAreTheBoxFilterOfTheLevelAbove) {
  const MipModelImage source = rgba8Image(256, 128, 1, patternByte);
  const MipModelResult result = runMipGenModel(VK_FORMAT_R8G8B8A8_UNORM, source, 8, 32);
  const MipModelImage* above = &source;
  for (uint32_t k = 0; k < 8; k++) {
    const MipModelImage& level = result.levels[k];
    for (uint32_t y = 0; y < level.height; y++) {
      for (uint32_t x = 0; x < level.width; x++) {
        for (uint32_t c = 0; c < 4; c++) {
          // The last level is made from a 2 x 1 image, which has no second row. Clamping takes row
          // 0 twice, so the box becomes the mean of its two texels. The width is at least 2 at
          // each step and needs no clamp.
          const uint32_t ay = std::min(2 * y + 1, above->height - 1);
          const float box = (above->at(2 * x, 2 * y, 0)[c] + above->at(2 * x + 1, 2 * y, 0)[c] +
                             above->at(2 * x, ay, 0)[c] + above->at(2 * x + 1, ay, 0)[c]) / 4.0f;
          ASSERT_LE(std::abs(toByte(box) - toByte(level.at(x, y, 0)[c])), 1)
              << "level " << k + 1 << " texel " << x << ", " << y;
        }
      }
    }
    // The next level is compared with what the model stored here, not with an ideal chain, so
    // rounding does not add up and one step stays enough down to 1 x 1.
    above = &level;
  }
}

}  // namespace
}  // namespace vexa::test
