/*
 * Checks how GlideOptions turns the text values of a Config into typed fields: the defaults, each
 * key's parsing, the card names, and which of two frame rate keys wins. OptionsOf builds the
 * options for every test from a Config of its own, so no test depends on what another has set.
 */
#include "glide/glide_options.h"

#include <gtest/gtest.h>

namespace vexa {
namespace {

GlideOptions OptionsOf(std::initializer_list<std::pair<const char*, const char*>> options) {
  Config config;
  for (const auto& [name, value] : options)
    config.setOption(name, value);
  return GlideOptions(config);
}

TEST(GlideOptions, Defaults) {
  const GlideOptions options = OptionsOf({});
  EXPECT_FALSE(options.autoGenMipMaps);
  EXPECT_EQ(0, options.card);
  EXPECT_EQ(Tristate::Auto, options.deviceLocalConstantBuffers);
  EXPECT_TRUE(options.deviceReset);
  EXPECT_FALSE(options.hackNoLFB);
  // Apart from 0, which is a value a user can set, as EveryKeyIsRead does.
  EXPECT_EQ(-1, options.presentInterval);
  EXPECT_EQ(0, options.maxFrameRate);
  EXPECT_FALSE(options.multithread);
  EXPECT_FALSE(options.useMonitorResolution);
}

TEST(GlideOptions, EveryKeyIsRead) {
  // The values differ from those in Defaults, so a key that is not read shows up as a failure.
  // "False" and "TRUE" also show that case does not matter.
  const GlideOptions options = OptionsOf({
      {"glide.autoGenMipMaps", "true"},
      {"glide.card", "banshee"},
      {"glide.deviceLocalConstantBuffers", "False"},
      {"glide.deviceReset", "false"},
      {"glide.ignoreGammaCorrection", "true"},
      {"glide.hackNoBlend", "true"},
      {"glide.hackNoClears", "true"},
      {"glide.hackNoDepth", "true"},
      {"glide.hackNoLFB", "true"},
      {"glide.hackNoMipMaps", "true"},
      {"glide.presentInterval", "0"},
      {"glide.maxFrameRate", "30"},
      {"glide.multithread", "TRUE"},
      {"glide.useMonitorResolution", "true"},
  });
  EXPECT_TRUE(options.autoGenMipMaps);
  EXPECT_EQ(4, options.card);
  EXPECT_EQ(Tristate::False, options.deviceLocalConstantBuffers);
  EXPECT_FALSE(options.deviceReset);
  EXPECT_TRUE(options.ignoreGammaCorrection);
  EXPECT_TRUE(options.hackNoBlend);
  EXPECT_TRUE(options.hackNoClears);
  EXPECT_TRUE(options.hackNoDepth);
  EXPECT_TRUE(options.hackNoLFB);
  EXPECT_TRUE(options.hackNoMipMaps);
  EXPECT_EQ(0, options.presentInterval);
  EXPECT_EQ(30, options.maxFrameRate);
  EXPECT_TRUE(options.multithread);
  EXPECT_TRUE(options.useMonitorResolution);
}

TEST(GlideOptions, CardNames) {
  // Several names can share a number, as sst-1 and Voodoo do with 1. An unknown name gives 0, the
  // same as auto, and so does a known one with a leading blank.
  const std::pair<const char*, int> cases[] = {
      {"auto", 0},   {"sst-1", 1},   {"Voodoo", 1},  {"rush", 2},    {"SST-96", 2},  {"cvg", 3},
      {"Voodoo2", 3}, {"banshee", 4}, {"voodoo3", 5}, {"voodoo4", 6}, {"voodoo5", 7}, {"voodoo6", 0},
      {"", 0},       {" voodoo2", 0},
  };
  for (const auto& [name, card] : cases)
    EXPECT_EQ(card, OptionsOf({{"glide.card", name}}).card) << name;
}

TEST(GlideOptions, InvalidValuesKeepDefaults) {
  EXPECT_FALSE(OptionsOf({{"glide.multithread", "yes"}}).multithread);
  // Text after the digits spoils the whole value: "1x" gives the default -1, not 1.
  EXPECT_EQ(-1, OptionsOf({{"glide.presentInterval", "1x"}}).presentInterval);
  EXPECT_EQ(Tristate::Auto, OptionsOf({{"glide.deviceLocalConstantBuffers", "maybe"}}).deviceLocalConstantBuffers);
}

TEST(GlideOptions, VexaFrameRateReplacesGlideFrameRate) {
  EXPECT_EQ(60, OptionsOf({{"glide.maxFrameRate", "30"}, {"vexa.maxFrameRate", "60"}}).maxFrameRate);
  EXPECT_EQ(30, OptionsOf({{"glide.maxFrameRate", "30"}}).maxFrameRate);
  // A value that is no number does not count as set, so 30 stays rather than the default 0.
  EXPECT_EQ(30, OptionsOf({{"glide.maxFrameRate", "30"}, {"vexa.maxFrameRate", "sixty"}}).maxFrameRate);
  EXPECT_EQ(60, OptionsOf({{"vexa.maxFrameRate", "60"}}).maxFrameRate);
}

}  // namespace
}  // namespace vexa
