// Render passes: dynamic rendering begins before the first draw (in the
// secondary mode, only once the pass ends) and ends when any other
// operation needs the buffer. Attachments move into their layouts through
// the barrier code and deferred clears of them become load operations.

#include "backend/context/context.h"
#include "backend/context/context_attachments.h"
#include "backend/context/context_hazard_ranges.h"
#include "backend/context/context_secondary_state.h"

namespace vexa {

namespace {

// These queries are begun right after beginRendering and ended just before endRendering, as Vulkan
// requires a query begun inside a render pass instance to end inside the same one.
constexpr VkQueryType PassQueryTypes[] = {VK_QUERY_TYPE_OCCLUSION, VK_QUERY_TYPE_PIPELINE_STATISTICS};

// Vulkan lets an attachment loop back only through a view made for it:
// one that may also be sampled or read as an input attachment.
bool isFeedbackLoopView(const VexaImageView& view) {
  // The usage comes from the view's key, not from the image, because a view can be made with less
  // usage than its image has. A view with the feedback loop bit but neither sampled nor input
  // attachment usage yields false.
  const VkImageUsageFlags usage = view.key().usage;
  return (usage & VK_IMAGE_USAGE_ATTACHMENT_FEEDBACK_LOOP_BIT_EXT) &&
         (usage & (VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_INPUT_ATTACHMENT_BIT));
}

// Puts `next` at the front of the attachment's chain.
template <typename Info>
void chainAttachment(VkRenderingAttachmentInfo& attachment, Info& next) {
  // The old head has to be saved into `next` before it is replaced, or the rest of the chain is
  // lost. Whatever `next` pointed to before is overwritten, and it must stay in memory as long as
  // the attachment info is used. Chaining feedback loop info and then flags gives attachment,
  // flags, feedback loop.
  next.pNext = attachment.pNext;
  attachment.pNext = &next;
}

}  // namespace

// Does nothing while a pass is active. Otherwise it settles deferred clears and stray layouts
// first, since both may need commands outside a pass, then marks graphics state dirty, begins
// rendering and starts the pass queries. The work before beginRendering has to stay there: clears
// feed the load operations that beginRendering reads from m_renderPassOps.
void VexaContext::startRenderPass() {
  if (m_flags.test(VexaContextFlag::RenderPassActive))
    return;
  if (hasDebugLabels())
    popDebugRegion(VexaDebugRegionKind::RelaxedSync);
  if (!m_deferredClears.empty()) {
    flushClears(true);
    flushBarriers();
  }
  // Passing true leaves subresources bound as attachments alone, as the pass about to begin takes
  // them into their attachment layouts anyway.
  if (!m_nonDefaultLayoutImages.empty())
    restoreDefaultLayouts(true);

  m_descriptorDirty = (m_descriptorDirty | VexaDescriptorDirtyGraphics) & ~VexaDescriptorDirtyCompute;
  m_flags.clr(contextFlag(VexaContextFlag::BasePipelineBound) | contextFlag(VexaContextFlag::RenderPassSuspended));
  // The range call covers the flags by their position in the enum, so moving a flag into or out of
  // that span changes what is applied again at the next draw. In the secondary mode this is
  // essential: a Vulkan secondary command buffer inherits neither pipelines nor dynamic state.
  m_flags.set(contextFlag(VexaContextFlag::RenderPassActive) |
              contextFlagRange(VexaContextFlag::DirtyGraphicsPipeline, VexaContextFlag::DirtyViewports) |
              contextFlag(VexaContextFlag::DirtyDescriptorSets));
  if (hasDebugLabels())
    beginRenderPassDebugRegion();
  beginRendering();
  // beginRendering has taken its copy of the operations by now. Without the reset, the next pass
  // would repeat this pass's clears.
  m_renderPassOps = VexaRenderPassOps();
  for (VkQueryType type : PassQueryTypes)
    m_queries->beginQueries(*m_cmdList, type);
}

// Builds one access record per bound attachment and hands them all to acquireResources, which
// brings the images into the layouts that beginRendering names. On the way it weakens load
// operations in `ops` for contents that were never written, so it has to run before the attachment
// infos are filled.
void VexaContext::prepareAttachmentLayouts(VexaRenderPassOps& ops) {
  m_attachmentAccesses.clear();
  const VexaRenderTargets& targets = m_renderTargetInfo->targets();
  const VkPipelineStageFlags2 shaderStages = m_device->getShaderPipelineStages();
  constexpr VkPipelineStageFlags2 FragmentTests =
      VK_PIPELINE_STAGE_2_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_2_LATE_FRAGMENT_TESTS_BIT;
  constexpr VkAccessFlags2 DepthReadWrite =
      VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
  bool initBuffer = true;

  if (const VexaImageView* view = targets.depth.view.ptr()) {
    VexaImage* image = view->image();
    VexaResourceAccess& record = m_attachmentAccesses.emplace_back();
    record.image = image;
    record.subresources = viewRange(*view);
    record.layout = attachmentLayout(*view);
    // In these layouts or tilings shaders may access the image while it is bound, so the barrier
    // has to cover shader reads as well as depth tests and writes.
    if (image->hasGeneralLayout() || image->info().layout == VK_IMAGE_LAYOUT_ATTACHMENT_FEEDBACK_LOOP_OPTIMAL_EXT ||
        image->info().tiling != VK_IMAGE_TILING_OPTIMAL) {
      record.stages = shaderStages | FragmentTests;
      record.access = VK_ACCESS_2_SHADER_READ_BIT | DepthReadWrite;
    } else if (view->layout() == VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL) {
      // This layout does not permit sampling, so the depth and stencil tests are the only stages
      // to wait for.
      record.stages = FragmentTests;
      record.access = DepthReadWrite;
    } else if (view->layout() == VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL) {
      // A read-only depth buffer can be tested against and sampled in the same pass. Leaving out
      // the write access spares later readers from waiting on a write that cannot happen.
      record.stages = shaderStages | FragmentTests;
      record.access = VK_ACCESS_2_SHADER_READ_BIT | VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_READ_BIT;
    } else {
      record.stages = shaderStages | FragmentTests;
      record.access = VK_ACCESS_2_SHADER_READ_BIT | DepthReadWrite;
    }
    // Loading what was never written reads garbage either way; not loading
    // it lets the driver skip the read.
    if (!image->isRangeInitialized(record.subresources)) {
      if (ops.loadOpDepth == VK_ATTACHMENT_LOAD_OP_LOAD)
        ops.loadOpDepth = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
      if (ops.loadOpStencil == VK_ATTACHMENT_LOAD_OP_LOAD)
        ops.loadOpStencil = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    }
    // Collects the aspects whose old contents still matter. Discarding the image drops all its
    // aspects together, so it is allowed only when none remain. With a depth-stencil view, a depth
    // clear and a stencil load, the stencil bit stays set and discard is false; if both are
    // cleared, the mask is 0 and discard is true.
    VkImageAspectFlags preserved = view->aspects();
    if (ops.loadOpDepth == VK_ATTACHMENT_LOAD_OP_CLEAR || ops.loadOpDepth == VK_ATTACHMENT_LOAD_OP_DONT_CARE)
      preserved &= ~VK_IMAGE_ASPECT_DEPTH_BIT;
    if (ops.loadOpStencil == VK_ATTACHMENT_LOAD_OP_CLEAR || ops.loadOpStencil == VK_ATTACHMENT_LOAD_OP_DONT_CARE)
      preserved &= ~VK_IMAGE_ASPECT_STENCIL_BIT;
    record.discard = !preserved;
    // The comparison holds only for keys below twice the current list's sequence: with sequence 5,
    // keys up to 9 pass, while 10 and 11 do not. A single attachment that fails it sends the
    // barriers of all attachments to the graphics buffer, where they keep their order with
    // commands already recorded there.
    initBuffer &= image->trackKey() < 2 * m_cmdListSequence;
  }

  // Empty slots get no record, so the index of a record in m_attachmentAccesses need not equal its
  // colour slot.
  for (uint32_t slot = 0; slot < targets.color.size(); slot++) {
    const VexaImageView* view = targets.color[slot].view.ptr();
    if (!view)
      continue;
    VexaImage* image = view->image();
    VexaResourceAccess& record = m_attachmentAccesses.emplace_back();
    record.image = image;
    record.subresources = viewRange(*view);
    record.layout = attachmentLayout(*view);
    record.stages = VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT;
    record.access = VK_ACCESS_2_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT;
    if (!image->isRangeInitialized(record.subresources) && ops.colorLoadOps[slot] == VK_ATTACHMENT_LOAD_OP_LOAD)
      ops.colorLoadOps[slot] = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    // Both operations ignore the old pixels, so the layout transition need not preserve them. The
    // test comes after the possible change to DONT_CARE above, which makes an uninitialised image
    // discardable too.
    record.discard = ops.colorLoadOps[slot] == VK_ATTACHMENT_LOAD_OP_CLEAR ||
                     ops.colorLoadOps[slot] == VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    initBuffer &= image->trackKey() < 2 * m_cmdListSequence;
  }

  if (!m_flags.test(VexaContextFlag::RenderPassTrackAccesses))
    flushBarriers();
  // The final false keeps acquireResources from flushing deferred clears; startRenderPass has
  // dealt with them before getting here.
  acquireResources(initBuffer ? VexaCmdBuffer::Init : VexaCmdBuffer::Graphics, uint32_t(m_attachmentAccesses.size()),
                   m_attachmentAccesses.data(), false);
}

// Turns the bound targets and the pending load operations into a VkRenderingInfo, then either
// begins rendering on the graphics buffer or opens a secondary command buffer. The infos live in
// m_rendering rather than on the stack because they point at each other and, in the secondary
// mode, are needed when the pass ends.
void VexaContext::beginRendering() {
  // A local copy, so the load operations that prepareAttachmentLayouts weakens do not change the
  // member.
  VexaRenderPassOps ops = m_renderPassOps;
  prepareAttachmentLayouts(ops);
  m_attachmentUsage = 0;

  const VexaRenderTargets& targets = m_renderTargetInfo->targets();
  const bool clearsForViewFormats = m_device->hints().has(VexaHintPreferAttachmentClearsForViewFormats);
  const VexaDeviceFeatures& features = m_device->features();
  const bool feedbackLoops = features.khrUnifiedImageLayouts.unifiedImageLayouts;
  const bool attachmentFlags = features.khrMaintenance10.maintenance10;
  bool inputAttachments = false;
  VexaRenderingState& r = m_rendering;
  std::array<VkFormat, 8> colorFormats = {};
  small_vector<VkClearAttachment, 8> clears;
  uint32_t colorCount = 0;
  for (uint32_t slot = 0; slot < r.colors.size(); slot++) {
    VkRenderingAttachmentInfo& info = r.colors[slot];
    // Every slot is reset, bound or not, which also drops the pNext chain of the previous pass. An
    // unbound slot keeps a null image view, which Vulkan accepts as an unused attachment.
    info = {};
    info.sType = VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO;
    VexaImageView* view = targets.color[slot].view.ptr();
    if (!view)
      continue;
    colorFormats[slot] = view->format();
    info.imageView = view->getHandle()->image.imageView;
    info.imageLayout = attachmentLayout(*view);
    info.loadOp = ops.colorLoadOps[slot];
    info.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    if (info.loadOp == VK_ATTACHMENT_LOAD_OP_CLEAR) {
      info.clearValue.color = ops.colorClearValues[slot];
      // Some drivers clear the wrong image through a view of another format.
      if (clearsForViewFormats && view->format() != view->image()->info().format) {
        // The clear moves to vkCmdClearAttachments once rendering has begun. That command fills
        // the whole render area, so the old contents need not be loaded. An sRGB view of a UNORM
        // image takes this path when the hint is set.
        info.loadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
        VkClearAttachment& clear = clears.emplace_back();
        clear.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
        clear.colorAttachment = slot;
        clear.clearValue = info.clearValue;
      }
    }
    // With unified image layouts the image may stay in the general layout, so the loop is
    // announced by this structure instead of by a special layout.
    if (feedbackLoops && isFeedbackLoopView(*view)) {
      r.colorFeedbackLoops[slot] = {VK_STRUCTURE_TYPE_ATTACHMENT_FEEDBACK_LOOP_INFO_EXT, nullptr, VK_TRUE};
      chainAttachment(info, r.colorFeedbackLoops[slot]);
    }
    if (attachmentFlags) {
      // The flags start at zero, which marks no attachment as input feedback. The structure sits
      // in m_rendering so that the chained pointer stays valid after this function returns.
      r.colorFlags[slot] = {VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_FLAGS_INFO_KHR, nullptr, 0};
      chainAttachment(info, r.colorFlags[slot]);
    }
    inputAttachments |= (view->image()->info().usage & VK_IMAGE_USAGE_INPUT_ATTACHMENT_BIT) != 0;
    // Ends as the highest bound slot plus one, not as the number of bound slots. With slots 0 and
    // 2 bound it is 3, and slot 1 is passed on with a null view, so shader output locations still
    // match.
    colorCount = slot + 1;
  }

  VkRenderingAttachmentInfo& depth = r.depth;
  depth = {};
  depth.sType = VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO;
  VkRenderingAttachmentInfo& stencil = r.stencil;
  stencil = depth;
  VexaImageView* depthView = targets.depth.view.ptr();
  if (depthView) {
    const VkImageLayout layout = attachmentLayout(*depthView);
    // Decides which aspects get a store operation. With separate access the layout is judged per
    // aspect: if depth is read-only and stencil writable, depth gets STORE_OP_NONE. Without it
    // both aspects count as accessed together, so one writable aspect makes the whole view
    // writable.
    VkImageAspectFlags writable = 0;
    if (m_device->properties().khrMaintenance7.separateDepthStencilAttachmentAccess) {
      writable = writableAspects(layout);
    } else if (layout == VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL ||
               layout == VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL) {
      writable = 0;
    } else {
      writable = writableAspects(layout) ? depthView->aspects() : 0;
    }
    depth.imageView = depthView->getHandle()->image.imageView;
    depth.imageLayout = layout;
    depth.loadOp = ops.loadOpDepth;
    // STORE_OP_NONE, unlike DONT_CARE, leaves the contents intact and counts as no write, which a
    // read-only layout needs.
    depth.storeOp = (writable & VK_IMAGE_ASPECT_DEPTH_BIT) ? VK_ATTACHMENT_STORE_OP_STORE : VK_ATTACHMENT_STORE_OP_NONE;
    if (depth.loadOp == VK_ATTACHMENT_LOAD_OP_CLEAR) {
      depth.clearValue.depthStencil.depth = ops.clearDepth;
      // A clear writes the aspect even when the layout counts as read-only, and the cleared value
      // has to survive the pass.
      depth.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    }
    if (feedbackLoops && isFeedbackLoopView(*depthView)) {
      r.depthFeedbackLoop = {VK_STRUCTURE_TYPE_ATTACHMENT_FEEDBACK_LOOP_INFO_EXT, nullptr, VK_TRUE};
      chainAttachment(depth, r.depthFeedbackLoop);
    }
    // Copied once depth is complete, so stencil shares its view, layout and feedback loop
    // structure. The load and store operations are then replaced, since they are chosen per
    // aspect.
    stencil = depth;
    stencil.loadOp = ops.loadOpStencil;
    stencil.storeOp =
        (writable & VK_IMAGE_ASPECT_STENCIL_BIT) ? VK_ATTACHMENT_STORE_OP_STORE : VK_ATTACHMENT_STORE_OP_NONE;
    if (stencil.loadOp == VK_ATTACHMENT_LOAD_OP_CLEAR) {
      stencil.clearValue.depthStencil.stencil = ops.clearStencil;
      stencil.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    }
  }
  // Both infos are filled for any depth view, but only aspects the view really has are passed to
  // Vulkan. A depth-only format thus leaves pStencilAttachment null.
  const bool hasDepth = depthView && (depthView->aspects() & VK_IMAGE_ASPECT_DEPTH_BIT);
  const bool hasStencil = depthView && (depthView->aspects() & VK_IMAGE_ASPECT_STENCIL_BIT);

  const VkExtent3D extent = m_renderTargetInfo->extent();
  VkRenderingInfo& rendering = r.info;
  rendering = {};
  rendering.sType = VK_STRUCTURE_TYPE_RENDERING_INFO;
  rendering.renderArea = {{0, 0}, {extent.width, extent.height}};
  // The depth of the render target extent holds the number of layers.
  rendering.layerCount = extent.depth;
  rendering.colorAttachmentCount = colorCount;
  rendering.pColorAttachments = r.colors.data();
  rendering.pDepthAttachment = hasDepth ? &depth : nullptr;
  rendering.pStencilAttachment = hasStencil ? &stencil : nullptr;
  // With the flag, only attachments marked as input feedback are taken as
  // read while written; the others need no such care from the driver.
  if (inputAttachments && attachmentFlags && features.khrDynamicRenderingLocalRead.dynamicRenderingLocalRead)
    rendering.flags = VK_RENDERING_LOCAL_READ_CONCURRENT_ACCESS_CONTROL_BIT_KHR;

  // Without clears the box starts inverted, with its minimum at the far corner and its maximum at
  // zero, so that it is empty and the first area merged in defines it. For a 1920x1080 target it
  // is (1920, 1080) to (0, 0). Attachment clears touch every pixel, so they open it to the full
  // area.
  m_renderAreaBounds = {int32_t(extent.width), int32_t(extent.height), 0, 0, clears.empty() ? 0u : 1u};
  if (!clears.empty()) {
    m_renderAreaBounds.minX = 0;
    m_renderAreaBounds.minY = 0;
    m_renderAreaBounds.maxX = int32_t(extent.width);
    m_renderAreaBounds.maxY = int32_t(extent.height);
  }

  if (m_device->hints().has(VexaHintPreferSecondaryRenderPasses)) {
    // A secondary command buffer has to be told the formats, attachment count and sample count of
    // the pass it will run in. These must agree with m_rendering.info, so both are built from the
    // same views, with undefined formats for unbound slots.
    VkCommandBufferInheritanceRenderingInfo inheritance = {};
    inheritance.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_INHERITANCE_RENDERING_INFO;
    inheritance.colorAttachmentCount = colorCount;
    inheritance.pColorAttachmentFormats = colorFormats.data();
    inheritance.depthAttachmentFormat = hasDepth ? depthView->format() : VK_FORMAT_UNDEFINED;
    inheritance.stencilAttachmentFormat = hasStencil ? depthView->format() : VK_FORMAT_UNDEFINED;
    inheritance.rasterizationSamples = m_renderTargetInfo->sampleCount();
    beginSecondaryRendering(inheritance);
  } else {
    if (m_cmdList->hasHangTracker())
      m_cmdList->addHangMarker(VexaCmdBuffer::Graphics, "BeginRendering");
    m_device->vkd()->vkCmdBeginRendering(m_cmdList->getCmdBuffer(VexaCmdBuffer::Graphics), &rendering);
  }
  // Fetched after the branch above, since beginSecondaryRendering may have changed which command
  // buffer takes the graphics commands.
  const VkCommandBuffer cmd = m_cmdList->getCmdBuffer(VexaCmdBuffer::Graphics);

  if (!clears.empty()) {
    if (m_cmdList->hasHangTracker())
      m_cmdList->addHangMarker(VexaCmdBuffer::Graphics, "ClearAttachments");
    // Covers the same area and layers as the pass itself, so the result equals that of a load
    // operation clear.
    const VkClearRect rect = {rendering.renderArea, 0, extent.depth};
    m_device->vkd()->vkCmdClearAttachments(cmd, uint32_t(clears.size()), clears.data(), 1, &rect);
  }

  for (uint32_t i = 0; i < m_renderTargetInfo->attachmentCount(); i++) {
    const int32_t index = m_renderTargetInfo->attachmentIndex(i);
    // A negative attachment index stands for the depth attachment, any other is the colour slot.
    const VexaImageView* view = index < 0 ? targets.depth.view.ptr() : targets.color[index].view.ptr();
    m_cmdList->trackResource(view->image(), VexaAccess::Write);
    if (view->imageSampleCount() != VK_SAMPLE_COUNT_1_BIT) {
      VkImageSubresourceRange range = viewRange(*view);
      // Aspects that the layout makes read-only cannot change in this pass, so existing resolves
      // of them stay valid. Colour views have no such exception.
      if (index < 0)
        range.aspectMask = writableAspects(attachmentLayout(*view)) & view->aspects();
      m_resolves->invalidateOverlapping(view->image(), range);
    }
  }
  m_cmdList->addStatCtr(VexaStatCounter::RenderPasses, 1);
}

// The secondary buffer has to be closed before vkCmdEndRendering is recorded. Pending accesses are
// flushed last, once the pass is no longer open.
void VexaContext::endRendering() {
  if (m_flags.test(VexaContextFlag::RenderTargetOverlapCheck))
    endSecondaryRendering();
  if (m_cmdList->hasHangTracker())
    m_cmdList->addHangMarker(VexaCmdBuffer::Graphics, "EndRendering");
  m_device->vkd()->vkCmdEndRendering(m_cmdList->getCmdBuffer(VexaCmdBuffer::Graphics));
  flushPendingAccesses();
}

// Ends the pass in a fixed order: transform feedback and queries, rendering itself, barriers,
// resolves, then clears and layouts. With `suspend` that last step is left out and
// RenderPassSuspended is set, so the pass may be taken up again; a later call without `suspend`
// catches up on it even though no pass is active by then.
void VexaContext::endRenderPass(bool suspend) {
  const auto finishClearsAndLayouts = [this] {
    if (!m_deferredClears.empty()) {
      flushClears(false);
      flushBarriers();
    }
    // Passing false restores attachments too, since no pass is using them now.
    if (!m_nonDefaultLayoutImages.empty())
      restoreDefaultLayouts(false);
  };

  if (!m_flags.test(VexaContextFlag::RenderPassActive)) {
    if (!suspend) {
      m_flags.clr(VexaContextFlag::RenderPassSuspended);
      finishClearsAndLayouts();
    }
    return;
  }

  // Read before the flag is cleared below, because the choice of barriers after the pass depends
  // on it.
  const bool tracked = m_flags.test(VexaContextFlag::RenderPassTrackAccesses);
  if (tracked)
    m_flags.set(VexaContextFlag::ForceBarrierSync);
  m_flags.clr(contextFlag(VexaContextFlag::RenderPassActive) | contextFlag(VexaContextFlag::RenderPassSideEffects) |
              contextFlag(VexaContextFlag::RenderPassRestart) |
              contextFlag(VexaContextFlag::RenderPassTrackAccesses));
  // Transform feedback has to stop while the pass is still open, just like the queries.
  if (m_flags.test(VexaContextFlag::XfbActive)) {
    m_flags.clr(VexaContextFlag::XfbActive);
    pauseTransformFeedback();
  }
  for (VkQueryType type : PassQueryTypes)
    m_queries->endQueries(*m_cmdList, type);
  if (hasDebugLabels())
    popDebugRegion(VexaDebugRegionKind::RelaxedSync);
  endRendering();
  if (suspend)
    m_flags.set(VexaContextFlag::RenderPassSuspended);
  if (!tracked) {
    VexaPendingRenderPassBarrier& pending = m_pendingRenderPassBarrier;
    // A zero srcStages means that no barrier is waiting. That is why only the source half is reset
    // after use: the destination masks are not looked at without it. A tracked pass skips all this
    // and relies on ForceBarrierSync, set above.
    if (pending.srcStages) {
      accessMemory(VexaCmdBuffer::Graphics, pending.srcStages, pending.srcAccess, pending.dstStages,
                   pending.dstAccess);
      pending.srcStages = 0;
      pending.srcAccess = 0;
    }
    flushBarriers();
  }
  // Needs the pass to have ended and its barriers to be flushed, and comes before layouts are
  // restored so that the resolves still find the attachments as the pass left them.
  flushAttachmentResolves();
  if (!suspend)
    finishClearsAndLayouts();
  if (hasDebugLabels())
    popDebugRegion(VexaDebugRegionKind::RenderPass);
}

// Goes through the listed images and keeps those that restoreImageLayout could not finish. The
// list is compacted in place: `kept` never exceeds `i`, so no entry is overwritten before it has
// been moved out. With keepAttachments false each image is finished and the list ends empty.
void VexaContext::restoreDefaultLayouts(bool keepAttachments) {
  flushBarriers();
  size_t kept = 0;
  for (size_t i = 0; i < m_nonDefaultLayoutImages.size(); i++) {
    Rc<VexaImage> image = std::move(m_nonDefaultLayoutImages[i]);
    if (!restoreImageLayout(*image, wholeImageRange(*image), keepAttachments))
      m_nonDefaultLayoutImages[kept++] = std::move(image);
  }
  m_nonDefaultLayoutImages.resize(kept);
  // The transitions were gathered in the loop and are recorded together here.
  flushImageLayoutTransitions(VexaCmdBuffer::Graphics);
}

// Returns true when the whole range went back to the image's default layout, false when a bound
// part was left out and the image must stay listed. Bound parts are searched from coarse to fine
// to keep the number of barriers low. For 4 mips and 6 layers with layer 2 of mip 0 bound, mips 1
// to 3 move as a whole, and layers 0, 1, 3, 4 and 5 of mip 0 move singly.
bool VexaContext::restoreImageLayout(VexaImage& image, const VkImageSubresourceRange& range, bool keep) {
  m_cmdList->trackResource(&image, VexaAccess::Read);
  const VexaImageCreateInfo& info = image.info();
  const auto restore = [&](const VkImageSubresourceRange& part) {
    transitionImageLayout(VexaCmdBuffer::Graphics, image, part, info.stages, info.access, info.layout, info.stages,
                          info.access);
  };
  if (!keep || !isBoundAsAttachment(image, range)) {
    restore(range);
    return true;
  }
  // Depth and stencil may rest apart; other formats move all aspects at once.
  const bool splitAspects = isDepthStencilAspect(image.formatInfo()->aspectMask);
  for (VkImageAspectFlags aspects = range.aspectMask; aspects;) {
    // Takes the lowest set bit: depth and stencil together are 0x6, giving 0x2 for depth and then
    // 0x4 for stencil. For other formats the full mask is taken and the loop runs once.
    const VkImageAspectFlags aspect = splitAspects ? (aspects & -aspects) : aspects;
    aspects &= ~aspect;
    for (uint32_t mip = range.baseMipLevel; mip < range.baseMipLevel + range.levelCount; mip++) {
      const VkImageSubresourceRange level = {aspect, mip, 1, range.baseArrayLayer, range.layerCount};
      if (!isBoundAsAttachment(image, level)) {
        restore(level);
        continue;
      }
      for (uint32_t layer = range.baseArrayLayer; layer < range.baseArrayLayer + range.layerCount; layer++) {
        const VkImageSubresourceRange one = {aspect, mip, 1, layer, 1};
        if (!isBoundAsAttachment(image, one))
          restore(one);
      }
    }
  }
  return false;
}

// Tells whether a bound attachment shares an aspect, a mip level and an array layer with the
// range; all three have to meet.
bool VexaContext::isBoundAsAttachment(const VexaImage& image, const VkImageSubresourceRange& range) const {
  const auto overlaps = [&](const VexaImageView* view) {
    if (!view || view->image() != &image || !(view->aspects() & range.aspectMask))
      return false;
    const VkImageSubresourceRange bound = viewRange(*view);
    // Half-open intervals overlap when each begins before the other ends. A view of mips 0 and 1
    // against a range at mip 2 fails here, as 2 < 0 + 2 is false.
    return bound.baseMipLevel < range.baseMipLevel + range.levelCount &&
           range.baseMipLevel < bound.baseMipLevel + bound.levelCount &&
           bound.baseArrayLayer < range.baseArrayLayer + range.layerCount &&
           range.baseArrayLayer < bound.baseArrayLayer + bound.layerCount;
  };
  if ((image.info().usage & VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT) && overlaps(m_renderTargets.depth.view.ptr()))
    return true;
  if (image.info().usage & VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT) {
    for (const VexaAttachment& attachment : m_renderTargets.color) {
      if (overlaps(attachment.view.ptr()))
        return true;
    }
  }
  return false;
}

// Only the bits that matter for the current kind of work force a barrier: the graphics bit inside
// a pass, the compute bits outside. Toggling the graphics bit outside a pass is merely stored. The
// xor finds changes in both directions, so turning relaxed ordering on forces one just as turning
// it off does.
void VexaContext::setBarrierControl(uint32_t control) {
  const uint32_t relevant = m_flags.test(VexaContextFlag::RenderPassActive)
                                ? uint32_t(RelaxGraphicsReadWrite)
                                : uint32_t(RelaxComputeWriteOnly | RelaxComputeReadWrite);
  if ((control ^ m_barrierControl) & relevant) {
    m_flags.set(VexaContextFlag::ForceBarrierSync);
    if (hasDebugLabels())
      popDebugRegion(VexaDebugRegionKind::RelaxedSync);
  }
  m_barrierControl = control;
}

}  // namespace vexa
