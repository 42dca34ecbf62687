// The acquire and release halves of the resource accesses of context
// operations, and the transfer-queue releases, which need a queue-family
// hand-over when the transfer queue is a queue of its own.

#include "backend/context/context.h"
#include "backend/context/context_hazard_ranges.h"

namespace vexa {

namespace {

// Init and Upload acquires go into a companion barrier buffer; other kinds keep their acquires in
// the buffer that holds the commands.
VexaCmdBuffer barrierKindOf(VexaCmdBuffer kind) {
  if (kind == VexaCmdBuffer::Init)
    return VexaCmdBuffer::InitBarriers;
  if (kind == VexaCmdBuffer::Upload)
    return VexaCmdBuffer::UploadBarriers;
  return kind;
}

bool writes(VkAccessFlags2 access) {
  return (access & VexaWriteAccessMask) != 0;
}

}  // namespace

bool VexaContext::separateTransferQueue() const {
  return m_device->queues().transfer.queueHandle != m_device->queues().graphics.queueHandle;
}

// Makes each record's access visible to the resource's default stages and access. Going through
// accessBuffer and accessImage also enters Graphics accesses in the hazard tracker, which is how a
// later acquireResources notices a conflict.
void VexaContext::releaseGraphicsQueueResources(VexaCmdBuffer kind, uint32_t count,
                                                const VexaResourceAccess* records) {
  for (uint32_t i = 0; i < count; i++) {
    const VexaResourceAccess& r = records[i];
    if (r.buffer) {
      const VexaCmdBuffer target =
          kind == VexaCmdBuffer::Init || kind == VexaCmdBuffer::InitBarriers || kind == VexaCmdBuffer::Upload
              ? kind
              : VexaCmdBuffer::Graphics;
      accessBuffer(target, *r.buffer, r.bufferOffset, r.bufferLength, r.stages, r.access, 0);
    } else if (r.image) {
      // A non-zero region width marks an access to part of one mip level. Both branches pass
      // r.layout as old and new layout, so the release adds a dependency but no transition.
      if (r.regionExtent.width) {
        const VkImageSubresourceLayers layers = {r.subresources.aspectMask, r.subresources.baseMipLevel,
                                                 r.subresources.baseArrayLayer, r.subresources.layerCount};
        accessImageRegion(kind, *r.image, layers, r.regionOffset, r.regionExtent, r.layout, r.stages, r.access,
                          r.layout, r.image->info().stages, r.image->info().access, 0);
      } else {
        accessImage(kind, *r.image, r.subresources, r.layout, r.stages, r.access, r.layout, r.image->info().stages,
                    r.image->info().access, 0);
      }
    }
  }
}

void VexaContext::releaseResources(VexaCmdBuffer kind, uint32_t count, const VexaResourceAccess* records) {
  if (!isTransferKind(kind)) {
    releaseGraphicsQueueResources(kind, count, records);
    return;
  }
  for (uint32_t i = 0; i < count; i++) {
    const VexaResourceAccess& r = records[i];
    if (r.buffer)
      releaseBufferUpload(*r.buffer, r.stages, r.access);
    else if (r.image)
      releaseImageUpload(*r.image, r.subresources, r.layout, r.stages, r.access);
  }
}

void VexaContext::releaseResource(VexaCmdBuffer kind, const VexaResourceAccess& record) {
  releaseResources(kind, 1, &record);
}

void VexaContext::releaseBufferUpload(VexaBuffer& buffer, VkPipelineStageFlags2 srcStages,
                                      VkAccessFlags2 srcAccess) {
  if (!separateTransferQueue()) {
    accessMemory(VexaCmdBuffer::Upload, srcStages, srcAccess, buffer.info().stages, buffer.info().access);
    return;
  }
  // The dependency is split in two. The first half makes the writes available on the transfer side
  // and names no destination access; the second, in InitBarriers, names no source access and makes
  // the data visible to the default uses.
  accessMemory(VexaCmdBuffer::Upload, srcStages, srcAccess, srcStages, 0);
  accessMemory(VexaCmdBuffer::InitBarriers, srcStages, 0, buffer.info().stages, buffer.info().access);
}

void VexaContext::releaseImageUpload(VexaImage& image, const VkImageSubresourceRange& range, VkImageLayout srcLayout,
                                     VkPipelineStageFlags2 srcStages, VkAccessFlags2 srcAccess) {
  const VexaImageCreateInfo& info = image.info();
  if (!separateTransferQueue()) {
    getBarrierBatch(VexaCmdBuffer::Upload)
        .addImageBarrier(imageBarrierFor(image, range, srcLayout, srcStages, srcAccess, info.layout, info.stages,
                                         info.access));
    return;
  }
  // Release half of the ownership transfer. Its destination masks are zero because the uses to be
  // guarded run on the other queue.
  VkImageMemoryBarrier2 release = imageBarrierFor(image, range, srcLayout, srcStages, srcAccess, info.layout, 0, 0);
  release.srcQueueFamilyIndex = m_device->queues().transfer.queueFamily;
  release.dstQueueFamilyIndex = m_device->queues().graphics.queueFamily;
  getBarrierBatch(VexaCmdBuffer::Upload).addImageBarrier(release);
  // Copying the release keeps range, layouts and family indices identical, as Vulkan requires of
  // the two halves of an ownership transfer. The masks alone change: nothing on the source side,
  // the image's default uses on the destination side.
  VkImageMemoryBarrier2 acquire = release;
  acquire.srcStageMask = 0;
  acquire.srcAccessMask = 0;
  acquire.dstStageMask = info.stages;
  acquire.dstAccessMask = info.access;
  getBarrierBatch(VexaCmdBuffer::InitBarriers).addImageBarrier(acquire);
}

// Has to run before the operation's command is recorded, and releaseResources follows with the
// same records. Differences from the default states are merged into one memory barrier, which is
// emitted ahead of the layout transitions.
void VexaContext::acquireResources(VexaCmdBuffer kind, uint32_t count, const VexaResourceAccess* records,
                                   bool flushClears) {
  kind = barrierKindOf(kind);
  const bool graphics = kind == VexaCmdBuffer::Graphics;
  // Sampled before the loop, because the loop may queue transitions of its own and the question is
  // whether older ones are waiting.
  const bool transitionsPending = !m_pendingLayoutTransitions.empty();
  bool hazard = false;
  bool allImagesNew = true;

  if (graphics && flushClears) {
    for (uint32_t i = 0; i < count; i++) {
      if (records[i].image)
        hazard |= flushClearsForImage(*records[i].image, records[i].subresources);
    }
  }

  VkPipelineStageFlags2 srcStages = 0;
  VkAccessFlags2 srcAccess = 0;
  VkPipelineStageFlags2 dstStages = 0;
  VkAccessFlags2 dstAccess = 0;
  const auto accumulate = [&](VkPipelineStageFlags2 defaultStages, VkAccessFlags2 defaultAccess,
                              const VexaResourceAccess& r) {
    // A release already covers the default stages and access, so a record within them adds
    // nothing. With default stages 0x8 and a record using 0x800, 0x800 & ~0x8 is non-zero: 0x8
    // joins the source stages and 0x800 the destination stages.
    if ((r.stages & ~defaultStages) || (r.access & ~defaultAccess)) {
      srcStages |= defaultStages;
      srcAccess |= defaultAccess;
      dstStages |= r.stages;
      dstAccess |= r.access;
    }
  };

  for (uint32_t i = 0; i < count; i++) {
    const VexaResourceAccess& r = records[i];
    // One conflict is enough, since flushBarriers emits the whole batch; later records skip the
    // lookup.
    if (graphics && !hazard)
      hazard = recordHasHazard(r);
    const VexaAccess use = writes(r.access) ? VexaAccess::Write : VexaAccess::Read;
    if (r.buffer) {
      accumulate(r.buffer->info().stages, r.buffer->info().access, r);
      m_cmdList->trackResource(r.buffer, use);
    } else if (r.image) {
      const VexaImageCreateInfo& info = r.image->info();
      // With m_cmdListSequence at 5, a track key of 10 counts as used in this command list and 9
      // does not. The key is read before this record is tracked.
      const bool usedBefore = r.image->trackKey() >= 2 * m_cmdListSequence;
      if (transitionImageLayout(kind, *r.image, r.subresources, info.stages, info.access, r.layout, r.stages,
                                r.access, r.discard))
        allImagesNew &= !usedBefore;
      accumulate(info.stages, info.access, r);
      m_cmdList->trackResource(r.image, use);
    }
  }

  const bool barrier = srcStages || dstStages;
  if (barrier) {
    accessMemory(kind == VexaCmdBuffer::InitBarriers || isTransferKind(kind) ? kind : VexaCmdBuffer::Graphics,
                 srcStages, srcAccess, dstStages, dstAccess);
  }
  // The barrier must reach the command buffer before the operation does, so it cannot wait in the
  // batch. With neither barrier nor hazard, the batch is left to grow.
  if (graphics && (barrier || hazard))
    flushBarriers();

  // Transitions can move ahead into InitBarriers when the images they concern have no earlier use
  // in this list. Older pending transitions rule that out, because the flush takes one kind for
  // the whole pending set.
  const VexaCmdBuffer transitionKind =
      graphics && !transitionsPending && allImagesNew ? VexaCmdBuffer::InitBarriers : kind;
  flushImageLayoutTransitions(transitionKind);
}

void VexaContext::acquireResource(VexaCmdBuffer kind, const VexaResourceAccess& record) {
  acquireResources(kind, 1, &record, false);
}

// Both halves run before the caller records its command. That works because the release is merely
// batched, so the command still lands ahead of the release barrier.
void VexaContext::syncResources(VexaCmdBuffer kind, uint32_t count, const VexaResourceAccess* records,
                                bool flushClears) {
  acquireResources(kind, count, records, flushClears);
  releaseResources(kind, count, records);
}

void VexaContext::syncGraphicsResources(uint32_t count, const VexaResourceAccess* records, bool flushClears) {
  acquireResources(VexaCmdBuffer::Graphics, count, records, flushClears);
  releaseGraphicsQueueResources(VexaCmdBuffer::Graphics, count, records);
}

// The list is emptied after the release so that no attachment access is released twice.
void VexaContext::flushPendingAccesses() {
  releaseGraphicsQueueResources(VexaCmdBuffer::Graphics, uint32_t(m_attachmentAccesses.size()),
                                m_attachmentAccesses.data());
  m_attachmentAccesses.clear();
}

VexaCmdBuffer VexaContext::selectCmdBuffer(VexaCmdBuffer preferred, const VexaResourceAccess& record) {
  return selectCmdBufferForAccesses(preferred, 1, &record);
}

// Uses the widest stage and access masks. A null resource, or one that is neither buffer nor
// image, gives a record that names no resource, which acquire and release skip.
VexaResourceAccess VexaContext::wholeResourceAccess(VexaPagedResource* resource, VkImageLayout layout) {
  VexaResourceAccess record;
  record.stages = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
  record.access = VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT;
  record.layout = layout;
  if (auto* buffer = dynamic_cast<VexaBuffer*>(resource)) {
    record.buffer = buffer;
    record.bufferLength = buffer->info().size;
  } else if (auto* image = dynamic_cast<VexaImage*>(resource)) {
    record.image = image;
    record.subresources = wholeImageRange(*image);
  }
  return record;
}

VkImageSubresourceRange VexaContext::wholeImageRange(const VexaImage& image) {
  return {image.formatInfo()->aspectMask, 0, image.info().mipLevels, 0, image.info().numLayers};
}

void VexaContext::acquireExternalResource(VexaPagedResource* resource, VkImageLayout layout) {
  spillRenderPass();
  m_flags.clr(VexaContextFlag::ComputeStateBound);
  acquireResource(VexaCmdBuffer::Graphics, wholeResourceAccess(resource, layout));
}

void VexaContext::releaseExternalResource(VexaPagedResource* resource, VkImageLayout layout) {
  const VexaResourceAccess record = wholeResourceAccess(resource, layout);
  // The outside user left the image in this layout, so the tracked state is updated before a
  // transition is computed from it.
  if (record.image)
    record.image->setRangeLayout(record.subresources, layout);
  // InitBarriers is asked for first because it lets a running render pass continue; the pass is
  // ended when the choice falls on Graphics.
  const VexaCmdBuffer kind = selectCmdBuffer(VexaCmdBuffer::InitBarriers, record);
  if (kind == VexaCmdBuffer::Graphics) {
    spillRenderPass();
    m_flags.clr(VexaContextFlag::ComputeStateBound);
  }
  if (record.image && layout != record.image->info().layout) {
    transitionImageLayout(kind, *record.image, record.subresources, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT,
                          VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT, record.image->info().layout,
                          record.image->info().stages, record.image->info().access);
    flushImageLayoutTransitions(kind);
  } else {
    releaseResource(kind, record);
  }
  if (resource)
    m_cmdList->trackResource(resource, VexaAccess::Read);
}

}  // namespace vexa
