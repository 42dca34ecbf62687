// Copies between the pages of a sparse resource and 64 KiB slots of a
// buffer, all listed pages in one command on the graphics buffer.

#include <vector>

#include "backend/context/context.h"
#include "backend/memory/sparse_page_map.h"

namespace vexa {

// Entry k of the list fills slot k of dst, which starts at dstOffset + k * 64 KiB. The true
// argument makes dst the copy's destination and the sparse resource its source.
void VexaContext::copySparsePagesToBuffer(VexaBuffer& dst, VkDeviceSize dstOffset, VexaPagedResource& sparse,
                                          uint32_t pageCount, const uint32_t* pageIndices) {
  copySparsePages(true, dst, dstOffset, sparse, pageCount, pageIndices);
}

// The reverse direction uses the same slot layout, so data saved by copySparsePagesToBuffer goes
// back to the same pages when the same list and offset are passed.
void VexaContext::copySparsePagesFromBuffer(VexaPagedResource& sparse, uint32_t pageCount,
                                            const uint32_t* pageIndices, VexaBuffer& src, VkDeviceSize srcOffset) {
  copySparsePages(false, src, srcOffset, sparse, pageCount, pageIndices);
}

// Works in two phases: it first turns the page list into copy regions without touching the command
// list, then ends the render pass, declares both accesses and records one copy. Only one of the
// two region vectors is ever filled, because the resource is either a buffer or an image.
void VexaContext::copySparsePages(bool toBuffer, VexaBuffer& buffer, VkDeviceSize bufferOffset,
                                  VexaPagedResource& sparse, uint32_t pageCount, const uint32_t* pageIndices) {
  const VexaSparsePageMap* map = sparse.getPageMap();
  if (!map)
    return;
  // The table of a sparse buffer's storage names its buffer.
  VexaBuffer* sparseBuffer = map->getBufferHandle() ? dynamic_cast<VexaBuffer*>(&sparse) : nullptr;
  VexaImage* sparseImage = sparseBuffer ? nullptr : dynamic_cast<VexaImage*>(&sparse);
  const char* operation = toBuffer ? "copySparsePagesToBuffer" : "copySparsePagesFromBuffer";
  // The range check covers all pageCount slots, including those of entries skipped later: 3
  // entries need 196608 bytes from bufferOffset. Widening pageCount before the multiplication
  // matters, as 65536 pages already make 2^32 bytes, which would wrap to 0 in 32 bits.
  if (!pageCount || (!sparseBuffer && !sparseImage) ||
      !checkBufferRange(operation, buffer, bufferOffset, VkDeviceSize(pageCount) * VexaSparsePageSize))
    return;

  // Slot k belongs to list entry k, used or not. Indices come from the
  // caller and are checked against the table.
  std::vector<VkBufferCopy2> bufferRegions;
  std::vector<VkBufferImageCopy2> imageRegions;
  const VexaSparsePage::Type wanted = sparseBuffer ? VexaSparsePage::Type::Buffer : VexaSparsePage::Type::Image;
  for (uint32_t k = 0; k < pageCount; k++) {
    // An index past the table is skipped rather than ending the call, so the remaining entries are
    // still copied.
    if (pageIndices[k] >= map->pageCount())
      continue;
    const VexaSparsePage& page = map->pages()[pageIndices[k]];
    // A page of another type has no region of the kind being built. Its slot, or the page on the
    // way back, stays as it was.
    if (page.type != wanted)
      continue;
    // handle() is used with absolute offsets, so the buffer's own offset is added here. With
    // bufferOffset 256 and k = 2, the slot starts 131328 bytes after the buffer's start.
    const VkDeviceSize slot = buffer.bufferOffset() + bufferOffset + VkDeviceSize(k) * VexaSparsePageSize;
    if (sparseBuffer) {
      // The table comes from the buffer's own size: a page ends inside it
      // and is at most one slot long.
      VkBufferCopy2 region = {};
      region.sType = VK_STRUCTURE_TYPE_BUFFER_COPY_2;
      const VkDeviceSize pageStart = sparseBuffer->bufferOffset() + page.offset;
      region.srcOffset = toBuffer ? pageStart : slot;
      region.dstOffset = toBuffer ? slot : pageStart;
      region.size = page.length;
      bufferRegions.push_back(region);
    } else {
      // bufferRowLength and bufferImageHeight stay zero, which Vulkan reads as tightly packed rows
      // and slices of imageExtent.
      VkBufferImageCopy2 region = {};
      region.sType = VK_STRUCTURE_TYPE_BUFFER_IMAGE_COPY_2;
      region.bufferOffset = slot;
      region.imageSubresource = {page.aspectMask, page.mipLevel, page.arrayLayer, 1};
      region.imageOffset = page.imageOffset;
      region.imageExtent = page.imageExtent;
      imageRegions.push_back(region);
    }
  }
  // Leaving here avoids ending a render pass for nothing, and Vulkan requires a copy to have at
  // least one region.
  if (bufferRegions.empty() && imageRegions.empty())
    return;

  // Vulkan does not allow these copy commands inside a render pass instance.
  spillRenderPass();
  m_flags.clr(VexaContextFlag::ComputeStateBound);
  VexaResourceAccess accesses[2];
  // The declared range spans every slot, used or not, so one access entry covers all regions of
  // the copy.
  accesses[0] = bufferAccess(buffer, bufferOffset, VkDeviceSize(pageCount) * VexaSparsePageSize,
                             toBuffer ? VK_ACCESS_2_TRANSFER_WRITE_BIT : VK_ACCESS_2_TRANSFER_READ_BIT);
  const VkAccessFlags2 sparseAccess = toBuffer ? VK_ACCESS_2_TRANSFER_READ_BIT : VK_ACCESS_2_TRANSFER_WRITE_BIT;
  VkImageLayout layout = VK_IMAGE_LAYOUT_UNDEFINED;
  if (sparseBuffer) {
    // Listed pages may lie anywhere in the sparse buffer, so its whole size is declared.
    accesses[1] = bufferAccess(*sparseBuffer, 0, sparseBuffer->info().size, sparseAccess);
  } else {
    // The chosen layout goes into both the access entry and the copy command. The two must agree,
    // since the command has to name the layout the image is really in.
    layout = sparseImage->pickLayout(toBuffer ? VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL
                                              : VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    accesses[1].stages = VK_PIPELINE_STAGE_2_TRANSFER_BIT;
    accesses[1].access = sparseAccess;
    accesses[1].image = sparseImage;
    accesses[1].subresources = wholeImageRange(*sparseImage);
    accesses[1].layout = layout;
  }
  acquireResources(VexaCmdBuffer::Graphics, 2, accesses, true);
  releaseGraphicsQueueResources(VexaCmdBuffer::Graphics, 2, accesses);

  const VkCommandBuffer cmd = m_cmdList->getCmdBuffer(VexaCmdBuffer::Graphics);
  const VexaDeviceFunctions& vk = *m_device->vkd();
  const bool markers = m_cmdList->hasHangTracker();
  // The handles swap with toBuffer exactly as srcOffset and dstOffset did when the regions were
  // built; a change to one must be made to the other.
  if (sparseBuffer) {
    VkCopyBufferInfo2 copy = {};
    copy.sType = VK_STRUCTURE_TYPE_COPY_BUFFER_INFO_2;
    copy.srcBuffer = toBuffer ? sparseBuffer->handle() : buffer.handle();
    copy.dstBuffer = toBuffer ? buffer.handle() : sparseBuffer->handle();
    copy.regionCount = uint32_t(bufferRegions.size());
    copy.pRegions = bufferRegions.data();
    if (markers)
      m_cmdList->addHangMarker(VexaCmdBuffer::Graphics, "CopyBuffer");
    vk.vkCmdCopyBuffer2(cmd, &copy);
  } else if (toBuffer) {
    VkCopyImageToBufferInfo2 copy = {};
    copy.sType = VK_STRUCTURE_TYPE_COPY_IMAGE_TO_BUFFER_INFO_2;
    copy.srcImage = sparseImage->handle();
    copy.srcImageLayout = layout;
    copy.dstBuffer = buffer.handle();
    copy.regionCount = uint32_t(imageRegions.size());
    copy.pRegions = imageRegions.data();
    if (markers)
      m_cmdList->addHangMarker(VexaCmdBuffer::Graphics, "CopyImageToBuffer");
    vk.vkCmdCopyImageToBuffer2(cmd, &copy);
  } else {
    VkCopyBufferToImageInfo2 copy = {};
    copy.sType = VK_STRUCTURE_TYPE_COPY_BUFFER_TO_IMAGE_INFO_2;
    copy.srcBuffer = buffer.handle();
    copy.dstImage = sparseImage->handle();
    copy.dstImageLayout = layout;
    copy.regionCount = uint32_t(imageRegions.size());
    copy.pRegions = imageRegions.data();
    if (markers)
      m_cmdList->addHangMarker(VexaCmdBuffer::Graphics, "CopyBufferToImage");
    vk.vkCmdCopyBufferToImage2(cmd, &copy);
  }
}

}  // namespace vexa
