/*
 * Checks the translation of Glide codes into Vulkan enums, refresh rates and sizes, and for rates
 * and sizes the way back as well. The enum lookups answer an unknown code with a fallback value,
 * while the rate and size lookups return false. The latter also take a flag that selects between
 * small table codes and encoded ones, which carry the numbers in their own bits. Tests that
 * compare messages open their log capture before the first call, so nothing is missed.
 */
#include "glide/glide_tables.h"

#include <gtest/gtest.h>

#include "glide_log_capture.h"

namespace vexa {
namespace {

TEST(GlideTables, BlendFactorsBySide) {
  struct Case {
    FxI32 factor;
    VkBlendFactor source;
    VkBlendFactor destination;
  };
  // Only factors 2 and 6 depend on the side here: each refers to the opposite side's colour, so 2
  // is DST_COLOR as source but SRC_COLOR as destination. Codes 8 and -1 fall back to ZERO on both
  // sides.
  const Case cases[] = {
      {0, VK_BLEND_FACTOR_ZERO, VK_BLEND_FACTOR_ZERO},
      {1, VK_BLEND_FACTOR_SRC_ALPHA, VK_BLEND_FACTOR_SRC_ALPHA},
      {2, VK_BLEND_FACTOR_DST_COLOR, VK_BLEND_FACTOR_SRC_COLOR},
      {3, VK_BLEND_FACTOR_DST_ALPHA, VK_BLEND_FACTOR_DST_ALPHA},
      {4, VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ONE},
      {5, VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA, VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA},
      {6, VK_BLEND_FACTOR_ONE_MINUS_DST_COLOR, VK_BLEND_FACTOR_ONE_MINUS_SRC_COLOR},
      {7, VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA, VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA},
      {8, VK_BLEND_FACTOR_ZERO, VK_BLEND_FACTOR_ZERO},
      {-1, VK_BLEND_FACTOR_ZERO, VK_BLEND_FACTOR_ZERO},
  };
  for (const Case& c : cases) {
    // Fog must leave all of these factors unchanged; it matters for factor 15 as destination.
    for (const bool fog : {false, true}) {
      EXPECT_EQ(c.source, GlideBlendFactorToVk(c.factor, true, fog)) << c.factor;
      EXPECT_EQ(c.destination, GlideBlendFactorToVk(c.factor, false, fog)) << c.factor;
    }
  }
}

// Source: alpha saturate. Destination: the pre-fog colour, the source colour
// itself without fog; with fog it blends with ONE and warns once.
TEST(GlideTables, FactorFifteenSaturatesAsSourceAndIsThePreFogColourAsDestination) {
  test::GlideLogCapture log;
  for (const bool fog : {false, true})
    EXPECT_EQ(VK_BLEND_FACTOR_SRC_ALPHA_SATURATE, GlideBlendFactorToVk(15, true, fog));
  EXPECT_EQ(VK_BLEND_FACTOR_SRC_COLOR, GlideBlendFactorToVk(15, false, false));
  // The three calls so far must be silent, which ties the warning counted below to the destination
  // factor with fog.
  EXPECT_TRUE(log.messages().empty());
  EXPECT_EQ(VK_BLEND_FACTOR_ONE, GlideBlendFactorToVk(15, false, true));
  EXPECT_EQ(VK_BLEND_FACTOR_ONE, GlideBlendFactorToVk(15, false, true));
  ASSERT_EQ(1u, log.messages().size());
  EXPECT_EQ(GlideLogLevel::Warn, log.messages()[0].level);
  EXPECT_EQ("Pre-fog colour blend (GR_BLEND_PREFOG_COLOR) is unsupported: blending with ONE", log.messages()[0].text);
}

TEST(GlideTables, CullCompareAndClamp) {
  EXPECT_EQ(VkCullModeFlags(VK_CULL_MODE_NONE), GlideCullToVk(0));
  EXPECT_EQ(VkCullModeFlags(VK_CULL_MODE_BACK_BIT), GlideCullToVk(1));
  EXPECT_EQ(VkCullModeFlags(VK_CULL_MODE_FRONT_BIT), GlideCullToVk(2));
  // An unknown mode culls nothing, so no triangle disappears because of it.
  EXPECT_EQ(VkCullModeFlags(VK_CULL_MODE_NONE), GlideCullToVk(3));

  // Indexed by the Glide code; 0 to 7 run in the same order as VkCompareOp. The ninth entry is the
  // fallback for 8, the first code past the range, and -1 gets the same NEVER.
  const VkCompareOp compares[] = {VK_COMPARE_OP_NEVER,         VK_COMPARE_OP_LESS,      VK_COMPARE_OP_EQUAL,
                                  VK_COMPARE_OP_LESS_OR_EQUAL, VK_COMPARE_OP_GREATER,   VK_COMPARE_OP_NOT_EQUAL,
                                  VK_COMPARE_OP_GREATER_OR_EQUAL, VK_COMPARE_OP_ALWAYS, VK_COMPARE_OP_NEVER};
  for (FxI32 function = 0; function <= 8; function++)
    EXPECT_EQ(compares[function], GlideCompareToVk(function)) << function;
  EXPECT_EQ(VK_COMPARE_OP_NEVER, GlideCompareToVk(-1));

  EXPECT_EQ(VK_SAMPLER_ADDRESS_MODE_REPEAT, GlideClampToAddressMode(0));
  EXPECT_EQ(VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE, GlideClampToAddressMode(1));
  EXPECT_EQ(VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT, GlideClampToAddressMode(2));
  EXPECT_EQ(VK_SAMPLER_ADDRESS_MODE_REPEAT, GlideClampToAddressMode(3));
}

TEST(GlideTables, TopologiesAndContinuationWarnings) {
  test::GlideLogCapture log;
  const VkPrimitiveTopology topologies[] = {
      VK_PRIMITIVE_TOPOLOGY_POINT_LIST,     VK_PRIMITIVE_TOPOLOGY_LINE_STRIP,
      VK_PRIMITIVE_TOPOLOGY_LINE_LIST,      VK_PRIMITIVE_TOPOLOGY_TRIANGLE_FAN,
      VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP, VK_PRIMITIVE_TOPOLOGY_TRIANGLE_FAN,
      VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST,  VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP,
      VK_PRIMITIVE_TOPOLOGY_TRIANGLE_FAN,   VK_PRIMITIVE_TOPOLOGY_MAX_ENUM,
  };
  for (uint32_t mode = 0; mode <= 9; mode++)
    EXPECT_EQ(topologies[mode], GlideTopologyFromMode(glide3x::GrDrawVertexArrayMode_t(mode))) << mode;
  // Pins the number behind the "no topology" answer as well as its enum name.
  EXPECT_EQ(0x7FFFFFFF, int(GlideTopologyFromMode(glide3x::GrDrawVertexArrayMode_t(9))));
  // The loop has already passed both continuation modes, 7 and 8. The list below must still hold
  // exactly one line for each, so these repeats add nothing.
  GlideTopologyFromMode(glide3x::GR_TRIANGLE_STRIP_CONTINUE);
  GlideTopologyFromMode(glide3x::GR_TRIANGLE_FAN_CONTINUE);
  EXPECT_EQ((std::vector<std::string>{"Triangle strip continuation is currently unsupported!",
                                      "Triangle fan continuation is currently unsupported!"}),
            log.texts());
}

TEST(GlideTables, RefreshRates) {
  uint32_t hz = 0;
  EXPECT_TRUE(GlideRefreshToHz(7, &hz, false));
  EXPECT_EQ(85u, hz);
  EXPECT_TRUE(GlideRefreshToHz(8, &hz, false));
  EXPECT_EQ(120u, hz);
  EXPECT_FALSE(GlideRefreshToHz(9, &hz, false));
  // An encoded rate sits in the upper 16 bits: 0x004B0000 >> 16 is 0x4B, which is 75.
  EXPECT_TRUE(GlideRefreshToHz(0x004B0000, &hz, true));
  EXPECT_EQ(75u, hz);

  GrScreenRefresh_t code = 0;
  EXPECT_TRUE(GlideHzToRefresh(85, &code, false));
  EXPECT_EQ(7u, code);
  EXPECT_TRUE(GlideHzToRefresh(0, &code, false));
  EXPECT_EQ(255u, code);
  // A rate without a code is refused, not rounded to the nearby 60.
  EXPECT_FALSE(GlideHzToRefresh(61, &code, false));
  EXPECT_TRUE(GlideHzToRefresh(75, &code, true));
  EXPECT_EQ(0x004B0000u, code);

  // Every code a listed mode carries opens again at the rate it names, the
  // display's own (0) for the code of a display that reports none. The
  // open knows an encoded code only by its value, as here.
  for (const uint32_t rate : {0u, 60u, 70u, 72u, 75u, 80u, 85u, 90u, 100u, 120u}) {
    // Rate 0 is the delicate case when encoded: a plain shift would give code 0, which opens at 60
    // Hz, and the round trip would fail. The other rates encode far above 255, the smallest being
    // 60 << 16 = 3932160.
    for (const bool encoded : {false, true}) {
      ASSERT_TRUE(GlideHzToRefresh(rate, &code, encoded)) << rate;
      // Preset to a rate that is not in the list, so a call that returns true without writing hz
      // is caught.
      hz = 1;
      EXPECT_TRUE(GlideRefreshToHz(code, &hz, code > 255)) << rate << " as code " << code;
      EXPECT_EQ(rate, hz) << "code " << code << (encoded ? " encoded" : "");
    }
  }
}

TEST(GlideTables, Resolutions) {
  uint32_t width = 0, height = 0;
  EXPECT_TRUE(GlideResolutionToExtent(10, &width, &height, false));
  EXPECT_EQ(856u, width);
  EXPECT_EQ(480u, height);
  EXPECT_TRUE(GlideResolutionToExtent(23, &width, &height, false));
  EXPECT_EQ(2048u, height);
  EXPECT_FALSE(GlideResolutionToExtent(24, &width, &height, false));
  // The height is in the upper half and the width in the lower: 0x0258 is 600 and 0x0320 is 800.
  EXPECT_TRUE(GlideResolutionToExtent(0x02580320, &width, &height, true));
  EXPECT_EQ(800u, width);
  EXPECT_EQ(600u, height);

  GrScreenResolution_t code = 0;
  EXPECT_TRUE(GlideExtentToResolution(640, 480, &code, false));
  EXPECT_EQ(7u, code);
  // Both dimensions must match a row exactly; one line too many is enough to be refused.
  EXPECT_FALSE(GlideExtentToResolution(640, 481, &code, false));
  EXPECT_TRUE(GlideExtentToResolution(800, 600, &code, true));
  EXPECT_EQ(0x02580320u, code);
  // Every table row maps back to its own code.
  for (GrScreenResolution_t row = 0; row < 24; row++) {
    ASSERT_TRUE(GlideResolutionToExtent(row, &width, &height, false));
    ASSERT_TRUE(GlideExtentToResolution(width, height, &code, false));
    // This also requires each size to appear in one row only, since a duplicate would come back
    // with the other row's code.
    EXPECT_EQ(row, code);
  }
}

}  // namespace
}  // namespace vexa
