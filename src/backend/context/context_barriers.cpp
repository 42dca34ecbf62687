// Every use of a resource is an acquire (default state to what the
// operation needs) before it and a release (back to the default state)
// after it, merged into the batch of the command buffer it records into.
// Only the graphics buffer is hazard-tracked: its batch is flushed when a
// new access conflicts with one recorded since the last flush.

#include "backend/context/context.h"
#include "backend/context/context_hazard_ranges.h"
#include "backend/submit/image_barrier.h"

namespace vexa {

namespace {

VkMemoryBarrier2 memoryBarrier(VkPipelineStageFlags2 srcStages, VkAccessFlags2 srcAccess,
                               VkPipelineStageFlags2 dstStages, VkAccessFlags2 dstAccess) {
  VkMemoryBarrier2 barrier = {};
  barrier.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER_2;
  barrier.srcStageMask = srcStages;
  barrier.srcAccessMask = srcAccess;
  barrier.dstStageMask = dstStages;
  barrier.dstAccessMask = dstAccess;
  return barrier;
}

}  // namespace

// A kind beyond the batch array falls back to the Graphics batch, so the index stays in range.
VexaBarrierBatch& VexaContext::getBarrierBatch(VexaCmdBuffer kind) {
  return uint32_t(kind) < VexaCmdBufferCount ? m_barrierBatches[uint32_t(kind)]
                                             : m_barrierBatches[uint32_t(VexaCmdBuffer::Graphics)];
}

VkImageMemoryBarrier2 VexaContext::imageBarrierFor(const VexaImage& image, const VkImageSubresourceRange& range,
                                                   VkImageLayout oldLayout, VkPipelineStageFlags2 srcStages,
                                                   VkAccessFlags2 srcAccess, VkImageLayout newLayout,
                                                   VkPipelineStageFlags2 dstStages, VkAccessFlags2 dstAccess) {
  VkImageMemoryBarrier2 barrier =
      imageBarrier(image.handle(), range, srcStages, srcAccess, oldLayout, dstStages, dstAccess, newLayout);
  // Depth and stencil of one image move between layouts together.
  if (range.aspectMask & (VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT))
    barrier.subresourceRange.aspectMask = image.formatInfo()->aspectMask;
  // Views of a 3D image with this flag number depth slices as layers, while the image itself has
  // one layer. A range taken from a view of slice 4 would start at layer 4, so the barrier is
  // widened to start at 0.
  if (image.info().flags & VK_IMAGE_CREATE_2D_ARRAY_COMPATIBLE_BIT) {
    barrier.subresourceRange.baseArrayLayer = 0;
    barrier.subresourceRange.layerCount = VK_REMAINING_ARRAY_LAYERS;
  }
  return barrier;
}

// Adds the barrier without entering anything in the hazard tracker, as no address range is known
// here. Callers that need the dependency before their next command must flush the batch
// themselves.
void VexaContext::accessMemory(VexaCmdBuffer kind, VkPipelineStageFlags2 srcStages, VkAccessFlags2 srcAccess,
                               VkPipelineStageFlags2 dstStages, VkAccessFlags2 dstAccess) {
  getBarrierBatch(kind).addMemoryBarrier(memoryBarrier(srcStages, srcAccess, dstStages, dstAccess));
}

// The barrier is a global one; the buffer and its range serve the hazard tracker alone. What gets
// tracked is srcAccess, the access just made, because that is what later operations can conflict
// with. A zero length leaves both batch and tracker untouched.
void VexaContext::accessBuffer(VexaCmdBuffer kind, VexaBuffer& buffer, VkDeviceSize offset, VkDeviceSize length,
                               VkPipelineStageFlags2 srcStages, VkAccessFlags2 srcAccess,
                               VkPipelineStageFlags2 dstStages, VkAccessFlags2 dstAccess, uint16_t group) {
  if (!length)
    return;
  getBarrierBatch(kind).addMemoryBarrier(memoryBarrier(srcStages, srcAccess, dstStages, dstAccess));
  if (kind == VexaCmdBuffer::Graphics)
    trackAccess(bufferRange(buffer, offset, length, group), srcAccess, false);
}

void VexaContext::accessBuffer(VexaCmdBuffer kind, VexaBuffer& buffer, VkDeviceSize offset, VkDeviceSize length,
                               VkPipelineStageFlags2 srcStages, VkAccessFlags2 srcAccess, uint16_t group) {
  accessBuffer(kind, buffer, offset, length, srcStages, srcAccess, buffer.info().stages, buffer.info().access, group);
}

// The slice must hold a buffer even when its length is zero, because it is dereferenced before the
// length is tested.
void VexaContext::accessBuffer(VexaCmdBuffer kind, const VexaBufferSlice& slice, VkPipelineStageFlags2 srcStages,
                               VkAccessFlags2 srcAccess, uint16_t group) {
  accessBuffer(kind, *slice.buffer, slice.offset, slice.length, srcStages, srcAccess, group);
}

void VexaContext::accessImage(VexaCmdBuffer kind, VexaImage& image, const VkImageSubresourceRange& range,
                              VkImageLayout srcLayout, VkPipelineStageFlags2 srcStages, VkAccessFlags2 srcAccess,
                              VkImageLayout dstLayout, VkPipelineStageFlags2 dstStages, VkAccessFlags2 dstAccess,
                              uint16_t group) {
  getBarrierBatch(kind).addImageBarrier(
      imageBarrierFor(image, range, srcLayout, srcStages, srcAccess, dstLayout, dstStages, dstAccess));
  if (kind != VexaCmdBuffer::Graphics)
    return;
  // A layout change rewrites the image as far as ordering goes, so it is passed on and tracked as
  // a write even if srcAccess only reads.
  const bool transition = srcLayout != dstLayout;
  forEachImageRange(image, range, group, [&](const VexaAddressRange& key) { trackAccess(key, srcAccess, transition); });
}

void VexaContext::accessImage(VexaCmdBuffer kind, VexaImage& image, const VkImageSubresourceRange& range,
                              VkImageLayout srcLayout, VkPipelineStageFlags2 srcStages, VkAccessFlags2 srcAccess,
                              uint16_t group) {
  accessImage(kind, image, range, srcLayout, srcStages, srcAccess, image.info().layout, image.info().stages,
              image.info().access, group);
}

// Covers the subresources the view selects and returns them to the default layout of the whole
// image, not to a layout of the view.
void VexaContext::accessImage(VexaCmdBuffer kind, VexaImageView& view, VkImageLayout srcLayout,
                              VkPipelineStageFlags2 srcStages, VkAccessFlags2 srcAccess, uint16_t group) {
  accessImage(kind, *view.image(), viewRange(view), srcLayout, srcStages, srcAccess, group);
}

void VexaContext::accessImageRegion(VexaCmdBuffer kind, VexaImage& image, const VkImageSubresourceLayers& layers,
                                    VkOffset3D offset, VkExtent3D extent, VkImageLayout srcLayout,
                                    VkPipelineStageFlags2 srcStages, VkAccessFlags2 srcAccess,
                                    VkImageLayout dstLayout, VkPipelineStageFlags2 dstStages,
                                    VkAccessFlags2 dstAccess, uint16_t group) {
  const VkImageSubresourceRange range = {layers.aspectMask, layers.mipLevel, 1, layers.baseArrayLayer,
                                         layers.layerCount};
  // A transition applies to whole subresources, so it needs an image barrier over the mip level
  // even though the region is smaller. With equal layouts a global memory barrier does the job.
  // Tracking uses the region in both cases, so the tracker is given no more than the part that was
  // touched.
  if (srcLayout != dstLayout) {
    getBarrierBatch(kind).addImageBarrier(
        imageBarrierFor(image, range, srcLayout, srcStages, srcAccess, dstLayout, dstStages, dstAccess));
  } else {
    getBarrierBatch(kind).addMemoryBarrier(memoryBarrier(srcStages, srcAccess, dstStages, dstAccess));
  }
  if (kind != VexaCmdBuffer::Graphics)
    return;
  const bool transition = srcLayout != dstLayout;
  forEachImageRegion(image, layers, offset, extent, group,
                     [&](const VexaAddressRange& key) { trackAccess(key, srcAccess, transition); });
}

void VexaContext::accessImageRegion(VexaCmdBuffer kind, VexaImage& image, const VkImageSubresourceLayers& layers,
                                    VkOffset3D offset, VkExtent3D extent, VkImageLayout srcLayout,
                                    VkPipelineStageFlags2 srcStages, VkAccessFlags2 srcAccess, uint16_t group) {
  accessImageRegion(kind, image, layers, offset, extent, srcLayout, srcStages, srcAccess, image.info().layout,
                    image.info().stages, image.info().access, group);
}

// An access that reads and writes is entered under both kinds, because findRange is asked about
// one kind at a time. No access bits and no transition enter nothing.
void VexaContext::trackAccess(const VexaAddressRange& range, VkAccessFlags2 access, bool transition) {
  if ((access & VexaWriteAccessMask) || transition)
    m_hazardTracker.insertRange(range, VexaAccess::Write);
  if (access & VexaReadAccessMask)
    m_hazardTracker.insertRange(range, VexaAccess::Read);
}

bool VexaContext::resourceHasAccess(VexaBuffer& buffer, VkDeviceSize offset, VkDeviceSize length, VexaAccess op,
                                    uint16_t group) const {
  return length && m_hazardTracker.findRange(bufferRange(buffer, offset, length, group), op);
}

bool VexaContext::resourceHasAccess(VexaImage& image, const VkImageSubresourceRange& range, VexaAccess op,
                                    uint16_t group) const {
  // The walk over the ranges has no early exit, so found short-circuits the remaining lookups once
  // one matches.
  bool found = false;
  forEachImageRange(image, range, group,
                    [&](const VexaAddressRange& key) { found = found || m_hazardTracker.findRange(key, op); });
  return found;
}

// Tells whether the record must wait for something tracked since the last flush. A read conflicts
// with earlier writes; a write conflicts with earlier writes and reads. Two reads do not conflict,
// so a buffer read twice in a row needs no flush. Empty buffer ranges and records without a
// resource report no hazard.
bool VexaContext::recordHasHazard(const VexaResourceAccess& record) const {
  const bool writes = record.access & VexaWriteAccessMask;
  const auto conflicts = [&](const VexaAddressRange& key) {
    return m_hazardTracker.findRange(key, VexaAccess::Write) ||
           (writes && m_hazardTracker.findRange(key, VexaAccess::Read));
  };
  if (record.buffer)
    return record.bufferLength && conflicts(bufferRange(*record.buffer, record.bufferOffset, record.bufferLength, 0));
  if (!record.image)
    return false;
  bool found = false;
  const auto check = [&](const VexaAddressRange& key) { found = found || conflicts(key); };
  // The same width test as in releaseGraphicsQueueResources, so a region is looked up by the kind
  // of key it was tracked with.
  if (record.regionExtent.width) {
    const VkImageSubresourceLayers layers = {record.subresources.aspectMask, record.subresources.baseMipLevel,
                                             record.subresources.baseArrayLayer, record.subresources.layerCount};
    forEachImageRegion(*record.image, layers, record.regionOffset, record.regionExtent, 0, check);
  } else {
    forEachImageRange(*record.image, record.subresources, 0, check);
  }
  return found;
}

// Emitting the batch and clearing the tracker belong together: once the barriers are recorded, the
// tracked accesses are ordered before whatever follows. Clearing without the flush would lose
// hazards, and flushing without the clear would report conflicts that are already resolved.
void VexaContext::flushBarriers() {
  getBarrierBatch(VexaCmdBuffer::Graphics).flush(*m_cmdList);
  m_hazardTracker.clear();
  m_flags.clr(VexaContextFlag::ForceBarrierSync);
}

// Ends the render pass in either case. With both stage masks zero that is all it does, and batched
// barriers stay pending.
void VexaContext::emitGraphicsBarrier(VkPipelineStageFlags srcStages, VkAccessFlags srcAccess,
                                      VkPipelineStageFlags dstStages, VkAccessFlags dstAccess) {
  if (srcStages || dstStages) {
    // The barrier joins the batch first, but the flush waits until the pass has ended, so that the
    // batch is recorded outside it.
    accessMemory(VexaCmdBuffer::Graphics, srcStages, srcAccess, dstStages, dstAccess);
    spillRenderPass();
    m_flags.clr(VexaContextFlag::ComputeStateBound);
    flushBarriers();
  } else {
    spillRenderPass();
    m_flags.clr(VexaContextFlag::ComputeStateBound);
  }
}

}  // namespace vexa
