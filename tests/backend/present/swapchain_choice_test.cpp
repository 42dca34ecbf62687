/*
 * Checks the decisions taken when a swapchain is set up: present mode, image extent, image count
 * and view formats. The functions under test take plain values, so no surface or device is needed.
 * Present mode and extent run as parameterised tables with one test per row; the other two are
 * ordinary tests.
 */
#include "backend/present/swapchain_choice.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vexa {
namespace {

constexpr VkPresentModeKHR Fifo = VK_PRESENT_MODE_FIFO_KHR;
constexpr VkPresentModeKHR Relaxed = VK_PRESENT_MODE_FIFO_RELAXED_KHR;
constexpr VkPresentModeKHR Mailbox = VK_PRESENT_MODE_MAILBOX_KHR;
constexpr VkPresentModeKHR Immediate = VK_PRESENT_MODE_IMMEDIATE_KHR;

struct PresentModeCase {
  // Each row includes Fifo, the one mode Vulkan requires every surface to support, so there is
  // always a mode to fall back to.
  std::vector<VkPresentModeKHR> supported;
  // Given all modes, Auto behaves like False with vsync off (Immediate) and like True with vsync
  // on (Fifo).
  Tristate tearFree;
  // Expected with vsync off, then on.
  VkPresentModeKHR vsyncOff;
  VkPresentModeKHR vsyncOn;
};

class PresentModeChoice : public testing::TestWithParam<PresentModeCase> {};

TEST_P(PresentModeChoice, FollowsTearFreeAndVsync) {
  const PresentModeCase& c = GetParam();
  EXPECT_EQ(c.vsyncOff, pickPresentMode(c.supported, false, c.tearFree));
  EXPECT_EQ(c.vsyncOn, pickPresentMode(c.supported, true, c.tearFree));
}

const std::vector<VkPresentModeKHR> AllModes = {Fifo, Relaxed, Mailbox, Immediate};

// Without Immediate, vsync off falls back to Mailbox and then to Fifo. When tearing is ruled out,
// Immediate is passed over even if Fifo is the only other mode.
INSTANTIATE_TEST_SUITE_P(Table, PresentModeChoice,
                         testing::Values(PresentModeCase{AllModes, Tristate::True, Mailbox, Fifo},
                                         PresentModeCase{AllModes, Tristate::False, Immediate, Relaxed},
                                         PresentModeCase{AllModes, Tristate::Auto, Immediate, Fifo},
                                         PresentModeCase{{Fifo, Mailbox}, Tristate::Auto, Mailbox, Fifo},
                                         PresentModeCase{{Fifo, Mailbox}, Tristate::False, Mailbox, Fifo},
                                         PresentModeCase{{Fifo, Immediate}, Tristate::True, Fifo, Fifo},
                                         PresentModeCase{{Fifo}, Tristate::Auto, Fifo, Fifo},
                                         PresentModeCase{{Fifo}, Tristate::False, Fifo, Fifo}));

VkSurfaceCapabilitiesKHR capsWithCurrent(VkExtent2D current) {
  VkSurfaceCapabilitiesKHR caps = {};
  // Only the current extent varies between rows; the limits stay at 64x48 and 1920x1080.
  caps.currentExtent = current;
  caps.minImageExtent = {64, 48};
  caps.maxImageExtent = {1920, 1080};
  return caps;
}

struct ExtentCase {
  VkExtent2D current;
  VkExtent2D preferred;
  VkExtent2D expected;
};

class ImageExtentChoice : public testing::TestWithParam<ExtentCase> {};

TEST_P(ImageExtentChoice, ClampsOnlyWhenTheSwapChainDecides) {
  const ExtentCase& c = GetParam();
  VkExtent2D extent = pickImageExtent(capsWithCurrent(c.current), c.preferred);
  EXPECT_EQ(c.expected.width, extent.width);
  EXPECT_EQ(c.expected.height, extent.height);
}

// The value Vulkan reports as current width and height when the surface leaves its size to the
// swapchain.
constexpr uint32_t Free = 0xFFFFFFFFu;

// Each dimension is clamped separately: {4000, 8} becomes {1920, 48}. An extent fixed by the
// surface wins over the preferred one and is not clamped, so {0, 0} stays below the minimum.
INSTANTIATE_TEST_SUITE_P(Table, ImageExtentChoice,
                         testing::Values(ExtentCase{{Free, Free}, {4000, 3000}, {1920, 1080}},
                                         ExtentCase{{Free, Free}, {16, 8}, {64, 48}},
                                         ExtentCase{{Free, Free}, {4000, 8}, {1920, 48}},
                                         ExtentCase{{Free, Free}, {640, 480}, {640, 480}},
                                         ExtentCase{{800, 600}, {640, 480}, {800, 600}},
                                         ExtentCase{{0, 0}, {640, 480}, {0, 0}}));

TEST(ImageCountChoice, OneAboveTheMinimumWithinTheMaximum) {
  struct Case {
    uint32_t minCount, maxCount, expected;
  };
  // A maximum of 0 means no limit in Vulkan: 2/0 gives 3, while 3/3 stays at 3.
  for (const Case& c : {Case{2, 0, 3}, Case{3, 3, 3}, Case{1, 8, 2}, Case{4, 0, 5}}) {
    EXPECT_EQ(c.expected, pickImageCount(c.minCount, c.maxCount)) << c.minCount << "/" << c.maxCount;
  }
}

TEST(SwapchainViewFormats, PairsOnlyFormatsWithAnSrgbTwin) {
  auto pair = swapchainViewFormats(VK_FORMAT_B8G8R8A8_SRGB);
  // Stops here on an empty optional, which must not be dereferenced below.
  ASSERT_TRUE(pair.has_value());
  EXPECT_EQ(VK_FORMAT_B8G8R8A8_UNORM, (*pair)[0]);
  EXPECT_EQ(VK_FORMAT_B8G8R8A8_SRGB, (*pair)[1]);
  EXPECT_FALSE(swapchainViewFormats(VK_FORMAT_A2B10G10R10_UNORM_PACK32).has_value());
}

}  // namespace
}  // namespace vexa
