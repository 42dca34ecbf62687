#pragma once

#include <cstdint>

#include <vulkan/vulkan.h>

#include "backend/memory/format_info.h"
#include "util/small_vector.h"

namespace vexa {

// How the transfer paths place image data in a buffer; callers fill and
// read buffers in this layout. Rows and, for 3D images, slices may be
// padded to the caller's alignments.
struct VexaPackedImageLayout {
  VkDeviceSize rowPitch = 0;
  VkDeviceSize slicePitch = 0;
};

// `blocks`: the extent in blocks. Alignments not above the element size
// mean tightly packed.
VexaPackedImageLayout computePackedImageLayout(uint64_t elementSize, VkExtent3D blocks, bool is3D,
                                               VkDeviceSize rowAlignment, VkDeviceSize sliceAlignment);

// One copy of image data to or from a buffer.
struct VexaPackedCopy {
  const VexaFormatInfo* format = nullptr;
  VkImageType imageType = VK_IMAGE_TYPE_2D;
  // Mip 0.
  VkExtent3D imageExtent = {};
  VkImageSubresourceLayers subresource = {};
  VkOffset3D offset = {};
  VkExtent3D extent = {};
  // Storage offset plus the caller's offset.
  VkDeviceSize bufferOffset = 0;
  VkDeviceSize rowAlignment = 0;
  VkDeviceSize sliceAlignment = 0;
};

// The regions of one copy, one command each, and the bytes they span from
// the copy's buffer offset.
struct VexaPackedRegions {
  small_vector<VkBufferImageCopy2, 4> regions;
  VkDeviceSize byteSize = 0;
};

// With slice alignment 0 all layers of a non-planar format are one region;
// otherwise each layer is its own, placed at the next multiple of the
// slice alignment. Extents reaching past the mip are shortened.
VexaPackedRegions walkPackedRegions(const VexaPackedCopy& copy);

enum class VexaRegionCheck : uint32_t {
  Inside,
  // Negative offsets were moved to 0 and the extent shortened to match.
  Clamped,
  // The offset lies at or past the mip's end: nothing to copy.
  Outside,
};

// Game rectangles reach the copies unchecked.
VexaRegionCheck clampRegionToMip(VkExtent3D mipExtent, VkOffset3D& offset, VkExtent3D& extent);

}  // namespace vexa
