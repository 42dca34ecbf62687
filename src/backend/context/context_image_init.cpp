// First contents and new storage: images are zeroed into their resting
// layout, buffers get new allocations while the GPU may still read the old
// ones, and built-in operations take small slices of scratch memory.

#include <algorithm>
#include <cassert>

#include "backend/context/context.h"
#include "backend/context/context_attachments.h"
#include "backend/context/context_hazard_ranges.h"
#include "backend/pipelines/descriptor_set_layout.h"
#include "util/format.h"
#include "util/log.h"

namespace vexa {

namespace {

// Both the size of the scratch buffer and the largest slice, so a request always fits at offset 0
// of new storage.
constexpr VkDeviceSize ScratchSize = 65536;

}  // namespace

// Takes one of four ways: preinitialized contents only change layout, plain formats are cleared,
// and block or planar formats are filled through a buffer over their memory or, without one,
// copied from a zero buffer. Each way ends by recording info.layout as the layout of the whole
// range.
void VexaContext::initImage(VexaImage& image, VkImageLayout initialLayout) {
  const VkImageSubresourceRange range = wholeImageRange(image);
  const VexaImageCreateInfo& info = image.info();
  const VexaFormatInfo& format = *image.formatInfo();
  const VexaDeviceFunctions& vkd = *m_device->vkd();

  if (initialLayout == VK_IMAGE_LAYOUT_PREINITIALIZED) {
    // The old layout must be named here: a transition from UNDEFINED would allow the existing
    // contents to be discarded. With no GPU write to wait for, source stages and access are 0.
    accessImage(VexaCmdBuffer::InitBarriers, image, range, VK_IMAGE_LAYOUT_PREINITIALIZED, 0, 0, info.layout,
                info.stages, info.access);
    m_cmdList->trackResource(&image, VexaAccess::None);
    image.setRangeLayout(range, info.layout);
    return;
  }

  // Vulkan's image clear commands do not accept compressed or multi-planar formats, so these need
  // another way to get zeros.
  const bool blocks = format.hasFlag(VexaFormatFlag::Compressed) || format.hasFlag(VexaFormatFlag::MultiPlanar);
  if (!blocks) {
    const VkImageLayout layout = image.pickLayout(VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    m_pendingLayoutTransitions.push_back(imageBarrierFor(image, range, VK_IMAGE_LAYOUT_UNDEFINED, 0, 0, layout,
                                                         VK_PIPELINE_STAGE_2_TRANSFER_BIT,
                                                         VK_ACCESS_2_TRANSFER_WRITE_BIT));
    // The clear expects the image to be in `layout` already, so the queued transition has to be
    // recorded before it.
    flushImageLayoutTransitions(VexaCmdBuffer::Init);
    const VkCommandBuffer cmd = m_cmdList->getCmdBuffer(VexaCmdBuffer::Init);
    if (isDepthStencilAspect(format.aspectMask)) {
      if (m_cmdList->hasHangTracker())
        m_cmdList->addHangMarker(VexaCmdBuffer::Init, "ClearDepthStencilImage");
      const VkClearDepthStencilValue zero = {0.0f, 0};
      vkd.vkCmdClearDepthStencilImage(cmd, image.handle(), layout, &zero, 1, &range);
    } else {
      if (m_cmdList->hasHangTracker())
        m_cmdList->addHangMarker(VexaCmdBuffer::Init, "ClearColorImage");
      const VkClearColorValue zero = {};
      vkd.vkCmdClearColorImage(cmd, image.handle(), layout, &zero, 1, &range);
    }
    accessImage(VexaCmdBuffer::Init, image, range, layout, VK_PIPELINE_STAGE_2_TRANSFER_BIT,
                VK_ACCESS_2_TRANSFER_WRITE_BIT, info.layout, info.stages, info.access);
  } else if (image.storage()->buffer()) {
    // The memory has a buffer over it: one fill zeroes every mip and layer.
    const VexaResourceAllocation& storage = *image.storage();
    if (m_cmdList->hasHangTracker())
      m_cmdList->addHangMarker(VexaCmdBuffer::Upload, "FillBuffer");
    vkd.vkCmdFillBuffer(m_cmdList->getCmdBuffer(VexaCmdBuffer::Upload), storage.buffer(), storage.bufferOffset(),
                        storage.size(), 0);
    // The destination is the transfer stage, the same stage the image barrier below names as its
    // source, so that barrier can chain onto the fill.
    accessMemory(VexaCmdBuffer::Upload, VK_PIPELINE_STAGE_2_TRANSFER_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT,
                 VK_PIPELINE_STAGE_2_TRANSFER_BIT, 0);
    accessImage(VexaCmdBuffer::InitBarriers, image, range, VK_IMAGE_LAYOUT_UNDEFINED,
                VK_PIPELINE_STAGE_2_TRANSFER_BIT, 0, info.layout, info.stages, info.access);
  } else {
    initImageFromZeroBuffer(image, range);
  }
  m_cmdList->trackResource(&image, VexaAccess::Write);
  image.setRangeLayout(range, info.layout);
}

// Moves the image to GENERAL, copies zeros into every mip and layer once per aspect pass, then
// hands it to releaseImageUpload. Tracking the image and recording its final layout are left to
// initImage.
void VexaContext::initImageFromZeroBuffer(VexaImage& image, const VkImageSubresourceRange& range) {
  const VexaFormatInfo& format = *image.formatInfo();
  m_pendingLayoutTransitions.push_back(imageBarrierFor(image, range, VK_IMAGE_LAYOUT_UNDEFINED, 0, 0,
                                                       VK_IMAGE_LAYOUT_GENERAL, VK_PIPELINE_STAGE_2_TRANSFER_BIT,
                                                       VK_ACCESS_2_TRANSFER_WRITE_BIT));
  flushImageLayoutTransitions(VexaCmdBuffer::Upload);

  // Colour, depth and stencil formats copy all aspects at once; planar
  // formats copy plane by plane.
  small_vector<VkImageAspectFlags, 3> passes;
  if (format.aspectMask & 0x7) {
    passes.push_back(format.aspectMask);
  } else {
    for (uint32_t plane = 0; plane < 3; plane++) {
      // Plane bits are consecutive, so a format with planes 0 and 1 gets two passes and the shift
      // for plane 2 matches nothing.
      if (format.aspectMask & (VK_IMAGE_ASPECT_PLANE_0_BIT << plane))
        passes.push_back(VK_IMAGE_ASPECT_PLANE_0_BIT << plane);
    }
  }

  const VkCommandBuffer cmd = m_cmdList->getCmdBuffer(VexaCmdBuffer::Upload);
  for (VkImageAspectFlags aspect : passes) {
    VkExtent3D block = format.blockSize;
    VkDeviceSize elementSize = format.elementSize;
    if (!(aspect & 0x7)) {
      const uint32_t plane = aspect == VK_IMAGE_ASPECT_PLANE_0_BIT ? 0 : aspect == VK_IMAGE_ASPECT_PLANE_1_BIT ? 1 : 2;
      block = {format.planes[plane].blockSize.width, format.planes[plane].blockSize.height, 1};
      elementSize = format.planes[plane].elementSize;
    }
    // For a plane, the extent shrinks by the plane's block size: 1920x1080 with 2x2 blocks becomes
    // 960x540. The minimum of 1 keeps small mips from reaching zero. Other aspects keep their size
    // in texels.
    const auto levelExtent = [&](uint32_t mip) {
      VkExtent3D extent = image.mipLevelExtent(mip);
      if (!(aspect & 0x7)) {
        extent.width = std::max(1u, extent.width / block.width);
        extent.height = std::max(1u, extent.height / block.height);
      }
      return extent;
    };
    const VkExtent3D base = levelExtent(range.baseMipLevel);
    const auto blocks = [](uint32_t size, uint32_t step) { return VkDeviceSize((size + step - 1) / step); };
    const bool planePass = !(aspect & 0x7);
    // A plane's extent is already divided, so its elements are counted directly: 960x540 at 2
    // bytes is 1036800. Otherwise partial blocks round up: 10x10 texels in 4x4 blocks of 16 bytes
    // need 3 * 3 * 16 = 144 bytes.
    const VkDeviceSize size = planePass ? VkDeviceSize(base.width) * base.height * base.depth * elementSize
                                        : blocks(base.width, block.width) * blocks(base.height, block.height) *
                                              blocks(base.depth, block.depth) * elementSize;
    // Sized for the largest level of the pass. Every copy below reads from the start of this
    // buffer, so smaller mips use just the front of it.
    const Rc<VexaBuffer> zero = getZeroBuffer(size);

    for (uint32_t level = 0; level < range.levelCount; level++) {
      for (uint32_t layer = 0; layer < range.layerCount; layer++) {
        // Row length and image height stay 0, which Vulkan takes as tightly packed, in line with
        // the size computed above.
        VkBufferImageCopy2 region = {};
        region.sType = VK_STRUCTURE_TYPE_BUFFER_IMAGE_COPY_2;
        region.bufferOffset = zero->bufferOffset();
        region.imageSubresource = {aspect, range.baseMipLevel + level, range.baseArrayLayer + layer, 1};
        region.imageExtent = levelExtent(range.baseMipLevel + level);
        VkCopyBufferToImageInfo2 copy = {};
        copy.sType = VK_STRUCTURE_TYPE_COPY_BUFFER_TO_IMAGE_INFO_2;
        copy.srcBuffer = zero->handle();
        copy.dstImage = image.handle();
        copy.dstImageLayout = VK_IMAGE_LAYOUT_GENERAL;
        copy.regionCount = 1;
        copy.pRegions = &region;
        if (m_cmdList->hasHangTracker())
          m_cmdList->addHangMarker(VexaCmdBuffer::Upload, "CopyBufferToImage");
        m_device->vkd()->vkCmdCopyBufferToImage2(cmd, &copy);
      }
    }
  }
  releaseImageUpload(image, range, VK_IMAGE_LAYOUT_GENERAL, VK_PIPELINE_STAGE_2_TRANSFER_BIT,
                     VK_ACCESS_2_TRANSFER_WRITE_BIT);
}

// Gives the buffer new storage and hands the old one to the command list, which keeps it alive for
// work already recorded. Descriptors and bindings may still refer to the old storage, so whatever
// the buffer's usage allows is marked dirty, whether or not it is bound now.
void VexaContext::invalidateBuffer(VexaBuffer& buffer, Rc<VexaResourceAllocation> storage) {
  m_cmdList->trackObject(buffer.assignStorage(std::move(storage)));
  buffer.resetTracking();

  // The bits removed here select no dirty state below; without the mask they would defeat the
  // equality test for uniform-only buffers.
  const VkBufferUsageFlags usage = buffer.info().usage & ~VkBufferUsageFlags(0x20003);
  const uint32_t stages = buffer.shaderStages() & 0x3f;
  // Bit n of `lanes` picks byte n of the dirty mask. Stages 0x21 with lanes 0b1001 set 0x21000021:
  // buffers and addresses, for stage bits 0 and 5.
  const auto markLanes = [&](uint32_t lanes) {
    for (uint32_t lane = 0; lane < 4; lane++) {
      if (lanes & (1u << lane))
        m_descriptorDirty |= stages << (8 * lane);
    }
  };
  if (usage == VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT) {
    markLanes(0b1001);
    return;
  }
  if (usage & (VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT | VK_BUFFER_USAGE_STORAGE_BUFFER_BIT))
    markLanes(0b1001);
  // A storage buffer matches this test and the one above, so together they mark every lane but the
  // samplers.
  if (usage & (VK_BUFFER_USAGE_UNIFORM_TEXEL_BUFFER_BIT | VK_BUFFER_USAGE_STORAGE_TEXEL_BUFFER_BIT |
               VK_BUFFER_USAGE_STORAGE_BUFFER_BIT))
    markLanes(0b1010);
  if (usage & VK_BUFFER_USAGE_INDEX_BUFFER_BIT)
    m_flags.set(VexaContextFlag::DirtyIndexBuffer);
  if (usage & VK_BUFFER_USAGE_VERTEX_BUFFER_BIT)
    m_flags.set(VexaContextFlag::DirtyVertexBuffers);
  if (usage & VK_BUFFER_USAGE_INDIRECT_BUFFER_BIT)
    m_flags.set(VexaContextFlag::DirtyDrawBuffers);
  if (usage & VK_BUFFER_USAGE_TRANSFORM_FEEDBACK_BUFFER_BIT_EXT)
    m_flags.set(VexaContextFlag::DirtyXfbBuffers);
}

// Hands out slices front to back and never takes one back; when the rest is too small, the whole
// storage is replaced. At offset 100, a request for 300 bytes aligned to 256 gets offset 256 and
// moves the next start to 768.
VexaScratchSlice VexaContext::takeScratchSlice(VkDeviceSize alignment, VkDeviceSize size) {
  assert(size <= ScratchSize && "scratch slices are at most 64 KiB");
  if (!m_scratchBuffer || m_scratchBuffer->info().size < size) {
    VexaBufferCreateInfo info;
    info.size = ScratchSize;
    info.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT |
                 VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
    info.stages = VK_PIPELINE_STAGE_TRANSFER_BIT | VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT;
    info.access = VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT | VK_ACCESS_TRANSFER_READ_BIT |
                  VK_ACCESS_TRANSFER_WRITE_BIT;
    info.debugName = "Scratch buffer";
    m_scratchBuffer = m_device->createBuffer(info, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    m_scratchOffset = 0;
  }
  VkDeviceSize offset = alignUp(m_scratchOffset, alignment);
  // The test uses the aligned offset: 512 bytes at 65280 would end at 65792, past 65536, and so
  // start over in new storage.
  if (offset + size > m_scratchBuffer->info().size) {
    // The GPU may still use the old storage: the list keeps it alive.
    invalidateBuffer(*m_scratchBuffer, m_scratchBuffer->createStorage(0));
    offset = 0;
  }
  // Rounding up may put this past the end of the buffer; the next request then fails the fit test
  // and gets new storage.
  m_scratchOffset = offset + alignUp(size, alignment);
  m_cmdList->trackResource(m_scratchBuffer.ptr(), VexaAccess::Write);

  // Read only after a possible swap, since handle, offset and addresses must be those of the
  // current storage.
  const VexaBufferSliceInfo storage = m_scratchBuffer->sliceInfo();
  VexaScratchSlice slice;
  slice.buffer = storage.buffer;
  slice.offset = storage.offset + offset;
  slice.length = size;
  // A missing mapping or GPU address stays null instead of becoming a bare offset that looks
  // valid.
  slice.mapAddress = storage.mapAddress ? static_cast<uint8_t*>(storage.mapAddress) + offset : nullptr;
  slice.gpuAddress = storage.gpuAddress ? storage.gpuAddress + offset : 0;
  return slice;
}

}  // namespace vexa
