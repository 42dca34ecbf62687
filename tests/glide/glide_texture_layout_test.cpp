/*
 * Checks the arithmetic that places the mip levels of a texture chain in memory, against totals,
 * offsets and sizes worked out by hand. A table of cases drives one parameterized test, which
 * calls the layout function with and without a vector for the level records. Separate tests then
 * look at the fields of single records, the unrounded total, an unknown format, and the helpers
 * that convert codes and compute a level's shorter side.
 */
#include "glide/glide_texture_layout.h"

#include <gtest/gtest.h>

#include "glide/glide_types.h"
#include "glide_log_capture.h"

namespace vexa {
namespace {

struct LayoutCase {
  const char* name;
  // Base-2 logarithms: LOD 8 is 256 texels on the longer side, and aspect 3 divides the height by
  // eight, giving 256x32.
  int32_t smallLod, largeLod, aspect;
  uint32_t format, evenOdd;
  // The total rounded up to a multiple of 8, or 0 for arguments that have no layout.
  uint32_t bytes;
  // Counted from the start of the chain, largest level first. Levels the mask leaves out take no
  // space, so in EightBitEven the 64x64 level follows the 256x256 one directly at 65536.
  std::vector<uint32_t> offsets;
  std::vector<uint32_t> sizes;
};

class GlideTextureLayout : public testing::TestWithParam<LayoutCase> {};

TEST_P(GlideTextureLayout, WorkedValues) {
  const LayoutCase& c = GetParam();
  std::vector<GlideMipLevelInfo> levels;
  EXPECT_EQ(c.bytes, GlideTextureMemLayout(c.smallLod, c.largeLod, c.aspect, c.format, c.evenOdd, true, &levels));
  std::vector<uint32_t> offsets, sizes;
  for (const GlideMipLevelInfo& level : levels) {
    offsets.push_back(level.offset);
    sizes.push_back(level.size);
  }
  EXPECT_EQ(c.offsets, offsets);
  EXPECT_EQ(c.sizes, sizes);
  // Without records the result is the same.
  EXPECT_EQ(c.bytes, GlideTextureMemLayout(c.smallLod, c.largeLod, c.aspect, c.format, c.evenOdd, true, nullptr));
}

// The square 565 chain adds up to 174762 bytes, which rounds to 174768. The 8:1 chain ends at LOD
// 3, 8x1 texels, since LOD 2 would have height 4 >> 3 = 0; that leaves six levels out of nine. A
// DXT1 level smaller than a block still takes a whole 8-byte block. Each case name becomes part of
// a gtest name, so it must be unique and free of punctuation.
INSTANTIATE_TEST_SUITE_P(
    Glide, GlideTextureLayout,
    testing::Values(
        LayoutCase{"Rgb565Square",
                   0, 8, 0, GR_TEXFMT_RGB_565, GR_MIPMAPLEVELMASK_BOTH, 174768,
                   {0, 131072, 163840, 172032, 174080, 174592, 174720, 174752, 174760},
                   {131072, 32768, 8192, 2048, 512, 128, 32, 8, 2}},
        LayoutCase{"Rgb565EightToOne",
                   0, 8, 3, GR_TEXFMT_RGB_565, GR_MIPMAPLEVELMASK_BOTH, 21840,
                   {0, 16384, 20480, 21504, 21760, 21824},
                   {16384, 4096, 1024, 256, 64, 16}},
        LayoutCase{"EightBitEven",
                   0, 8, 0, GR_TEXFMT_8BIT, GR_MIPMAPLEVELMASK_EVEN, 69912,
                   {0, 65536, 69632, 69888, 69904},
                   {65536, 4096, 256, 16, 1}},
        LayoutCase{"EightBitOdd",
                   0, 8, 0, GR_TEXFMT_8BIT, GR_MIPMAPLEVELMASK_ODD, 17480,
                   {0, 16384, 17408, 17472},
                   {16384, 1024, 64, 4}},
        LayoutCase{"OneTexelRoundsUp", 0, 0, 0, GR_TEXFMT_8BIT, GR_MIPMAPLEVELMASK_BOTH, 8, {0}, {1}},
        LayoutCase{"OneToEightStops",
                   0, 3, -3, GR_TEXFMT_8BIT, GR_MIPMAPLEVELMASK_BOTH, 8, {0}, {8}},
        LayoutCase{"Dxt1FourByFour", 2, 2, 0, GR_TEXFMT_ARGB_CMP_DXT1, GR_MIPMAPLEVELMASK_BOTH, 8, {0}, {8}},
        LayoutCase{"Dxt1TwoByTwo", 1, 1, 0, GR_TEXFMT_ARGB_CMP_DXT1, GR_MIPMAPLEVELMASK_BOTH, 8, {0}, {8}},
        LayoutCase{"SmallAboveLarge", 5, 4, 0, GR_TEXFMT_8BIT, GR_MIPMAPLEVELMASK_BOTH, 0, {}, {}},
        LayoutCase{"EvenOddZero", 0, 8, 0, GR_TEXFMT_8BIT, 0, 0, {}, {}},
        LayoutCase{"EvenOddFour", 0, 8, 0, GR_TEXFMT_8BIT, 4, 0, {}, {}},
        // Values a game can pass that lie outside LOD 0-11 and aspect -3..3
        // would shift by 32 or by a negative count.
        LayoutCase{"LodAboveEleven", 0, 32, 0, GR_TEXFMT_8BIT, GR_MIPMAPLEVELMASK_BOTH, 0, {}, {}},
        LayoutCase{"NegativeLod", -4, 2, 0, GR_TEXFMT_8BIT, GR_MIPMAPLEVELMASK_BOTH, 0, {}, {}},
        LayoutCase{"AspectAboveThree", 0, 8, 40, GR_TEXFMT_8BIT, GR_MIPMAPLEVELMASK_BOTH, 0, {}, {}},
        LayoutCase{"AspectBelowMinusThree", 0, 8, -33, GR_TEXFMT_8BIT, GR_MIPMAPLEVELMASK_BOTH, 0, {}, {}}),
    [](const testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

TEST(GlideTextureLayoutRecords, DescribeEachLevel) {
  std::vector<GlideMipLevelInfo> levels;
  GlideTextureMemLayout(0, 8, 3, GR_TEXFMT_RGB_565, GR_MIPMAPLEVELMASK_BOTH, true, &levels);
  // Stops the test here on a wrong count, because levels[5] is read below.
  ASSERT_EQ(6u, levels.size());
  EXPECT_EQ(8, levels[0].lod);
  EXPECT_EQ(256u, levels[0].width);
  EXPECT_EQ(32u, levels[0].height);
  EXPECT_EQ(16u, levels[0].bits);
  EXPECT_EQ(3, levels[5].lod);
  EXPECT_EQ(8u, levels[5].width);
  EXPECT_EQ(1u, levels[5].height);

  // Drops the six earlier records so that the count below covers this call alone.
  levels.clear();
  GlideTextureMemLayout(1, 1, 0, GR_TEXFMT_ARGB_CMP_DXT1, GR_MIPMAPLEVELMASK_BOTH, true, &levels);
  ASSERT_EQ(1u, levels.size());
  // For a compressed format the bits are those of a whole 4x4 block, not of one texel.
  EXPECT_EQ(64u, levels[0].bits);
  EXPECT_EQ(4u, levels[0].blockWidth);
  EXPECT_EQ(4u, levels[0].blockHeight);
}

TEST(GlideTextureLayoutRecords, UnroundedTotalAndUnknownFormat) {
  // The same single texel that takes 8 bytes with rounding on.
  EXPECT_EQ(1u, GlideTextureMemLayout(0, 0, 0, GR_TEXFMT_8BIT, GR_MIPMAPLEVELMASK_BOTH, false, nullptr));
  test::GlideLogCapture log;
  std::vector<GlideMipLevelInfo> levels;
  EXPECT_EQ(0u, GlideTextureMemLayout(0, 8, 0, 7, GR_MIPMAPLEVELMASK_BOTH, true, &levels));
  EXPECT_TRUE(levels.empty());
  EXPECT_EQ(std::vector<std::string>{"Unknown Glide texture format: 7"}, log.texts());
}

TEST(GlideTextureLayoutRecords, CodeConversionsAndExtent) {
  EXPECT_EQ(8, GlideLodToLog2(0));
  EXPECT_EQ(0, GlideLodToLog2(8));
  EXPECT_EQ(3, GlideAspectToLog2(0));
  EXPECT_EQ(-3, GlideAspectToLog2(6));
  for (int32_t code = 0; code <= 8; code++) {
    EXPECT_EQ(code, GlideLog2ToLod(GlideLodToLog2(code)));
    EXPECT_EQ(code, GlideLog2ToAspect(GlideAspectToLog2(code)));
  }
  // The shorter side is 256 >> 3 = 32 whichever way the aspect leans; 4 >> 3 leaves 0, and LOD 40
  // also gives 0.
  EXPECT_EQ(32u, GlideTextureExtent(8, 3));
  EXPECT_EQ(32u, GlideTextureExtent(8, -3));
  EXPECT_EQ(0u, GlideTextureExtent(2, 3));
  EXPECT_EQ(0u, GlideTextureExtent(40, 0));
}

}  // namespace
}  // namespace vexa
