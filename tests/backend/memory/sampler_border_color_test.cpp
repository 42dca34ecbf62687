/*
 * Fills sampler keys from a table of cases and checks which Vulkan border colour is chosen for
 * each, and whether the choice reports that a custom colour was needed but unsupported. The keys'
 * raw words are written directly, so the tests depend on the layout: component mapping in word 2,
 * format in word 3, colour in words 4 to 7. Two further tests cover undoing a view's component
 * mapping, first on a bare colour and then through the whole choice.
 */
#include "backend/memory/sampler_border_color.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace vexa {
namespace {

using K = VexaSamplerKey;

constexpr uint32_t Identity = 0x0000;
// Red reads G, green reads R; blue and alpha identity.
constexpr uint32_t RedGreenSwapped = (VK_COMPONENT_SWIZZLE_G << 0) | (VK_COMPONENT_SWIZZLE_R << 4);

struct BorderCase {
  const char* name;
  std::array<float, 4> color;
  uint32_t swizzle;
  bool compare;
  VexaBorderColorFeatures features;
  VkFormat format;
  VkBorderColor expected;
  // True in the rows where the expected colour only approximates the requested one.
  bool warns;
};

constexpr VexaBorderColorFeatures NoCustom = {};
// The second flag lifts the need for a view format. With it off, as in CustomWithFormat, a custom
// colour is chosen only if the key names a format.
constexpr VexaBorderColorFeatures Custom = {true, true};
constexpr VexaBorderColorFeatures CustomWithFormat = {true, false};

class BorderColorTest : public testing::TestWithParam<BorderCase> {};

TEST_P(BorderColorTest, PicksTheColour) {
  const BorderCase& c = GetParam();
  K key;
  key.set<K::BorderColorUsed>(0, 1);
  key.set<K::CompareEnable>(1, c.compare);
  key.words[2] = c.swizzle;
  key.words[3] = uint32_t(c.format);
  // The floats are copied bit for bit, so the negative zero row reaches the key with its sign bit
  // set and has to be matched by value.
  std::memcpy(&key.words[4], c.color.data(), sizeof(c.color));

  const VexaBorderColorChoice choice = chooseBorderColor(key, c.features);
  EXPECT_EQ(c.expected, choice.borderColor);
  EXPECT_EQ(c.warns, choice.customUnsupported);
}

// An exact match gives a fixed colour and no warning. Without a usable custom colour the nearer
// fixed one is taken: 0.6 is 0.4 from white and 0.6 from black, so white wins, while 0.5 is
// equally far from both. With compare on only red counts, so red 0.7 gives white although the
// other channels are 0.
INSTANTIATE_TEST_SUITE_P(
    Table, BorderColorTest,
    testing::Values(
        BorderCase{"OpaqueBlack", {0, 0, 0, 1}, Identity, false, NoCustom, VK_FORMAT_UNDEFINED,
                   VK_BORDER_COLOR_FLOAT_OPAQUE_BLACK, false},
        BorderCase{"NegativeZeroIsZero", {-0.0f, 0, 0, 0}, Identity, false, NoCustom, VK_FORMAT_UNDEFINED,
                   VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK, false},
        BorderCase{"CompareReadsRedOnly", {0, 0.5f, 0, 1}, Identity, true, NoCustom, VK_FORMAT_UNDEFINED,
                   VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK, false},
        BorderCase{"NearestIsWhite", {0.6f, 0.6f, 0.6f, 1}, Identity, false, NoCustom, VK_FORMAT_UNDEFINED,
                   VK_BORDER_COLOR_FLOAT_OPAQUE_WHITE, true},
        BorderCase{"TieGoesToBlack", {0.5f, 0.5f, 0.5f, 1}, Identity, false, NoCustom, VK_FORMAT_UNDEFINED,
                   VK_BORDER_COLOR_FLOAT_OPAQUE_BLACK, true},
        BorderCase{"CompareNearestWhite", {0.7f, 0, 0, 0}, Identity, true, NoCustom, VK_FORMAT_UNDEFINED,
                   VK_BORDER_COLOR_FLOAT_OPAQUE_WHITE, true},
        BorderCase{"CustomWithoutFormat", {0.6f, 0.6f, 0.6f, 1}, Identity, false, Custom, VK_FORMAT_UNDEFINED,
                   VK_BORDER_COLOR_FLOAT_CUSTOM_EXT, false},
        BorderCase{"CustomNeedsAFormat", {0.6f, 0.6f, 0.6f, 1}, Identity, false, CustomWithFormat,
                   VK_FORMAT_UNDEFINED, VK_BORDER_COLOR_FLOAT_OPAQUE_WHITE, true},
        BorderCase{"CustomWithTheViewFormat", {0.6f, 0.6f, 0.6f, 1}, Identity, false, CustomWithFormat,
                   VK_FORMAT_R8G8B8A8_UNORM, VK_BORDER_COLOR_FLOAT_CUSTOM_EXT, false},
        BorderCase{"SwizzledRedIsGreen", {1, 0, 0, 1}, RedGreenSwapped, false, Custom, VK_FORMAT_UNDEFINED,
                   VK_BORDER_COLOR_FLOAT_CUSTOM_EXT, false}),
    [](const testing::TestParamInfo<BorderCase>& info) { return std::string(info.param.name); });

VkClearColorValue rgba(float r, float g, float b, float a) {
  VkClearColorValue value = {};
  value.float32[0] = r;
  value.float32[1] = g;
  value.float32[2] = b;
  value.float32[3] = a;
  return value;
}

std::array<float, 4> floats(const VkClearColorValue& value) {
  return {value.float32[0], value.float32[1], value.float32[2], value.float32[3]};
}

// Each channel of the result takes its value from the first position that selects it, and IDENTITY
// selects the position's own channel. In the last case blue gets 1 from position 0, red gets 0
// from position 1 rather than 0.5 from position 2, and green, selected nowhere and with an entry
// other than ONE, becomes 0.
TEST(BorderColorSwizzleTest, MapsTheColourBackThroughTheViewMapping) {
  struct Case {
    VkComponentMapping swizzle;
    std::array<float, 4> expected;
  };
  const VkComponentSwizzle I = VK_COMPONENT_SWIZZLE_IDENTITY;
  const Case cases[] = {
      // Red and green swapped.
      {{VK_COMPONENT_SWIZZLE_G, VK_COMPONENT_SWIZZLE_R, I, I}, {0, 1, 0.5f, 1}},
      // Nothing selects green; its own entry ONE makes it 1.
      {{I, VK_COMPONENT_SWIZZLE_ONE, I, I}, {1, 1, 0.5f, 1}},
      // Nothing selects green and its entry is ZERO.
      {{I, VK_COMPONENT_SWIZZLE_ZERO, I, I}, {1, 0, 0.5f, 1}},
      // Two entries select red: the first position wins.
      {{VK_COMPONENT_SWIZZLE_B, VK_COMPONENT_SWIZZLE_R, VK_COMPONENT_SWIZZLE_R, I}, {0, 0, 1, 1}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, floats(unswizzleBorderColor(rgba(1, 0, 0.5f, 1), c.swizzle)))
        << c.swizzle.r << c.swizzle.g << c.swizzle.b << c.swizzle.a;
  }
}

TEST(BorderColorSwizzleTest, SwizzledColourIsWhatTheCustomColourCarries) {
  K key;
  key.set<K::BorderColorUsed>(0, 1);
  key.words[2] = RedGreenSwapped;
  const std::array<float, 4> color = {1, 0, 0, 1};
  std::memcpy(&key.words[4], color.data(), sizeof(color));
  EXPECT_EQ((std::array<float, 4>{0, 1, 0, 1}), floats(chooseBorderColor(key, Custom).color));
}

}  // namespace
}  // namespace vexa
