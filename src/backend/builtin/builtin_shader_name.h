#pragma once

#include <string>

#include <vulkan/vulkan.h>

// Pieces of built-in shader names taken from pipeline keys: the printed
// enumerator without its Vulkan prefix, in lower case ("2d_array",
// "r8g8b8a8_unorm"). A value the printers know no name for prints as its
// decimal number, which is used as it is.
namespace vexa {

std::string getShaderNamePart(VkImageViewType viewType);
std::string getShaderNamePart(VkFormat format);

}  // namespace vexa
