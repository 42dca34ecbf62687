/*
 * Table-driven tests that hand a list of surface formats to two pickers, one choosing the colour
 * space and one choosing the format inside a colour space. Both take a count with a pointer,
 * return their choice and report a doubtful one through a string they are passed. Each row becomes
 * a test of its own, checked for the choice and for the exact warning text, so rewording a message
 * means editing the rows too.
 */
#include "backend/present/surface_format_choice.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vexa {
namespace {

constexpr VkColorSpaceKHR Srgb = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
constexpr VkColorSpaceKHR Hdr10 = VK_COLOR_SPACE_HDR10_ST2084_EXT;
constexpr VkColorSpaceKHR ScRgb = VK_COLOR_SPACE_EXTENDED_SRGB_LINEAR_EXT;
constexpr VkColorSpaceKHR P3 = VK_COLOR_SPACE_DISPLAY_P3_NONLINEAR_EXT;

struct ColorSpaceCase {
  const char* name;
  // Order matters: some rows expect the first entry, others put the right answer later to show
  // that position did not decide.
  std::vector<VkSurfaceFormatKHR> supported;
  VkColorSpaceKHR desired;
  VkColorSpaceKHR expected;
  // Compared by content with a std::string, so a silent row needs "" and not a null pointer.
  const char* warning;
};

class ColorSpaceChoice : public testing::TestWithParam<ColorSpaceCase> {};

TEST_P(ColorSpaceChoice, PicksAndWarns) {
  const ColorSpaceCase& c = GetParam();
  // Starts empty, so a row with "" passes if the picker leaves no text behind.
  std::string warning;
  EXPECT_EQ(c.expected, pickSurfaceColorSpace(uint32_t(c.supported.size()), c.supported.data(), c.desired, warning));
  EXPECT_EQ(c.warning, warning);
}

// An exact match wins from any position. ScRgb and Hdr10 stand in for each other silently, even
// with Srgb listed ahead, as in the second row. P3 has no such partner and takes Srgb with a
// warning, although ScRgb comes first; with Srgb itself wanted and absent, the first entry's Hdr10
// is taken, also with a warning.
INSTANTIATE_TEST_SUITE_P(
    Table, ColorSpaceChoice,
    testing::Values(
        ColorSpaceCase{"Exact", {{VK_FORMAT_R16G16B16A16_SFLOAT, ScRgb}, {VK_FORMAT_B8G8R8A8_UNORM, Srgb}}, Srgb, Srgb,
                       ""},
        ColorSpaceCase{"ScRgbFallsToHdr10",
                       {{VK_FORMAT_B8G8R8A8_UNORM, Srgb}, {VK_FORMAT_A2B10G10R10_UNORM_PACK32, Hdr10}},
                       ScRgb,
                       Hdr10,
                       ""},
        ColorSpaceCase{"Hdr10FallsToScRgb", {{VK_FORMAT_R16G16B16A16_SFLOAT, ScRgb}}, Hdr10, ScRgb, ""},
        ColorSpaceCase{"NoPartnerTakesSrgb",
                       {{VK_FORMAT_R16G16B16A16_SFLOAT, ScRgb}, {VK_FORMAT_B8G8R8A8_UNORM, Srgb}},
                       P3,
                       Srgb,
                       "No fallback color space found for VK_COLOR_SPACE_DISPLAY_P3_NONLINEAR_EXT, using "
                       "VK_COLOR_SPACE_SRGB_NONLINEAR_KHR"},
        ColorSpaceCase{"NoSrgbTakesFirst",
                       {{VK_FORMAT_A2B10G10R10_UNORM_PACK32, Hdr10}, {VK_FORMAT_R16G16B16A16_SFLOAT, ScRgb}},
                       Srgb,
                       Hdr10,
                       "No fallback color space found for VK_COLOR_SPACE_SRGB_NONLINEAR_KHR, using "
                       "VK_COLOR_SPACE_HDR10_ST2084_EXT"}),
    [](const testing::TestParamInfo<ColorSpaceCase>& info) { return std::string(info.param.name); });

struct FormatCase {
  const char* name;
  std::vector<VkSurfaceFormatKHR> supported;
  VkColorSpaceKHR colorSpace;
  // May be VK_FORMAT_UNDEFINED, which expresses no preference and brings no warning.
  VkFormat desired;
  // VK_FORMAT_UNDEFINED here means that no entry has the requested colour space; that result comes
  // without a warning, so callers have to check the value.
  VkFormat expected;
  const char* warning;
};

class FormatChoice : public testing::TestWithParam<FormatCase> {};

TEST_P(FormatChoice, PicksAndWarns) {
  const FormatCase& c = GetParam();
  std::string warning;
  EXPECT_EQ(c.expected,
            pickSurfaceFormat(uint32_t(c.supported.size()), c.supported.data(), c.colorSpace, c.desired, warning));
  EXPECT_EQ(c.warning, warning);
}

// The search follows a preference list kept per colour space, not the surface's order: wanting
// R8G8B8A8_UNORM from {A2B10G10R10, B8G8R8A8} gives B8G8R8A8, the second entry. An sRGB format is
// first turned into its UNORM twin. P3 has no list, so its first own entry wins, skipping the Srgb
// one before it. The last argument builds test names, which must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Table, FormatChoice,
    testing::Values(
        FormatCase{"SrgbAsksForUnorm",
                   {{VK_FORMAT_B8G8R8A8_UNORM, Srgb}, {VK_FORMAT_R8G8B8A8_UNORM, Srgb}},
                   Srgb,
                   VK_FORMAT_R8G8B8A8_SRGB,
                   VK_FORMAT_R8G8B8A8_UNORM,
                   ""},
        FormatCase{"FirstSupportedAfterDesired",
                   {{VK_FORMAT_A2B10G10R10_UNORM_PACK32, Srgb}, {VK_FORMAT_B8G8R8A8_UNORM, Srgb}},
                   Srgb,
                   VK_FORMAT_R8G8B8A8_UNORM,
                   VK_FORMAT_B8G8R8A8_UNORM,
                   ""},
        FormatCase{"LastSupportedBeforeDesired",
                   {{VK_FORMAT_R8G8B8A8_UNORM, Srgb}, {VK_FORMAT_B8G8R8A8_UNORM, Srgb}},
                   Srgb,
                   VK_FORMAT_R16G16B16A16_SFLOAT,
                   VK_FORMAT_B8G8R8A8_UNORM,
                   ""},
        FormatCase{"NotInListWarns",
                   {{VK_FORMAT_B8G8R8A8_UNORM, Srgb}, {VK_FORMAT_R8G8B8A8_UNORM, Srgb}},
                   Srgb,
                   VK_FORMAT_D16_UNORM,
                   VK_FORMAT_B8G8R8A8_UNORM,
                   "Desired format VK_FORMAT_D16_UNORM not in compatibility list for "
                   "VK_COLOR_SPACE_SRGB_NONLINEAR_KHR, using VK_FORMAT_B8G8R8A8_UNORM"},
        FormatCase{"UndefinedTakesLastOfList",
                   {{VK_FORMAT_R16G16B16A16_SFLOAT, Hdr10}, {VK_FORMAT_A2B10G10R10_UNORM_PACK32, Hdr10},
                    {VK_FORMAT_B8G8R8A8_UNORM, Srgb}},
                   Hdr10,
                   VK_FORMAT_UNDEFINED,
                   VK_FORMAT_R16G16B16A16_SFLOAT,
                   ""},
        FormatCase{"OnlyOtherColorSpacesLeaveUndefined",
                   {{VK_FORMAT_B8G8R8A8_UNORM, Srgb}},
                   ScRgb,
                   VK_FORMAT_R16G16B16A16_SFLOAT,
                   VK_FORMAT_UNDEFINED,
                   ""},
        FormatCase{"ColorSpaceWithoutListTakesFirst",
                   {{VK_FORMAT_B8G8R8A8_UNORM, Srgb}, {VK_FORMAT_A2B10G10R10_UNORM_PACK32, P3},
                    {VK_FORMAT_R8G8B8A8_UNORM, P3}},
                   P3,
                   VK_FORMAT_R16G16B16A16_SFLOAT,
                   VK_FORMAT_A2B10G10R10_UNORM_PACK32,
                   ""}),
    [](const testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vexa
