// Moving resources to new storage while keeping their contents: the
// allocator's relocation list (defragmentation, better memory) is drained
// at the end of every list, at most 128 resources or 16 MiB a list. Each
// move is copied on the graphics buffer in order with the list's work, and
// the old storage stays alive until the list completes.

#include <algorithm>
#include <vector>

#include "backend/context/context.h"
#include "backend/submit/image_barrier.h"

namespace vexa {

namespace {

constexpr uint32_t DefragMaxResources = 128;
constexpr uint64_t DefragMaxBytes = 16u << 20;

// The subresource ranges of an image that hold data: the whole image, else
// whole mip levels, else single layers.
small_vector<VkImageSubresourceRange, 4> initializedPieces(const VexaImage& image, VkImageAspectFlags aspects) {
  // Example: 3 mips with 2 layers, where mip 0 is filled, mip 1 holds only layer 1 and mip 2
  // nothing. The result is mip 0 with both layers, then mip 1 with layer 1 alone. An image without
  // any data gives an empty list.
  small_vector<VkImageSubresourceRange, 4> pieces;
  const VexaImageCreateInfo& info = image.info();
  const VkImageSubresourceRange whole = {aspects, 0, info.mipLevels, 0, info.numLayers};
  if (image.isRangeInitialized(whole)) {
    pieces.push_back(whole);
    return pieces;
  }
  for (uint32_t mip = 0; mip < info.mipLevels; mip++) {
    const VkImageSubresourceRange level = {aspects, mip, 1, 0, info.numLayers};
    if (image.isRangeInitialized(level)) {
      pieces.push_back(level);
      continue;
    }
    for (uint32_t layer = 0; layer < info.numLayers; layer++) {
      if (image.isRangeInitialized({aspects, mip, 1, layer, 1}))
        pieces.push_back({aspects, mip, 1, layer, 1});
    }
  }
  return pieces;
}

// One pass with all aspects, or one per plane of a planar format.
small_vector<VkImageAspectFlags, 3> relocationAspectPasses(const VexaFormatInfo& format) {
  // Vulkan copies a multi-planar image one plane per region, so each plane needs an aspect pass of
  // its own. Other formats, depth-stencil included, go in a single pass.
  small_vector<VkImageAspectFlags, 3> passes;
  if (!format.hasFlag(VexaFormatFlag::MultiPlanar)) {
    passes.push_back(format.aspectMask);
    return passes;
  }
  for (uint32_t plane = 0; plane < 3; plane++) {
    if (format.aspectMask & (VK_IMAGE_ASPECT_PLANE_0_BIT << plane))
      passes.push_back(VK_IMAGE_ASPECT_PLANE_0_BIT << plane);
  }
  return passes;
}

// Changes only its own copy of the range: barriers on a volume name all layers from 0, while the
// copy regions keep the piece as it was.
VkImageSubresourceRange barrierRange(const VexaImage& image, VkImageSubresourceRange range) {
  if (image.info().type == VK_IMAGE_TYPE_3D) {
    range.baseArrayLayer = 0;
    range.layerCount = VK_REMAINING_ARRAY_LAYERS;
  }
  return range;
}

}  // namespace

// Pins both the buffer object and its allocation, since relocation is driven from the allocator as
// well. A buffer that can't be relocated needs neither.
void VexaContext::pinBufferStorage(VexaBuffer& buffer) {
  if (!buffer.isRelocatable())
    return;
  buffer.pin();
  Rc<VexaResourceAllocation> storage = buffer.storage();
  storage->allocator()->pinAllocation(storage.ptr());
}

// Tries the cheapest answer first: the image already fits, or only its resting state must widen,
// or it moves to new storage. True means the request is met. False leaves the storage as it was,
// but the render pass may have been spilled by then, so a caller inside a pass has to check its
// state again.
bool VexaContext::ensureImageCompatibility(VexaImage& image, const VexaImageUsageInfo& request) {
  const VexaImageCreateInfo& info = image.info();
  const auto hasViewFormat = [&](VkFormat format) {
    return format == info.format || std::find(info.viewFormats, info.viewFormats + info.viewFormatCount, format) !=
                                        info.viewFormats + info.viewFormatCount;
  };
  // Masking with the complement leaves the bits the image lacks: a request of 0110 against 0010
  // leaves 0100 and fails. The loop stops at the first view format that is missing.
  bool usageOk = (request.usage & ~info.usage) == 0 && (request.flags & ~info.flags) == 0;
  for (uint32_t i = 0; usageOk && i < request.viewFormatCount; i++)
    usageOk = hasViewFormat(request.viewFormats[i]);
  // An undefined layout in the request means the caller has no wish, so it matches whatever layout
  // the image has.
  const bool accessOk = (request.stages & ~info.stages) == 0 && (request.access & ~info.access) == 0 &&
                        (request.layout == VK_IMAGE_LAYOUT_UNDEFINED || request.layout == info.layout);

  if (usageOk && accessOk) {
    // Nothing here touches the GPU state, so the pass can go on. Only a pin or a new colour space
    // is written, by swapping the image's storage with itself.
    const bool update = (request.pin && image.isRelocatable()) ||
                        (request.colorSpace != VexaNoColorSpace && request.colorSpace != info.colorSpace);
    if (update) {
      image.swapStorageAndUsage(image.storage(), request);
      if (request.pin)
        image.storage()->allocator()->pinAllocation(image.storage().ptr());
    }
    return true;
  }

  spillRenderPass();
  m_flags.clr(VexaContextFlag::ComputeStateBound);
  // The record starts from the present resting state of the whole image. The branch below widens
  // it, while the path to new storage uses it unchanged.
  VexaResourceAccess record;
  record.stages = info.stages;
  record.access = info.access;
  record.image = &image;
  record.subresources = wholeImageRange(image);
  record.layout = info.layout;

  // The storage itself will do and only stages, access or layout are missing. The image is
  // acquired in the widened state before the swap passes on the request.
  if (usageOk) {
    if (request.layout != VK_IMAGE_LAYOUT_UNDEFINED)
      record.layout = request.layout;
    // The new resting state is what the next operations start from.
    record.stages |= request.stages;
    record.access |= request.access;
    acquireResource(VexaCmdBuffer::Graphics, record);
    image.swapStorageAndUsage(image.storage(), request);
    if (request.pin)
      image.storage()->allocator()->pinAllocation(image.storage().ptr());
    return true;
  }

  // The copy in moveResourceStorage starts from the old resting state, so the image is brought
  // there without the requested additions.
  acquireResource(VexaCmdBuffer::Graphics, record);
  if (!image.isRelocatable())
    return false;

  bool otherViewFormat = false;
  for (uint32_t i = 0; i < request.viewFormatCount; i++)
    otherViewFormat |= request.viewFormats[i] != info.format;
  // Extended usage lets an image carry a usage that its own format lacks but a view format
  // supports. It is held back as the candidate and used only if the feature test below needs it.
  // The minimum adds just the mutable flag, and only for a view format other than the image's own.
  const VkImageCreateFlags candidate = otherViewFormat
                                           ? VK_IMAGE_CREATE_MUTABLE_FORMAT_BIT | VK_IMAGE_CREATE_EXTENDED_USAGE_BIT
                                           : VK_IMAGE_CREATE_EXTENDED_USAGE_BIT;
  const VkImageCreateFlags minimum = otherViewFormat ? VK_IMAGE_CREATE_MUTABLE_FORMAT_BIT : 0;

  VkFormatFeatureFlags2 required = 0;
  if (request.usage & VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT)
    required |= VK_FORMAT_FEATURE_2_COLOR_ATTACHMENT_BIT;
  if (request.usage & VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT)
    required |= VK_FORMAT_FEATURE_2_DEPTH_STENCIL_ATTACHMENT_BIT;
  if (request.usage & VK_IMAGE_USAGE_SAMPLED_BIT)
    required |= VK_FORMAT_FEATURE_2_SAMPLED_IMAGE_BIT;
  if (request.usage & VK_IMAGE_USAGE_STORAGE_BIT)
    required |= VK_FORMAT_FEATURE_2_STORAGE_IMAGE_BIT;
  if (request.usage & VK_IMAGE_USAGE_TRANSFER_SRC_BIT)
    required |= VK_FORMAT_FEATURE_2_TRANSFER_SRC_BIT;
  if (request.usage & VK_IMAGE_USAGE_TRANSFER_DST_BIT)
    required |= VK_FORMAT_FEATURE_2_TRANSFER_DST_BIT;
  // Vulkan reports format features per tiling, so a linear image must not be judged by the optimal
  // ones.
  const bool linear = info.tiling == VK_IMAGE_TILING_LINEAR;
  const auto featuresOf = [&](VkFormat format) {
    const VexaFormatFeatures features = m_device->adapter()->getFormatFeatures(format);
    return linear ? features.linear : features.optimal;
  };
  VkFormatFeatureFlags2 features = featuresOf(info.format);
  VkImageCreateFlags extraFlags = minimum;
  // Example: an image whose sRGB format has no storage support is asked for storage use together
  // with a UNORM view format that has it. The union of the features then covers the request and
  // the candidate flags are used. If even the union falls short, no new storage is created.
  if ((features & required) != required) {
    // A view format may provide what the image format lacks.
    for (uint32_t i = 0; i < info.viewFormatCount; i++)
      features |= featuresOf(info.viewFormats[i]);
    for (uint32_t i = 0; i < request.viewFormatCount; i++)
      features |= featuresOf(request.viewFormats[i]);
    if ((features & required) != required)
      return false;
    extraFlags = candidate;
  }

  VexaImageUsageInfo adjusted = request;
  adjusted.flags |= extraFlags;
  // Allocation can fail, and this is still early enough to return with the image untouched.
  Rc<VexaResourceAllocation> storage = image.createStorageForUsage(adjusted, 0);
  if (!storage)
    return false;
  const VexaImageRelocation relocation = {&image, std::move(storage), adjusted};
  moveResourceStorage(0, nullptr, 1, &relocation);
  return true;
}

// Puts an image on new storage. Everything recorded or deferred against the old storage is settled
// first, then the swap happens, then the layout tracking is set to the state the new storage is
// in, given by layout.
void VexaContext::replaceImageStorage(VexaImage& image, Rc<VexaResourceAllocation> storage,
                                      const VexaImageUsageInfo& request, VkImageLayout layout) {
  const VexaImageCreateInfo& info = image.info();
  const VkImageSubresourceRange whole = wholeImageRange(image);
  if (info.usage & (VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_STORAGE_BIT)) {
    // Descriptors written for the old storage are stale. The six stage bits are set in two groups,
    // from bit 8 and from bit 24: a stage mask of 0x10 marks 0x1000 and 0x10000000.
    const uint32_t stages = image.shaderStages() & 0x3f;
    m_descriptorDirty |= (stages << 8) | (stages << 24);
  }
  if ((info.usage & (VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT)) &&
      isBoundAsAttachment(image, whole)) {
    // The bound targets refer to the old storage, so they are marked for renewal and the pass is
    // spilled. Clears still deferred for the image are recorded before the swap.
    m_flags.set(VexaContextFlag::DirtyRenderTargets);
    spillRenderPass();
    m_flags.clr(VexaContextFlag::ComputeStateBound);
    flushClearsForImage(image, whole);
  }
  // A write tracked on the old storage gets its barrier now, while the tracking still describes
  // that storage.
  if (resourceHasAccess(image, whole, VexaAccess::Write)) {
    spillRenderPass();
    m_flags.clr(VexaContextFlag::ComputeStateBound);
    flushBarriers();
  }
  // The old storage returns to its resting layout here, because after the swap the layout tracking
  // describes the new one.
  if (image.getRangeLayout(whole) != info.layout) {
    spillRenderPass();
    m_flags.clr(VexaContextFlag::ComputeStateBound);
    transitionImageLayout(VexaCmdBuffer::Graphics, image, whole, info.stages, info.access, info.layout, info.stages,
                          info.access);
    flushImageLayoutTransitions(VexaCmdBuffer::Graphics);
  }
  // The swap returns the old storage and the list keeps it. That matters to moveResourceStorage,
  // which records a copy from the old handle after this call.
  m_cmdList->trackObject(image.swapStorageAndUsage(std::move(storage), request));
  if (request.pin)
    image.storage()->allocator()->pinAllocation(image.storage().ptr());
  image.setRangeLayout(whole, layout);
  // There are three cases. The resting layout needs nothing more. Another defined layout is noted
  // so that it can be restored later. Undefined and preinitialised storage is transitioned to
  // rest, and only the undefined one may be discarded, as preinitialised memory can hold data.
  if (layout != info.layout) {
    if (layout != VK_IMAGE_LAYOUT_UNDEFINED && layout != VK_IMAGE_LAYOUT_PREINITIALIZED) {
      addNonDefaultLayoutImage(image);
    } else {
      transitionImageLayout(VexaCmdBuffer::Init, image, whole, info.stages, info.access, info.layout, info.stages,
                            info.access, layout == VK_IMAGE_LAYOUT_UNDEFINED);
      flushImageLayoutTransitions(VexaCmdBuffer::InitBarriers);
      m_cmdList->trackResource(&image, VexaAccess::Read);
    }
  }
  image.resetTracking();
}

void VexaContext::replaceImageStorage(VexaImage& image, Rc<VexaResourceAllocation> storage, VkImageLayout layout) {
  // An empty usage request swaps the storage without asking for any new usage.
  replaceImageStorage(image, std::move(storage), VexaImageUsageInfo(), layout);
}

// Works in four steps: acquire all sources in their resting state, record one barrier that opens
// sources and destinations for transfer, record the copies while swapping each resource to its new
// storage, and close with one barrier back to the resting states. The new storage must already be
// allocated.
void VexaContext::moveResourceStorage(uint32_t bufferCount, const VexaBufferRelocation* buffers,
                                      uint32_t imageCount, const VexaImageRelocation* images) {
  if (!bufferCount && !imageCount)
    return;
  // Copies can't be recorded inside a render pass, so it is ended first.
  spillRenderPass();
  m_flags.clr(VexaContextFlag::ComputeStateBound);

  // Everything the moves read must be at rest in its default state first.
  std::vector<VexaResourceAccess> accesses;
  // Buffers have no layouts, so one global memory barrier serves them all, and their stages and
  // access are gathered here for it.
  VkPipelineStageFlags2 bufferStages = 0;
  VkAccessFlags2 bufferAccess = 0;
  for (uint32_t i = 0; i < bufferCount; i++) {
    VexaBuffer& buffer = *buffers[i].buffer;
    m_cmdList->trackResource(&buffer, VexaAccess::Relocate);
    VexaResourceAccess& record = accesses.emplace_back();
    record.stages = buffer.info().stages;
    record.access = buffer.info().access;
    record.buffer = &buffer;
    record.bufferLength = buffer.info().size;
    bufferStages |= buffer.info().stages;
    bufferAccess |= buffer.info().access;
  }
  // The pieces are taken before any swap and kept for the later loops, because replaceImageStorage
  // rewrites the layout tracking of the image.
  std::vector<small_vector<VkImageSubresourceRange, 4>> pieces(imageCount);
  for (uint32_t i = 0; i < imageCount; i++) {
    VexaImage& image = *images[i].image;
    m_cmdList->trackResource(&image, VexaAccess::Relocate);
    pieces[i] = initializedPieces(image, image.formatInfo()->aspectMask);
    for (const VkImageSubresourceRange& piece : pieces[i]) {
      VexaResourceAccess& record = accesses.emplace_back();
      record.stages = image.info().stages;
      record.access = image.info().access;
      record.image = &image;
      record.subresources = piece;
      record.layout = image.info().layout;
    }
  }
  acquireResources(VexaCmdBuffer::Graphics, uint32_t(accesses.size()), accesses.data(), true);

  std::vector<VkImageMemoryBarrier2> leading;
  std::vector<VkImageMemoryBarrier2> closing;
  for (uint32_t i = 0; i < imageCount; i++) {
    const VexaImage& image = *images[i].image;
    const VexaImageCreateInfo& info = image.info();
    const VkImageLayout dstLayout = image.pickLayout(VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    const VkImageLayout srcLayout = image.pickLayout(VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    for (const VkImageSubresourceRange& piece : pieces[i]) {
      const VkImageSubresourceRange range = barrierRange(image, piece);
      // The new storage holds nothing worth keeping, so it starts from an undefined layout with no
      // source access. The old image keeps its contents and moves from its resting layout to the
      // one for reading.
      leading.push_back(imageBarrier(images[i].storage->image(), range, info.stages, 0, VK_IMAGE_LAYOUT_UNDEFINED,
                                     VK_PIPELINE_STAGE_2_TRANSFER_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT, dstLayout));
      leading.push_back(imageBarrier(image.handle(), range, info.stages, info.access, info.layout,
                                     VK_PIPELINE_STAGE_2_TRANSFER_BIT, VK_ACCESS_2_TRANSFER_READ_BIT, srcLayout));
    }
  }
  // Without buffers the source stages stay 0, and recordRelocationBarrier leaves this barrier out.
  VkMemoryBarrier2 memory = {};
  memory.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER_2;
  memory.srcStageMask = bufferStages;
  memory.srcAccessMask = bufferAccess;
  memory.dstStageMask = VK_PIPELINE_STAGE_2_TRANSFER_BIT;
  memory.dstAccessMask = VK_ACCESS_2_TRANSFER_READ_BIT | VK_ACCESS_2_TRANSFER_WRITE_BIT;
  recordRelocationBarrier(memory, leading);

  const VexaDeviceFunctions& vkd = *m_device->vkd();
  const VkCommandBuffer cmd = m_cmdList->getCmdBuffer(VexaCmdBuffer::Graphics);
  // Started afresh for the closing barrier. Each buffer adds its stages and access below, and with
  // no buffers the masks remain 0 and the barrier is dropped again.
  memory = {};
  memory.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER_2;
  for (uint32_t i = 0; i < bufferCount; i++) {
    VexaBuffer& buffer = *buffers[i].buffer;
    // The reference keeps the old allocation at hand, since invalidateBuffer gives the buffer its
    // new one before the copy is recorded. Source and destination offsets differ because each
    // allocation has its own place in its VkBuffer.
    const Rc<VexaResourceAllocation> old = buffer.storage();
    VkBufferCopy2 region = {};
    region.sType = VK_STRUCTURE_TYPE_BUFFER_COPY_2;
    region.srcOffset = old->bufferOffset();
    region.dstOffset = buffers[i].storage->bufferOffset();
    region.size = buffer.info().size;
    VkCopyBufferInfo2 copy = {};
    copy.sType = VK_STRUCTURE_TYPE_COPY_BUFFER_INFO_2;
    copy.srcBuffer = old->buffer();
    copy.dstBuffer = buffers[i].storage->buffer();
    copy.regionCount = 1;
    copy.pRegions = &region;
    invalidateBuffer(buffer, buffers[i].storage);
    if (m_cmdList->hasHangTracker())
      m_cmdList->addHangMarker(VexaCmdBuffer::Graphics, "CopyBuffer");
    vkd.vkCmdCopyBuffer2(cmd, &copy);
    m_cmdList->trackResource(&buffer, VexaAccess::Relocate);
    memory.srcStageMask = VK_PIPELINE_STAGE_2_TRANSFER_BIT;
    memory.srcAccessMask = VK_ACCESS_2_TRANSFER_WRITE_BIT;
    memory.dstStageMask |= buffer.info().stages;
    memory.dstAccessMask |= buffer.info().access;
  }

  for (uint32_t i = 0; i < imageCount; i++) {
    VexaImage& image = *images[i].image;
    const VexaImageCreateInfo& info = image.info();
    // VK_IMAGE_LAYOUT_UNDEFINED is 0, so a request without a layout falls back to the image's
    // present resting layout.
    const VkImageLayout target = images[i].usage.layout ? images[i].usage.layout : info.layout;
    const VkImageLayout dstLayout = image.pickLayout(VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    const VkImageLayout srcLayout = image.pickLayout(VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    // Read before replaceImageStorage, after which the image's own handle no longer names the
    // source of the copy.
    const VkImage oldHandle = image.handle();
    const VkImage newHandle = images[i].storage->image();

    small_vector<VkImageCopy2, 8> regions;
    for (VkImageAspectFlags aspect : relocationAspectPasses(*image.formatInfo())) {
      // Asked again per aspect pass, and still ahead of the swap, so that the answer describes the
      // old storage.
      for (const VkImageSubresourceRange& piece : initializedPieces(image, aspect)) {
        VkExtent3D extent = image.mipLevelExtent(piece.baseMipLevel);
        // Colour, depth and stencil are the bits 1, 2 and 4, so an aspect with none of them is a
        // plane. Its extent is divided by the plane's block size: a 1920x1080 image with 2x2
        // blocks in plane 1 copies 960x540 there. The lower bound of 1 keeps tiny images from a
        // zero extent.
        if (!(aspect & 0x7)) {
          const uint32_t plane = aspect == VK_IMAGE_ASPECT_PLANE_0_BIT ? 0 : aspect == VK_IMAGE_ASPECT_PLANE_1_BIT ? 1 : 2;
          extent.width = std::max(1u, extent.width / image.formatInfo()->planes[plane].blockSize.width);
          extent.height = std::max(1u, extent.height / image.formatInfo()->planes[plane].blockSize.height);
        }
        VkImageCopy2& region = regions.emplace_back();
        region = {};
        region.sType = VK_STRUCTURE_TYPE_IMAGE_COPY_2;
        region.srcSubresource = {aspect, piece.baseMipLevel, piece.baseArrayLayer, piece.layerCount};
        region.dstSubresource = region.srcSubresource;
        region.extent = extent;
        // Collected here, where the piece is known, but recorded only after all copies. It takes
        // the new storage from the transfer layout to the layout it rests in.
        closing.push_back(imageBarrier(newHandle, barrierRange(image, piece), VK_PIPELINE_STAGE_2_TRANSFER_BIT,
                                       VK_ACCESS_2_TRANSFER_WRITE_BIT, dstLayout, info.stages, info.access, target));
      }
    }
    // Keep uninitialised subresources of the new storage marked so: their
    // first use must start from UNDEFINED.
    replaceImageStorage(image, images[i].storage, images[i].usage, target);
    // A single piece with all levels and layers means the layout set by the swap holds for the
    // whole image. Otherwise the whole range is reset first and the pieces are set after it; the
    // reverse order would wipe them. With 3 mips and data in mip 0 alone, mips 1 and 2 end up
    // undefined.
    if (pieces[i].size() != 1 || pieces[i][0].levelCount != info.mipLevels ||
        pieces[i][0].layerCount != info.numLayers) {
      image.setRangeLayout(wholeImageRange(image), VK_IMAGE_LAYOUT_UNDEFINED);
      for (const VkImageSubresourceRange& piece : pieces[i])
        image.setRangeLayout(piece, target);
    }
    // An image with no data has no regions, and Vulkan requires at least one per copy. The storage
    // has been swapped all the same.
    if (!regions.empty()) {
      VkCopyImageInfo2 copy = {};
      copy.sType = VK_STRUCTURE_TYPE_COPY_IMAGE_INFO_2;
      copy.srcImage = oldHandle;
      copy.srcImageLayout = srcLayout;
      copy.dstImage = newHandle;
      copy.dstImageLayout = dstLayout;
      copy.regionCount = uint32_t(regions.size());
      copy.pRegions = regions.data();
      if (m_cmdList->hasHangTracker())
        m_cmdList->addHangMarker(VexaCmdBuffer::Graphics, "CopyImage");
      vkd.vkCmdCopyImage2(cmd, &copy);
    }
    m_cmdList->trackResource(&image, VexaAccess::Relocate);
  }
  recordRelocationBarrier(memory, closing);
}

// Records nothing if both parts are empty. The memory barrier counts only when source and
// destination stages are both set, so callers may pass one they never filled in.
void VexaContext::recordRelocationBarrier(const VkMemoryBarrier2& memory,
                                          const std::vector<VkImageMemoryBarrier2>& images) {
  const bool withMemory = memory.srcStageMask && memory.dstStageMask;
  if (!withMemory && images.empty())
    return;
  VkDependencyInfo info = {};
  info.sType = VK_STRUCTURE_TYPE_DEPENDENCY_INFO;
  info.memoryBarrierCount = withMemory ? 1 : 0;
  info.pMemoryBarriers = &memory;
  info.imageMemoryBarrierCount = uint32_t(images.size());
  info.pImageMemoryBarriers = images.data();
  m_cmdList->cmdPipelineBarrierTraced(VexaCmdBuffer::Graphics, info);
}

// Must run while the list is still recording and before its batches are finalised, which is why
// endRecording calls it first.
void VexaContext::runMemoryDefrag() {
  VexaMemoryAllocator& allocator = m_objects->memoryAllocator;
  std::vector<VexaMemoryAllocator::RelocationList::Entry> entries =
      allocator.relocationList().takeEntries(DefragMaxResources, DefragMaxBytes);
  if (entries.empty())
    return;
  std::vector<VexaBufferRelocation> buffers;
  std::vector<VexaImageRelocation> images;
  for (auto& entry : entries) {
    // A resource that gets no new storage is passed over and stays where it is. The entries taken
    // from the list stay in scope until the function returns, so their references outlast the
    // moves.
    Rc<VexaResourceAllocation> storage = entry.resource->allocateRelocationStorage(entry.mode);
    if (!storage)
      continue;
    if (auto* image = dynamic_cast<VexaImage*>(entry.resource.ptr()))
      images.push_back({image, std::move(storage), VexaImageUsageInfo()});
    else if (auto* buffer = dynamic_cast<VexaBuffer*>(entry.resource.ptr()))
      buffers.push_back({buffer, std::move(storage)});
  }
  if (buffers.empty() && images.empty())
    return;
  if (hasDebugLabels())
    beginLabel(VexaCmdBuffer::Graphics, "Memory defrag", 192.0f, 162.0f, 240.0f);
  // All moves go into one call, so they share a single opening and a single closing barrier.
  moveResourceStorage(uint32_t(buffers.size()), buffers.data(), uint32_t(images.size()), images.data());
  m_cmdList->setSyncTransferQueue();
  if (hasDebugLabels())
    endRegionLabel();
}

}  // namespace vexa
