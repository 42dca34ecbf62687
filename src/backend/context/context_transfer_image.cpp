// Copies between images and buffers in the packed buffer layout. Reads
// into buffers stay in order on the graphics buffer; writes into images
// move to the init or upload buffer when the image allows it. Depth,
// stencil and multisampled images go through shader copies
// (context_copy_shader_buffer.cpp).

#include "backend/context/context.h"
#include "backend/context/context_attachments.h"
#include "backend/context/context_packed_layout.h"
#include "backend/context/context_transfer_faults.h"
#include "util/format.h"
#include "util/log.h"

namespace vexa {

// An undefined buffer format (0) stands for the image's own. A depth or stencil aspect on either
// side is enough: a color image read as a depth format also takes the shader path.
bool VexaContext::needsShaderCopy(const VexaImage& image, VkFormat bufferFormat) {
  const VexaFormatInfo* buffer = findFormatInfo(bufferFormat ? bufferFormat : image.info().format);
  const VkImageAspectFlags aspects = image.formatInfo()->aspectMask | (buffer ? buffer->aspectMask : 0);
  return isDepthStencilAspect(aspects);
}

// Changes `offset` and `extent` in place, so callers must go on with the values it leaves, not
// with those they were given. False means there is nothing to copy, either because of a logged
// fault or because the extent is empty.
bool VexaContext::checkImageRegion(const char* operation, const VexaImage& image,
                                   const VkImageSubresourceLayers& subresource, VkOffset3D& offset,
                                   VkExtent3D& extent) {
  const VexaImageCreateInfo& info = image.info();
  // The base layer is tested before the subtraction, which therefore cannot wrap. With 6 layers,
  // base 4 and count 3 fail because only 2 remain. VK_REMAINING_ARRAY_LAYERS is refused as well,
  // so callers pass a real count.
  if (subresource.mipLevel >= info.mipLevels || subresource.baseArrayLayer >= info.numLayers ||
      subresource.layerCount > info.numLayers - subresource.baseArrayLayer ||
      (subresource.aspectMask & ~image.formatInfo()->aspectMask)) {
    logTransferFault(VexaTransferFault::ImageSubresource,
                     str::format("VexaContext: ", operation, " skips mip ", subresource.mipLevel, ", layers ",
                                 subresource.baseArrayLayer, "+", subresource.layerCount, " of image ",
                                 image.getDebugName(), ", which it does not have"));
    return false;
  }
  // Kept because the clamp may rewrite `offset`, while the messages should name the position that
  // was asked for.
  const VkOffset3D given = offset;
  switch (clampRegionToMip(image.mipLevelExtent(subresource.mipLevel), offset, extent)) {
    case VexaRegionCheck::Outside:
      logTransferFault(VexaTransferFault::RegionOutsideMip,
                       str::format("VexaContext: ", operation, " skips the region at (", given.x, ",", given.y, ",",
                                   given.z, ") outside mip ", subresource.mipLevel, " of image ",
                                   image.getDebugName()));
      return false;
    case VexaRegionCheck::Clamped:
      logTransferFault(VexaTransferFault::NegativeOffset,
                       str::format("VexaContext: ", operation, " moves the region at (", given.x, ",", given.y, ",",
                                   given.z, ") of image ", image.getDebugName(), " inside it"));
      // A moved region is still copied; only one outside the mip is skipped.
      break;
    case VexaRegionCheck::Inside:
      break;
  }
  // An extent with a zero dimension ends the copy without a message.
  return extent.width && extent.height && extent.depth;
}

// `bufferOffset` counts from the start of the Vulkan buffer, so callers add the buffer's own
// bufferOffset() first. The regions can then go into the copy commands unchanged.
VexaPackedRegions VexaContext::packedRegions(const VexaImage& image, const VkImageSubresourceLayers& subresource,
                                             VkOffset3D offset, VkExtent3D extent, VkDeviceSize bufferOffset,
                                             VkDeviceSize rowAlignment, VkDeviceSize sliceAlignment) const {
  VexaPackedCopy copy;
  copy.format = image.formatInfo();
  copy.imageType = image.info().type;
  copy.imageExtent = image.info().extent;
  copy.subresource = subresource;
  copy.offset = offset;
  copy.extent = extent;
  copy.bufferOffset = bufferOffset;
  copy.rowAlignment = rowAlignment;
  copy.sliceAlignment = sliceAlignment;
  return walkPackedRegions(copy);
}

// Compares sizes but not the offset: a region as large as the mip that lies inside it can only
// start at 0. Callers must therefore pass a region already checked against the mip.
bool VexaContext::isWholeSubresource(const VexaImage& image, VkImageAspectFlags aspects, uint32_t mip,
                                     VkExtent3D extent) {
  const VkExtent3D mipExtent = image.mipLevelExtent(mip);
  return aspects == image.formatInfo()->aspectMask && extent.width == mipExtent.width &&
         extent.height == mipExtent.height && extent.depth == mipExtent.depth;
}

// The region is checked before the path is chosen, so the shader and the transfer path both
// receive the adjusted offset and extent.
void VexaContext::copyImageToBuffer(VexaBuffer& dst, VkDeviceSize dstOffset, VkDeviceSize rowAlignment,
                                    VkDeviceSize sliceAlignment, VkFormat bufferFormat, VexaImage& src,
                                    const VkImageSubresourceLayers& subresource, VkOffset3D offset,
                                    VkExtent3D extent) {
  if (!checkImageRegion("copyImageToBuffer", src, subresource, offset, extent))
    return;
  if (needsShaderCopy(src, bufferFormat)) {
    copyImageToBufferCs(dst, dstOffset, rowAlignment, sliceAlignment, bufferFormat, src, subresource, offset, extent);
    return;
  }
  copyImageToBufferHw(dst, dstOffset, rowAlignment, sliceAlignment, src, subresource, offset, extent);
}

void VexaContext::copyImageToBufferHw(VexaBuffer& dst, VkDeviceSize dstOffset, VkDeviceSize rowAlignment,
                                      VkDeviceSize sliceAlignment, VexaImage& src,
                                      const VkImageSubresourceLayers& subresource, VkOffset3D offset,
                                      VkExtent3D extent) {
  const VexaPackedRegions walk = packedRegions(src, subresource, offset, extent, dst.bufferOffset() + dstOffset,
                                               rowAlignment, sliceAlignment);
  // The bytes needed depend on the row and slice alignment, so the buffer range can be tested only
  // after the walk. Doing it before spillRenderPass keeps a refused copy from ending the open
  // pass.
  if (walk.regions.empty() || !checkBufferRange("copyImageToBuffer", dst, dstOffset, walk.byteSize))
    return;
  // Unlike copyBufferToImageHw, this path never asks for another command buffer, so the pass is
  // ended unconditionally.
  spillRenderPass();
  m_flags.clr(VexaContextFlag::ComputeStateBound);

  // The barrier and the copy command must name the same layout, so it is picked once and used for
  // both.
  const VkImageLayout layout = src.pickLayout(VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
  // The image is the source here, so its record must not allow a discard: the barrier has to keep
  // the texels about to be read.
  const VexaResourceAccess accesses[2] = {
      bufferAccess(dst, dstOffset, walk.byteSize,
                   VK_ACCESS_2_TRANSFER_WRITE_BIT),
      imageRegionAccess(src, subresource, offset, extent, VK_ACCESS_2_TRANSFER_READ_BIT, layout, false)};
  acquireResources(VexaCmdBuffer::Graphics, 2, accesses, true);
  releaseGraphicsQueueResources(VexaCmdBuffer::Graphics, 2, accesses);

  const VkCommandBuffer cmd = m_cmdList->getCmdBuffer(VexaCmdBuffer::Graphics);
  // Each region gets a command of its own, and with a hang tracker its own marker, so a hang can
  // be narrowed down to one region.
  for (const VkBufferImageCopy2& region : walk.regions) {
    VkCopyImageToBufferInfo2 copy = {};
    copy.sType = VK_STRUCTURE_TYPE_COPY_IMAGE_TO_BUFFER_INFO_2;
    copy.srcImage = src.handle();
    copy.srcImageLayout = layout;
    copy.dstBuffer = dst.handle();
    copy.regionCount = 1;
    copy.pRegions = &region;
    if (m_cmdList->hasHangTracker())
      m_cmdList->addHangMarker(VexaCmdBuffer::Graphics, "CopyImageToBuffer");
    m_device->vkd()->vkCmdCopyImageToBuffer2(cmd, &copy);
  }
}

void VexaContext::copyBufferToImage(VexaImage& dst, const VkImageSubresourceLayers& subresource, VkOffset3D offset,
                                    VkExtent3D extent, VexaBuffer& src, VkDeviceSize srcOffset,
                                    VkDeviceSize rowAlignment, VkDeviceSize sliceAlignment, VkFormat bufferFormat) {
  if (!checkImageRegion("copyBufferToImage", dst, subresource, offset, extent))
    return;
  // vkCmdCopyBufferToImage2 accepts only single-sampled destinations, hence the sample count test
  // next to the format test.
  if (needsShaderCopy(dst, bufferFormat) || dst.info().sampleCount != VK_SAMPLE_COUNT_1_BIT) {
    copyBufferToImageFb(dst, subresource, offset, extent, src, srcOffset, rowAlignment, sliceAlignment,
                        bufferFormat);
    return;
  }
  copyBufferToImageHw(dst, subresource, offset, extent, src, srcOffset, rowAlignment, sliceAlignment);
}

void VexaContext::copyBufferToImageHw(VexaImage& dst, const VkImageSubresourceLayers& subresource, VkOffset3D offset,
                                      VkExtent3D extent, VexaBuffer& src, VkDeviceSize srcOffset,
                                      VkDeviceSize rowAlignment, VkDeviceSize sliceAlignment) {
  const VexaPackedRegions walk = packedRegions(dst, subresource, offset, extent, src.bufferOffset() + srcOffset,
                                               rowAlignment, sliceAlignment);
  // The tested range starts at `srcOffset` within the buffer, while the walk's offsets already
  // include bufferOffset(). Adding that here too would count it twice.
  if (walk.regions.empty() || !checkBufferRange("copyBufferToImage", src, srcOffset, walk.byteSize))
    return;
  const VkImageLayout layout = dst.pickLayout(VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
  // Old contents may be dropped only when every aspect and the full mip size are overwritten.
  // Writing a 128x128 corner of a 256x256 mip, or one plane of several, must keep the rest.
  const bool discard = isWholeSubresource(dst, subresource.aspectMask, subresource.mipLevel, extent);
  const VexaResourceAccess accesses[2] = {
      bufferAccess(src, srcOffset, walk.byteSize,
                   VK_ACCESS_2_TRANSFER_READ_BIT),
      imageRegionAccess(dst, subresource, offset, extent, VK_ACCESS_2_TRANSFER_WRITE_BIT, layout, discard)};
  // The selection sees the image as well as the buffer, so earlier use of either in this list can
  // keep the copy on the graphics buffer.
  const VexaCmdBuffer kind = selectCmdBufferForAccesses(
      isDeviceLocal(src) ? VexaCmdBuffer::Init : VexaCmdBuffer::Upload, 2, accesses);
  // A copy moved to the init or upload buffer leaves the open render pass running.
  if (kind == VexaCmdBuffer::Graphics) {
    spillRenderPass();
    m_flags.clr(VexaContextFlag::ComputeStateBound);
  }
  // Must come before the copies are recorded: they rely on the image being in `layout` by then.
  syncResources(kind, 2, accesses, true);
  recordBufferImageCopies(kind, dst, layout, src, walk);
}

// Expects the barriers to be in place and `layout` to be the one they moved the image to. The
// source offset is already part of each region, so only the handle is taken from `src`.
void VexaContext::recordBufferImageCopies(VexaCmdBuffer kind, VexaImage& dst, VkImageLayout layout, VexaBuffer& src,
                                          const VexaPackedRegions& walk) {
  const VkCommandBuffer cmd = m_cmdList->getCmdBuffer(kind);
  for (const VkBufferImageCopy2& region : walk.regions) {
    VkCopyBufferToImageInfo2 copy = {};
    copy.sType = VK_STRUCTURE_TYPE_COPY_BUFFER_TO_IMAGE_INFO_2;
    copy.srcBuffer = src.handle();
    copy.dstImage = dst.handle();
    copy.dstImageLayout = layout;
    copy.regionCount = 1;
    copy.pRegions = &region;
    if (m_cmdList->hasHangTracker())
      m_cmdList->addHangMarker(kind, "CopyBufferToImage");
    m_device->vkd()->vkCmdCopyBufferToImage2(cmd, &copy);
  }
}

// Describes a single mip level and the given layers, with the region kept alongside so that
// hazards can be judged on the part touched. Buffer fields keep their defaults, as bufferAccess
// does for the image ones.
VexaResourceAccess VexaContext::imageRegionAccess(VexaImage& image, const VkImageSubresourceLayers& subresource,
                                                  VkOffset3D offset, VkExtent3D extent, VkAccessFlags2 access,
                                                  VkImageLayout layout, bool discard) {
  VexaResourceAccess record;
  record.stages = VK_PIPELINE_STAGE_2_TRANSFER_BIT;
  record.access = access;
  record.image = &image;
  // Names all aspects of the image's format, not just those being copied. This is why
  // isWholeSubresource compares the aspects: a discard on this record would also drop an aspect
  // the copy does not write.
  record.subresources = {image.formatInfo()->aspectMask, subresource.mipLevel, 1, subresource.baseArrayLayer,
                         subresource.layerCount};
  record.regionOffset = offset;
  record.regionExtent = extent;
  record.layout = layout;
  record.discard = discard;
  return record;
}

}  // namespace vexa
