/*
 * Chooses a swap chain's present mode, extent, image count and view formats as pure functions of
 * their arguments, with a fallback wherever the surface may not offer the first choice.
 */
#include "backend/present/swapchain_choice.h"

#include <algorithm>

namespace vexa {

namespace {

std::span<const VkPresentModeKHR> presentModeCandidates(bool vsync, Tristate tearFree) {
  // Static storage keeps these arrays valid after the return, since the caller only gets a span
  // over them.
  static constexpr VkPresentModeKHR Mailbox[] = {VK_PRESENT_MODE_MAILBOX_KHR};
  static constexpr VkPresentModeKHR Tearing[] = {VK_PRESENT_MODE_IMMEDIATE_KHR, VK_PRESENT_MODE_MAILBOX_KHR};
  static constexpr VkPresentModeKHR Relaxed[] = {VK_PRESENT_MODE_FIFO_RELAXED_KHR};
  // With vsync on, only an explicit False allows late frames to tear; otherwise the empty list
  // leads pickPresentMode straight to FIFO.
  if (vsync)
    return tearFree == Tristate::False ? std::span<const VkPresentModeKHR>(Relaxed) : std::span<const VkPresentModeKHR>();
  if (tearFree == Tristate::True)
    return Mailbox;
  return Tearing;
}

}  // namespace

VkPresentModeKHR pickPresentMode(std::span<const VkPresentModeKHR> supported, bool vsync, Tristate tearFree) {
  for (VkPresentModeKHR candidate : presentModeCandidates(vsync, tearFree)) {
    if (std::find(supported.begin(), supported.end(), candidate) != supported.end())
      return candidate;
  }
  return VK_PRESENT_MODE_FIFO_KHR;
}

VkExtent2D pickImageExtent(const VkSurfaceCapabilitiesKHR& caps, VkExtent2D preferred) {
  if (caps.currentExtent.width != 0xFFFFFFFFu)
    return caps.currentExtent;
  return VkExtent2D{
    std::clamp(preferred.width, caps.minImageExtent.width, caps.maxImageExtent.width),
    std::clamp(preferred.height, caps.minImageExtent.height, caps.maxImageExtent.height),
  };
}

uint32_t pickImageCount(uint32_t minCount, uint32_t maxCount) {
  // A minimum of 2 without a maximum gives 3; a minimum and maximum of 3 give 3.
  uint32_t count = minCount + 1;
  if (maxCount != 0 && maxCount < count)
    count = maxCount;
  return count;
}

// Both members of a pair return the same array, UNORM first, so the result does not depend on
// which one the swap chain was created with.
std::optional<std::array<VkFormat, 2>> swapchainViewFormats(VkFormat format) {
  switch (format) {
    case VK_FORMAT_R8G8B8A8_UNORM:
    case VK_FORMAT_R8G8B8A8_SRGB: return std::array{VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_R8G8B8A8_SRGB};
    case VK_FORMAT_B8G8R8A8_UNORM:
    case VK_FORMAT_B8G8R8A8_SRGB: return std::array{VK_FORMAT_B8G8R8A8_UNORM, VK_FORMAT_B8G8R8A8_SRGB};
    case VK_FORMAT_A8B8G8R8_UNORM_PACK32:
    case VK_FORMAT_A8B8G8R8_SRGB_PACK32:
      return std::array{VK_FORMAT_A8B8G8R8_UNORM_PACK32, VK_FORMAT_A8B8G8R8_SRGB_PACK32};
    default: return std::nullopt;
  }
}

}  // namespace vexa
