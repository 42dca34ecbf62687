#pragma once

#include <vector>

#include <vulkan/vulkan.h>

namespace vexa::test {

// Every format the format table has a row for: the core formats up to the
// last BC format, then the ten extension formats.
inline std::vector<VkFormat> getFormatTableRows() {
  std::vector<VkFormat> formats;
  for (uint32_t value = 0; value <= VK_FORMAT_BC7_SRGB_BLOCK; value++)
    formats.push_back(VkFormat(value));
  formats.insert(formats.end(), {
    VK_FORMAT_G8B8G8R8_422_UNORM, VK_FORMAT_B8G8R8G8_422_UNORM, VK_FORMAT_A4R4G4B4_UNORM_PACK16,
    VK_FORMAT_A4B4G4R4_UNORM_PACK16, VK_FORMAT_G8_B8_R8_3PLANE_420_UNORM, VK_FORMAT_G8_B8R8_2PLANE_420_UNORM,
    VK_FORMAT_G10X6_B10X6R10X6_2PLANE_420_UNORM_3PACK16, VK_FORMAT_G16_B16R16_2PLANE_420_UNORM,
    VK_FORMAT_A1B5G5R5_UNORM_PACK16, VK_FORMAT_A8_UNORM,
  });
  return formats;
}

}  // namespace vexa::test
