#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include <vulkan/vulkan.h>

#include "util/config.h"

namespace vexa {

// The present mode for one vsync state under vexa.tearFree: the first
// candidate the surface offers, else FIFO, which every surface offers.
VkPresentModeKHR pickPresentMode(std::span<const VkPresentModeKHR> supported, bool vsync, Tristate tearFree);

// The surface's own extent, or the preferred one held inside the surface's
// limits when the surface lets the swap chain decide (width 0xFFFFFFFF).
VkExtent2D pickImageExtent(const VkSurfaceCapabilitiesKHR& caps, VkExtent2D preferred);

// One image beyond the surface's minimum, so that the game never waits for
// the display to release its last image; held to the maximum (0: none).
uint32_t pickImageCount(uint32_t minCount, uint32_t maxCount);

// The UNORM and sRGB views a mutable swap chain of `format` offers, or
// nothing for formats without an sRGB twin.
std::optional<std::array<VkFormat, 2>> swapchainViewFormats(VkFormat format);

}  // namespace vexa
