// Copies between images: a pending clear of the source becomes a clear of
// the destination, formats a transfer command can pair take vkCmdCopyImage2
// (out of order on the init buffer where the images allow it), the others
// are drawn.

#include <algorithm>

#include "backend/context/context.h"
#include "backend/context/context_attachments.h"
#include "backend/context/context_copy_path.h"
#include "backend/context/context_transfer_faults.h"
#include "util/format.h"
#include "util/log.h"

namespace vexa {

namespace {

// A mask with one of these bits is copied as a single region; any other mask is taken as plane
// bits and split up.
constexpr VkImageAspectFlags WholeAspects =
    VK_IMAGE_ASPECT_COLOR_BIT | VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT;

// The distance a clamp moved an offset: from -4 to 0 gives +4.
VkOffset3D offsetDifference(VkOffset3D after, VkOffset3D before) {
  return {after.x - before.x, after.y - before.y, after.z - before.z};
}

void shiftOffset(VkOffset3D& offset, VkOffset3D by) {
  offset.x += by.x;
  offset.y += by.y;
  offset.z += by.z;
}

// Rounds up to whole blocks, so a partial block at the edge still counts: 10 texels of a 4-wide
// block format become (10 + 3) / 4 * 1 = 3 texels of a plain one.
uint32_t convertUnit(uint32_t value, uint32_t from, uint32_t to) {
  return (value + from - 1) / from * to;
}

VkExtent3D convertUnits(VkExtent3D extent, VkExtent3D from, VkExtent3D to) {
  return {convertUnit(extent.width, from.width, to.width), convertUnit(extent.height, from.height, to.height),
          convertUnit(extent.depth, from.depth, to.depth)};
}

// Offsets move by whole blocks.
VkOffset3D convertUnits(VkOffset3D offset, VkExtent3D from, VkExtent3D to) {
  // Expects multiples of the block size, as the division drops any remainder: 8 in 4-wide blocks
  // becomes 2 plain texels.
  return {offset.x / int32_t(from.width) * int32_t(to.width), offset.y / int32_t(from.height) * int32_t(to.height),
          offset.z / int32_t(from.depth) * int32_t(to.depth)};
}

// Shortens the extent to what lies inside the mip from the offset, which
// lies inside it. Depth counts layers where a 2D image meets a 3D one.
void clampExtentToMip(const VexaImage& image, uint32_t mip, VkOffset3D offset, VkExtent3D& extent) {
  const VkExtent3D limit = image.mipLevelExtent(mip);
  // The subtraction is unsigned: an offset beyond the mip would wrap to a huge limit and the clamp
  // would do nothing.
  extent.width = std::min(extent.width, limit.width - uint32_t(offset.x));
  extent.height = std::min(extent.height, limit.height - uint32_t(offset.y));
  if (image.info().type == VK_IMAGE_TYPE_3D)
    extent.depth = std::min(extent.depth, limit.depth - uint32_t(offset.z));
}

// The regions overlap on the axis: [a, a + n) meets [b, b + n).
bool axisOverlaps(int32_t a, int32_t b, uint32_t n) {
  // Regions that merely touch don't overlap: for a = 0, b = 8 and n = 8, 8 > 8 is false. The sum
  // is taken in 64 bits because a large offset plus the extent could exceed 32.
  return int64_t(std::min(a, b)) + int64_t(n) > int64_t(std::max(a, b));
}

// Plane aspects name their plane by bit: PLANE_0 is bit 4.
const VexaPlaneFormatInfo& planeOf(const VexaFormatInfo& format, VkImageAspectFlags aspect) {
  // The search stops at index 2, so a mask with neither the first nor the second plane bit yields
  // the third plane.
  uint32_t index = 0;
  while (index < 2 && !(aspect & (VK_IMAGE_ASPECT_PLANE_0_BIT << index)))
    index++;
  return format.planes[index];
}

}  // namespace

// Fits both regions to their images and keeps them describing the same texels. Offsets and extent
// are updated in place, so callers must use the adjusted values afterwards; on false they may be
// half adjusted and the copy must be dropped.
bool VexaContext::checkCopyRegions(const char* operation, VexaImage& dst, const VkImageSubresourceLayers& dstSubresource,
                                   VkOffset3D& dstOffset, VexaImage& src,
                                   const VkImageSubresourceLayers& srcSubresource, VkOffset3D& srcOffset,
                                   VkExtent3D& extent) {
  // The extent counts source texels; between a block format and a plain
  // one, a block of one side is a texel of the other.
  const VkExtent3D srcBlock = src.formatInfo()->blockSize;
  const VkExtent3D dstBlock = dst.formatInfo()->blockSize;
  // What one side's clamp cuts off its low edge, the other side loses too.
  const VkOffset3D srcGiven = srcOffset;
  if (!checkImageRegion(operation, src, srcSubresource, srcOffset, extent))
    return false;
  // A source offset clamped from -4 to 0 in a 4x4 block format moves a plain destination by one
  // texel, so the remaining blocks still land where they were meant to.
  shiftOffset(dstOffset, convertUnits(offsetDifference(srcOffset, srcGiven), srcBlock, dstBlock));
  const VkOffset3D dstGiven = dstOffset;
  VkExtent3D dstExtent = convertUnits(extent, srcBlock, dstBlock);
  if (!checkImageRegion(operation, dst, dstSubresource, dstOffset, dstExtent))
    return false;
  // The same correction in the other direction, for whatever the destination check moved.
  shiftOffset(srcOffset, convertUnits(offsetDifference(dstOffset, dstGiven), dstBlock, srcBlock));
  // The source offset may have moved after its extent was checked, so both extents are measured
  // again from the final offsets.
  clampExtentToMip(dst, dstSubresource.mipLevel, dstOffset, dstExtent);
  clampExtentToMip(src, srcSubresource.mipLevel, srcOffset, extent);
  // The smaller side wins, in source texels. The minimum also undoes the rounding: a 10-wide block
  // source gives 3 destination texels, which convert back to 12, and the result stays 10.
  const VkExtent3D kept = convertUnits(dstExtent, dstBlock, srcBlock);
  extent = {std::min(extent.width, kept.width), std::min(extent.height, kept.height),
            std::min(extent.depth, kept.depth)};

  const bool volume = dst.info().type == VK_IMAGE_TYPE_3D || src.info().type == VK_IMAGE_TYPE_3D;
  // With a 3D image on either side, depth slices may stand for layers, so the counts may differ
  // there.
  if (!volume && dstSubresource.layerCount != srcSubresource.layerCount) {
    logTransferFault(VexaTransferFault::CopyMismatch,
                     str::format("VexaContext: ", operation, " skips a copy of ", srcSubresource.layerCount,
                                 " layers into ", dstSubresource.layerCount, " layers of image ",
                                 dst.getDebugName()));
    return false;
  }
  return true;
}

// Tells whether vkCmdCopyImage2 can pair the two formats; a false sends copyImage to the drawing
// path. Element sizes aren't compared here, since copyImage has already rejected colour formats
// that differ in size.
bool VexaContext::isCopyCompatible(VkFormat dstFormat, VkFormat srcFormat) const {
  const VexaFormatInfo* dst = findFormatInfo(dstFormat);
  const VexaFormatInfo* src = findFormatInfo(srcFormat);
  if (!dst || !src)
    return false;
  // Two masks without depth or stencil also match when they differ, which lets a plane of a
  // multi-planar format pair with a plain colour format.
  if (dst->aspectMask == src->aspectMask || (!isDepthStencilAspect(dst->aspectMask) &&
                                             !isDepthStencilAspect(src->aspectMask)))
    return true;
  // Copies between depth and colour aspects are only legal with maintenance8.
  if (!m_device->features().khrMaintenance8.maintenance8)
    return false;
  const bool dstIsDepth = dst->aspectMask & VK_IMAGE_ASPECT_DEPTH_BIT;
  const VkFormat depth = dstIsDepth ? dstFormat : srcFormat;
  const VkFormat colour = dstIsDepth ? srcFormat : dstFormat;
  // If neither side has depth, or both do, the format taken as colour fails this test: a
  // stencil-only destination with a colour source ends up here as the colour side.
  if (!(findFormatInfo(colour)->aspectMask & VK_IMAGE_ASPECT_COLOR_BIT))
    return false;
  switch (depth) {
    case VK_FORMAT_D16_UNORM:
      return colour == VK_FORMAT_R16_UNORM || colour == VK_FORMAT_R16_UINT || colour == VK_FORMAT_R16_SFLOAT;
    case VK_FORMAT_D32_SFLOAT:
      return colour == VK_FORMAT_R32_UINT || colour == VK_FORMAT_R32_SFLOAT;
    default:
      return false;
  }
}

// Tries the cheapest route first: a pending clear, then the current render pass, then a transfer
// command, then a draw. The region is checked before any of them, so they all receive clamped
// offsets and extents.
void VexaContext::copyImage(VexaImage& dst, const VkImageSubresourceLayers& dstSubresource, VkOffset3D dstOffset,
                            VexaImage& src, const VkImageSubresourceLayers& srcSubresource, VkOffset3D srcOffset,
                            VkExtent3D extent) {
  if (!checkCopyRegions("copyImage", dst, dstSubresource, dstOffset, src, srcSubresource, srcOffset, extent))
    return;
  const VexaFormatInfo& dstFormat = *dst.formatInfo();
  const VexaFormatInfo& srcFormat = *src.formatInfo();
  // Neither a transfer command nor a draw can pair colour texels (or
  // blocks) of different sizes.
  if (!isDepthStencilAspect(dstFormat.aspectMask | srcFormat.aspectMask) &&
      dstFormat.elementSize != srcFormat.elementSize) {
    logTransferFault(VexaTransferFault::CopyMismatch,
                     str::format("VexaContext: copyImage skips a copy from ", src.info().format, " to ",
                                 dst.info().format, ": elements of ", srcFormat.elementSize, " and ",
                                 dstFormat.elementSize, " bytes"));
    return;
  }

  if (copyImageFromClear(dst, dstSubresource, dstOffset, src, srcSubresource, srcOffset, extent))
    return;
  if (copyImageInRenderPass(&dst, dstSubresource, dstOffset, &src, srcSubresource, srcOffset, extent))
    return;
  // A depth-stencil copy can be sent to the draw even though the formats would allow a transfer,
  // so this is asked before compatibility.
  if (!vexaDrawsDepthStencilCopy(m_device->hints(), dstSubresource.aspectMask, dst.info().usage, src.info().usage,
                                 &dst == &src) &&
      isCopyCompatible(dst.info().format, src.info().format))
    copyImageHw(dst, dstSubresource, dstOffset, src, srcSubresource, srcOffset, extent);
  else
    copyImageFb(dst, dstSubresource, dstOffset, src, srcSubresource, srcOffset, extent);

  // Resolved copies of the written range are stale now.
  if (dst.info().sampleCount != VK_SAMPLE_COUNT_1_BIT && m_resolves) {
    m_resolves->invalidateOverlapping(&dst, {dstSubresource.aspectMask, dstSubresource.mipLevel, 1,
                                             dstSubresource.baseArrayLayer, dstSubresource.layerCount});
  }
}

// Copies within one subresource, where source and destination may overlap; Vulkan leaves
// overlapping regions of a copy command undefined, so those go through a temporary image.
void VexaContext::copyImageRegion(VexaImage& image, const VkImageSubresourceLayers& subresource,
                                  VkOffset3D dstOffset, VkOffset3D srcOffset, VkExtent3D extent) {
  if (!checkCopyRegions("copyImageRegion", image, subresource, dstOffset, image, subresource, srcOffset, extent))
    return;
  // Boxes overlap only if they do so on every axis. A 16x16 region moved by (8, 16) overlaps on x
  // but not on y and is copied directly.
  if (!axisOverlaps(dstOffset.x, srcOffset.x, extent.width) || !axisOverlaps(dstOffset.y, srcOffset.y, extent.height) ||
      !axisOverlaps(dstOffset.z, srcOffset.z, extent.depth)) {
    copyImage(image, subresource, dstOffset, image, subresource, srcOffset, extent);
    return;
  }
  const VexaImageCreateInfo& info = image.info();
  VexaImageCreateInfo tempInfo;
  tempInfo.type = info.type;
  tempInfo.format = info.format;
  tempInfo.sampleCount = info.sampleCount;
  // The temporary holds just the region, which is why its side of both copies starts at offset
  // zero, mip 0 and layer 0.
  tempInfo.extent = extent;
  tempInfo.numLayers = subresource.layerCount;
  tempInfo.mipLevels = 1;
  tempInfo.usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
  tempInfo.stages = VK_PIPELINE_STAGE_TRANSFER_BIT;
  tempInfo.access = VK_ACCESS_TRANSFER_READ_BIT | VK_ACCESS_TRANSFER_WRITE_BIT;
  tempInfo.tiling = info.tiling;
  tempInfo.layout = VK_IMAGE_LAYOUT_GENERAL;
  tempInfo.debugName = "Temp image";
  // The list keeps the temporary alive until the GPU is done with it.
  const Rc<VexaImage> temp = m_device->createImage(tempInfo, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
  const VkImageSubresourceLayers tempLayers = {subresource.aspectMask, 0, 0, subresource.layerCount};
  // The whole source is saved before the first write to the image; writing earlier would overwrite
  // texels still to be read.
  copyImage(*temp, tempLayers, {0, 0, 0}, image, subresource, srcOffset, extent);
  copyImage(image, subresource, dstOffset, *temp, tempLayers, {0, 0, 0}, extent);
}

void VexaContext::copyImageHw(VexaImage& dst, const VkImageSubresourceLayers& dstSubresource, VkOffset3D dstOffset,
                              VexaImage& src, const VkImageSubresourceLayers& srcSubresource, VkOffset3D srcOffset,
                              VkExtent3D extent) {
  VexaResourceAccess accesses[2];
  uint32_t count = 2;
  VkImageLayout dstLayout = VK_IMAGE_LAYOUT_GENERAL;
  VkImageLayout srcLayout = VK_IMAGE_LAYOUT_GENERAL;
  // Both layer ranges are half-open, so neighbours such as 0 to 2 and 2 to 4 don't count as
  // shared.
  const bool sharedLayers = &dst == &src && dstSubresource.mipLevel == srcSubresource.mipLevel &&
                            srcSubresource.baseArrayLayer < dstSubresource.baseArrayLayer + dstSubresource.layerCount &&
                            dstSubresource.baseArrayLayer < srcSubresource.baseArrayLayer + srcSubresource.layerCount;
  if (sharedLayers) {
    // One subresource read and written by one command: only GENERAL
    // serves both.
    const uint32_t base = std::min(dstSubresource.baseArrayLayer, srcSubresource.baseArrayLayer);
    // One range spans both sides, relying on equal layer counts: bases 0 and 2 with 3 layers each
    // give layers 0 up to 5. Layers lying between or beyond a side are synchronized along with it.
    const uint32_t end = std::max(dstSubresource.baseArrayLayer, srcSubresource.baseArrayLayer) +
                         dstSubresource.layerCount;
    accesses[0].stages = VK_PIPELINE_STAGE_2_TRANSFER_BIT;
    accesses[0].access = VK_ACCESS_2_TRANSFER_READ_BIT | VK_ACCESS_2_TRANSFER_WRITE_BIT;
    accesses[0].image = &dst;
    accesses[0].subresources = {dstSubresource.aspectMask | srcSubresource.aspectMask, dstSubresource.mipLevel, 1,
                                base, end - base};
    accesses[0].layout = VK_IMAGE_LAYOUT_GENERAL;
    count = 1;
  } else {
    // Without common layers each side can have its own transfer layout. The layouts chosen here
    // have to be the ones given to the copy command below, so they are kept in variables.
    dstLayout = dst.pickLayout(VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    srcLayout = src.pickLayout(VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    accesses[0] = imageRegionAccess(dst, dstSubresource, dstOffset, extent, VK_ACCESS_2_TRANSFER_WRITE_BIT, dstLayout,
                                    isWholeSubresource(dst, dstSubresource.aspectMask, dstSubresource.mipLevel,
                                                       extent));
    accesses[1] = imageRegionAccess(src, srcSubresource, srcOffset, extent, VK_ACCESS_2_TRANSFER_READ_BIT, srcLayout,
                                    false);
  }
  // The init buffer is only a request; the accesses decide whether the copy may run there or has
  // to keep its place in the graphics buffer.
  const VexaCmdBuffer kind = selectCmdBufferForAccesses(VexaCmdBuffer::Init, count, accesses);
  if (kind == VexaCmdBuffer::Graphics) {
    // Transfer commands aren't allowed inside a render pass, so it has to end before barriers and
    // copy are recorded. On the init buffer the current pass can stay open.
    spillRenderPass();
    m_flags.clr(VexaContextFlag::ComputeStateBound);
  }
  // Recorded into the same buffer as the copy and ahead of it, so the layouts named in the copy
  // are in effect when it runs.
  syncResources(kind, count, accesses, true);

  // Plane aspects pair up plane by plane; a colour, depth or stencil mask
  // is one region.
  const VexaFormatInfo& dstFormat = *dst.formatInfo();
  const VexaFormatInfo& srcFormat = *src.formatInfo();
  const bool dstWhole = dstSubresource.aspectMask & WholeAspects;
  const bool srcWhole = srcSubresource.aspectMask & WholeAspects;
  VkImageAspectFlags dstAspects = dstSubresource.aspectMask;
  VkImageAspectFlags srcAspects = srcSubresource.aspectMask;
  const VkCommandBuffer cmd = m_cmdList->getCmdBuffer(kind);
  while (dstAspects && srcAspects) {
    // x & -x isolates the lowest set bit: planes 0 and 1 together are 0x30, so the first pass
    // copies 0x10 and the next 0x20.
    const VkImageAspectFlags dstAspect = dstWhole ? dstAspects : dstAspects & -dstAspects;
    const VkImageAspectFlags srcAspect = srcWhole ? srcAspects : srcAspects & -srcAspects;
    VkImageCopy2 region = {};
    region.sType = VK_STRUCTURE_TYPE_IMAGE_COPY_2;
    region.srcSubresource = {srcAspect, srcSubresource.mipLevel, srcSubresource.baseArrayLayer,
                             srcSubresource.layerCount};
    region.srcOffset = srcOffset;
    region.dstSubresource = {dstAspect, dstSubresource.mipLevel, dstSubresource.baseArrayLayer,
                             dstSubresource.layerCount};
    region.dstOffset = dstOffset;
    region.extent = extent;
    // Offsets arrive in texels of the full image, while a plane is addressed in its own: with a
    // 2x2 plane block, offset 64 becomes 32.
    if (srcFormat.hasFlag(VexaFormatFlag::MultiPlanar) && !srcWhole) {
      const VexaPlaneFormatInfo& plane = planeOf(srcFormat, srcAspect);
      region.srcOffset.x /= int32_t(plane.blockSize.width);
      region.srcOffset.y /= int32_t(plane.blockSize.height);
    }
    if (dstFormat.hasFlag(VexaFormatFlag::MultiPlanar) && !dstWhole) {
      const VexaPlaneFormatInfo& plane = planeOf(dstFormat, dstAspect);
      region.dstOffset.x /= int32_t(plane.blockSize.width);
      region.dstOffset.y /= int32_t(plane.blockSize.height);
      region.extent.width /= plane.blockSize.width;
      region.extent.height /= plane.blockSize.height;
    }
    VkCopyImageInfo2 copy = {};
    copy.sType = VK_STRUCTURE_TYPE_COPY_IMAGE_INFO_2;
    copy.srcImage = src.handle();
    copy.srcImageLayout = srcLayout;
    copy.dstImage = dst.handle();
    copy.dstImageLayout = dstLayout;
    copy.regionCount = 1;
    copy.pRegions = &region;
    if (m_cmdList->hasHangTracker())
      m_cmdList->addHangMarker(kind, "CopyImage");
    m_device->vkd()->vkCmdCopyImage2(cmd, &copy);

    // A whole destination is finished after one copy. Otherwise the written plane is removed from
    // the mask, which is what ends the loop; a whole source mask is left intact so that it can
    // feed each destination plane.
    if (dstWhole)
      break;
    dstAspects &= ~dstAspect;
    if (!srcWhole)
      srcAspects &= ~srcAspect;
  }
}

}  // namespace vexa
