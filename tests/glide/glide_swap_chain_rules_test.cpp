/*
 * Checks the swap chain's naming and arithmetic rules on plain values, with no window or device
 * involved. The tests share nothing, and the table-driven ones print a row's inputs when it fails,
 * so a new case needs only a new row.
 */
#include "glide/glide_swap_chain_rules.h"

#include <gtest/gtest.h>

#include <optional>

namespace vexa {
namespace {

TEST(GlideClientApiText, NamesTheGenerationAndTheBoard) {
  EXPECT_EQ("Glide1X (Voodoo Graphics)", GlideClientApiText(GLIDEAPI::Glide1x, "Voodoo Graphics"));
  EXPECT_EQ("Glide2X (Voodoo2)", GlideClientApiText(GLIDEAPI::Glide2x, "Voodoo2"));
  EXPECT_EQ("Glide3X (Voodoo3)", GlideClientApiText(GLIDEAPI::Glide3x, "Voodoo3"));
  // A value outside the three generations gets the UNKNOWN label, and the board is still named.
  EXPECT_EQ("UNKNOWN (Voodoo2)", GlideClientApiText(GLIDEAPI(3), "Voodoo2"));
}

TEST(GlideLetterbox, ScalesUniformlyAndCentres) {
  struct Case {
    uint32_t width, height, surfaceWidth, surfaceHeight;
    GlideRect expected;
  };
  // The smaller scale wins: 640x480 on 1920x1080 fits 3 times across but 2.25 times down, giving
  // 1440x1080 and side bars of (1920 - 1440) / 2 = 240. x1 and y1 are far edges, not sizes.
  const Case cases[] = {
      {640, 480, 1920, 1080, {240, 0, 1680, 1080}},
      {640, 480, 640, 480, {0, 0, 640, 480}},
      {1024, 768, 1024, 768, {0, 0, 1024, 768}},
      // Wider than the surface: bars above and below.
      {800, 200, 400, 400, {0, 150, 400, 250}},
      // A zero size counts as one pixel instead of dividing by zero.
      {0, 0, 100, 100, {0, 0, 100, 100}},
  };
  for (const Case& c : cases) {
    const GlideRect rect = GlideLetterbox(c.width, c.height, c.surfaceWidth, c.surfaceHeight);
    EXPECT_EQ(c.expected, rect) << c.width << "x" << c.height << " on " << c.surfaceWidth << "x" << c.surfaceHeight
                                << ": " << rect.x0 << "," << rect.y0 << "," << rect.x1 << "," << rect.y1;
  }
}

TEST(GlideFrameRateLimit, FollowsTheConfiguredRateAndTheSwapInterval) {
  struct Case {
    int32_t maxFrameRate;
    uint32_t interval;
    double refreshRate;
    bool limitAtRefresh;
    std::optional<double> expected;
  };
  // The empty result for -1 is distinct from 0.0. A positive rate passes through unchanged; with
  // rate 0, interval 2 at 60 Hz gives -(60 / 2) = -30, and interval 0 gives 0.0.
  const Case cases[] = {
      {-1, 1, 60.0, true, std::nullopt},
      {60, 0, 75.0, false, 60.0},
      {0, 0, 60.0, true, 0.0},
      {0, 2, 60.0, true, -30.0},
      {0, 1, 60.0, true, -60.0},
      {0, 1, 60.0, false, 0.0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.expected, GlideFrameRateLimit(c.maxFrameRate, c.interval, c.refreshRate, c.limitAtRefresh))
        << c.maxFrameRate << " interval " << c.interval << " monitor " << c.limitAtRefresh;
}

TEST(GlideFrameLatency, OnePresentPerColourBufferAtMostThree) {
  EXPECT_EQ(2u, GlideFrameLatency(2));
  EXPECT_EQ(3u, GlideFrameLatency(3));
  EXPECT_EQ(3u, GlideFrameLatency(4));
}

}  // namespace
}  // namespace vexa
