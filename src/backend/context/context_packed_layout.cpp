// The buffer layout of image data that the transfer paths share, and the
// regions a copy in that layout takes.

#include "backend/context/context_packed_layout.h"

#include <algorithm>

namespace vexa {

namespace {

// Works for any alignment above zero, not just powers of two: 100 rounded to 48 gives 144. Callers
// must keep zero out, as it would divide by zero.
VkDeviceSize roundUpTo(VkDeviceSize value, VkDeviceSize alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

// A pitch padded to an alignment above the element size: a pitch below the
// alignment takes it whole.
VkDeviceSize padPitch(VkDeviceSize pitch, VkDeviceSize alignment, uint64_t elementSize) {
  // Also catches alignment 0, which must not reach the division in roundUpTo.
  if (alignment <= elementSize)
    return pitch;
  // Differs from plain rounding for a pitch of 0, which becomes one full alignment instead of
  // staying 0.
  return pitch <= alignment ? alignment : roundUpTo(pitch, alignment);
}

// A partly covered block counts whole: 10 texels in blocks of 4 take 3 blocks.
uint32_t blockCount(uint32_t size, uint32_t block) {
  return (size + block - 1) / block;
}

}  // namespace

// For 4-byte elements, 100x50 blocks and row alignment 256, the row pitch goes from 400 to 512 and
// the slice pitch is 25600. A 3D image with slice alignment 4096 pads that to 28672.
VexaPackedImageLayout computePackedImageLayout(uint64_t elementSize, VkExtent3D blocks, bool is3D,
                                               VkDeviceSize rowAlignment, VkDeviceSize sliceAlignment) {
  VexaPackedImageLayout layout;
  layout.rowPitch = padPitch(elementSize * blocks.width, rowAlignment, elementSize);
  layout.slicePitch = layout.rowPitch * blocks.height;
  // Array layers are placed by the slice alignment, never padded by it.
  if (is3D)
    layout.slicePitch = padPitch(layout.slicePitch, sliceAlignment, elementSize);
  return layout;
}

// Lays regions out back to back, layer by layer and, within a layer, plane by plane. No layers or
// no aspects give an empty result of 0 bytes.
VexaPackedRegions walkPackedRegions(const VexaPackedCopy& copy) {
  VexaPackedRegions result;
  const VexaFormatInfo& format = *copy.format;
  const VkImageSubresourceLayers& sub = copy.subresource;
  if (!sub.layerCount || !sub.aspectMask)
    return result;

  const bool planar = format.hasFlag(VexaFormatFlag::MultiPlanar);
  // Planar layers are stepped singly because all planes of one layer precede the next layer in the
  // buffer.
  const uint32_t layerStep = copy.sliceAlignment == 0 && !planar ? sub.layerCount : 1;
  const VkDeviceSize sliceAlignment = copy.sliceAlignment;

  small_vector<VkImageAspectFlags, 3> passes;
  if (sub.aspectMask & (VK_IMAGE_ASPECT_COLOR_BIT | VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT)) {
    passes.push_back(sub.aspectMask);
  } else {
    for (uint32_t plane = 0; plane < 3; plane++) {
      if (sub.aspectMask & (VK_IMAGE_ASPECT_PLANE_0_BIT << plane))
        passes.push_back(VK_IMAGE_ASPECT_PLANE_0_BIT << plane);
    }
  }

  VkDeviceSize address = copy.bufferOffset;
  for (uint32_t layer = 0; layer < sub.layerCount; layer += layerStep) {
    const VkDeviceSize groupStart = address;
    for (VkImageAspectFlags aspect : passes) {
      uint64_t elementSize = format.elementSize;
      VkExtent3D block = format.blockSize;
      VkOffset3D offset = copy.offset;
      VkExtent3D extent = copy.extent;
      VkExtent3D mip = copy.imageExtent;
      // No color, depth or stencil bit means a plane. Offsets and sizes are scaled to its own
      // texels: with a 2x2 divisor, 1920x1080 becomes 960x540.
      if (!(aspect & 0x7)) {
        const uint32_t plane = aspect == VK_IMAGE_ASPECT_PLANE_0_BIT ? 0 : aspect == VK_IMAGE_ASPECT_PLANE_1_BIT ? 1 : 2;
        const VkExtent2D divisor = format.planes[plane].blockSize;
        elementSize = format.planes[plane].elementSize;
        block = {1, 1, 1};
        offset.x /= int32_t(divisor.width);
        offset.y /= int32_t(divisor.height);
        extent.width /= divisor.width;
        extent.height /= divisor.height;
        mip.width /= divisor.width;
        mip.height /= divisor.height;
      }
      mip.width = std::max(1u, mip.width >> sub.mipLevel);
      mip.height = std::max(1u, mip.height >> sub.mipLevel);
      mip.depth = std::max(1u, mip.depth >> sub.mipLevel);
      // The inner minimum keeps the subtraction from wrapping: offset 20 in a 16-wide mip leaves
      // width 0. A negative offset converts to a huge value and also leaves 0.
      extent.width = std::min(extent.width, mip.width - std::min<uint32_t>(mip.width, offset.x));
      extent.height = std::min(extent.height, mip.height - std::min<uint32_t>(mip.height, offset.y));
      extent.depth = std::min(extent.depth, mip.depth - std::min<uint32_t>(mip.depth, offset.z));

      const VkExtent3D blocks = {blockCount(extent.width, block.width), blockCount(extent.height, block.height),
                                 blockCount(extent.depth, block.depth)};
      const VexaPackedImageLayout layout = computePackedImageLayout(
          elementSize, blocks, copy.imageType == VK_IMAGE_TYPE_3D, copy.rowAlignment, sliceAlignment);

      VkBufferImageCopy2& region = result.regions.emplace_back();
      region = {};
      region.sType = VK_STRUCTURE_TYPE_BUFFER_IMAGE_COPY_2;
      region.bufferOffset = address;
      // Vulkan wants texels here, not bytes: a 256-byte pitch of 8-byte 4x4 blocks is 128.
      region.bufferRowLength = uint32_t(layout.rowPitch * block.width / elementSize);
      region.bufferImageHeight = layout.rowPitch ? uint32_t(layout.slicePitch * block.height / layout.rowPitch) : 0;
      region.imageSubresource = {aspect, sub.mipLevel, sub.baseArrayLayer + layer, layerStep};
      region.imageOffset = offset;
      region.imageExtent = extent;
      address += VkDeviceSize(layerStep) * blocks.depth * layout.slicePitch;
    }
    // Taken before the padding below, so the last layer's padding is not counted. Two layers of
    // 3000 bytes at alignment 4096 span 7096 bytes.
    result.byteSize = address - copy.bufferOffset;
    if (sliceAlignment) {
      const VkDeviceSize used = address - groupStart;
      address = groupStart + (used <= sliceAlignment ? sliceAlignment : roundUpTo(used, sliceAlignment));
    }
  }
  return result;
}

// Adjusts offset and extent in place, but looks only at where the region starts; walkPackedRegions
// shortens an extent that runs past the end. After Outside, some axes may already have been
// changed.
VexaRegionCheck clampRegionToMip(VkExtent3D mipExtent, VkOffset3D& offset, VkExtent3D& extent) {
  VexaRegionCheck result = VexaRegionCheck::Inside;
  int32_t* offsets[3] = {&offset.x, &offset.y, &offset.z};
  uint32_t* extents[3] = {&extent.width, &extent.height, &extent.depth};
  const uint32_t limits[3] = {mipExtent.width, mipExtent.height, mipExtent.depth};
  for (uint32_t axis = 0; axis < 3; axis++) {
    if (*offsets[axis] < 0) {
      // Widened first, since the lowest int32 value has no positive counterpart. Offset -3 with
      // extent 10 becomes offset 0 with extent 7; a cut larger than the extent leaves 0, still
      // reported as Clamped.
      const uint32_t cut = uint32_t(-int64_t(*offsets[axis]));
      *extents[axis] -= std::min(*extents[axis], cut);
      *offsets[axis] = 0;
      result = VexaRegionCheck::Clamped;
    }
    if (uint32_t(*offsets[axis]) >= limits[axis])
      return VexaRegionCheck::Outside;
  }
  return result;
}

}  // namespace vexa
