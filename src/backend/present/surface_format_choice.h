#pragma once

#include <cstdint>
#include <string>

#include <vulkan/vulkan.h>

namespace vexa {

// The colour space a swap chain gets for the desired one: the desired one
// when the surface has it, else its HDR partner, else sRGB, else the first
// pair's. `formats` must hold at least one pair. `warning` receives the
// text to log when the choice is unrelated to the request, else stays empty.
VkColorSpaceKHR pickSurfaceColorSpace(uint32_t count, const VkSurfaceFormatKHR* formats, VkColorSpaceKHR desired,
                                      std::string& warning);

// The format within `colorSpace`: the desired one (sRGB forms count as
// UNORM), else the first supported entry after it in the colour space's
// compatibility list, else the last one before it, else the first format
// the surface offers in that colour space. VK_FORMAT_UNDEFINED asks for
// the list's last supported entry.
VkFormat pickSurfaceFormat(uint32_t count, const VkSurfaceFormatKHR* formats, VkColorSpaceKHR colorSpace,
                           VkFormat desired, std::string& warning);

}  // namespace vexa
