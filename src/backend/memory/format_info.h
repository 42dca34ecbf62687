#pragma once

#include <cstdint>

#include <vulkan/vulkan.h>

namespace vexa {

// Bits of VexaFormatInfo::flags.
enum class VexaFormatFlag : uint32_t {
  // BC1 to BC7 and the two packed 4:2:2 formats.
  Compressed = 1u << 0,
  UInt = 1u << 1,
  SInt = 1u << 2,
  Srgb = 1u << 3,
  MultiPlanar = 1u << 4,
};

using VexaFormatFlags = uint32_t;

constexpr VexaFormatFlags operator|(VexaFormatFlag a, VexaFormatFlag b) {
  return uint32_t(a) | uint32_t(b);
}

// Layout of one plane of a multi-planar format.
struct VexaPlaneFormatInfo {
  // Bytes of one element of this plane.
  uint64_t elementSize = 0;
  // Texels of plane 0 that one element of this plane covers.
  VkExtent2D blockSize = { 1, 1 };
};

// Read-only description of a Vulkan format.
struct VexaFormatInfo {
  // Bytes of one texel, or of one block of a block format.
  uint64_t elementSize = 0;
  VkColorComponentFlags componentMask = 0;
  VkImageAspectFlags aspectMask = 0;
  VexaFormatFlags flags = 0;
  VkExtent3D blockSize = { 1, 1, 1 };
  VexaPlaneFormatInfo planes[3] = { };

  constexpr bool hasFlag(VexaFormatFlag flag) const {
    return (flags & uint32_t(flag)) != 0;
  }
};

static_assert(sizeof(VexaFormatInfo) == 80);

// Null for a format that is not in the table. Safe from any thread.
const VexaFormatInfo* findFormatInfo(VkFormat format);

// The linear counterpart of the three 8-bit sRGB colour formats used for
// swap chains and render targets; every other format comes back unchanged.
VkFormat srgbToLinearFormat(VkFormat format);

}  // namespace vexa
