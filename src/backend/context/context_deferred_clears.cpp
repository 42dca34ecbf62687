// Whole-view clears and discards wait here until a pass start folds them
// into its load operations, an active pass records them as attachment
// clears, or a flush turns them into small clear passes of their own.

#include <algorithm>
#include <string>

#include "backend/context/context.h"
#include "backend/context/context_attachments.h"
#include "backend/context/context_hazard_ranges.h"
#include "util/format.h"

namespace vexa {

namespace {

// Gathers clears and discards per view in m_deferredClears and later settles them by one of
// several routes. Requests for the same subresources merge into one entry, while an overlap with a
// different view ends the current pass first. planDeferredClear either writes an entry into the
// load operations in m_renderPassOps or fills a VexaClearPass, which performClearPasses
// synchronizes and records. flushDeferredClears instead clears inside a pass that has already
// begun. flushClearsForImage settles just the entries that touch one image range, and
// flushSharedImages relies on it before it moves shared images back to the layout in their create
// info.
bool rangesOverlap(const VkImageSubresourceRange& a, const VkImageSubresourceRange& b) {
  return a.baseMipLevel < b.baseMipLevel + b.levelCount && b.baseMipLevel < a.baseMipLevel + a.levelCount &&
         a.baseArrayLayer < b.baseArrayLayer + b.layerCount && b.baseArrayLayer < a.baseArrayLayer + a.layerCount;
}

// Compares what the views cover and not the view objects, so two separate views of the same
// subresources share one entry. Type and format have to agree too, since the entry keeps a single
// view and clear value for both requests.
bool sameSubresources(const VexaImageView& a, const VexaImageView& b) {
  return a.image() == b.image() && a.aspects() == b.aspects() && a.mipIndex() == b.mipIndex() &&
         a.mipCount() == b.mipCount() && a.layerIndex() == b.layerIndex() && a.layerCount() == b.layerCount() &&
         a.viewType() == b.viewType() && a.format() == b.format();
}

// The load operation of one aspect: clear, drop, or keep (NONE where the
// device lets depth and stencil be used apart, so the other aspect is not
// even read).
VkAttachmentLoadOp loadOpFor(VkImageAspectFlags aspect, VkImageAspectFlags clear, VkImageAspectFlags discard,
                             VkAttachmentLoadOp keep) {
  // Clear is tested first, so it would win if both masks held the aspect; deferClear and
  // deferDiscard keep the two masks apart.
  if (clear & aspect)
    return VK_ATTACHMENT_LOAD_OP_CLEAR;
  if (discard & aspect)
    return VK_ATTACHMENT_LOAD_OP_DONT_CARE;
  return keep;
}

// An aspect that was not loaded must not be stored either, so NONE pairs with NONE and its
// contents stay untouched. CLEAR and LOAD both need the result kept and end in STORE.
VkAttachmentStoreOp storeOpFor(VkAttachmentLoadOp loadOp) {
  if (loadOp == VK_ATTACHMENT_LOAD_OP_NONE_KHR)
    return VK_ATTACHMENT_STORE_OP_NONE;
  if (loadOp == VK_ATTACHMENT_LOAD_OP_DONT_CARE)
    return VK_ATTACHMENT_STORE_OP_DONT_CARE;
  return VK_ATTACHMENT_STORE_OP_STORE;
}

}  // namespace

void VexaContext::deferClear(const Rc<VexaImageView>& view, VkImageAspectFlags aspects, const VkClearValue& value) {
  for (VexaDeferredClear& entry : m_deferredClears) {
    if (entry.view == view || sameSubresources(*entry.view, *view)) {
      entry.view = view;
      entry.clearAspects |= aspects;
      // The later request wins for its own aspects, and the others keep theirs: a depth discard
      // followed by a stencil clear leaves depth in discardAspects and stencil in clearAspects.
      entry.discardAspects &= ~aspects;
      if (aspects & VK_IMAGE_ASPECT_COLOR_BIT)
        entry.clearValue = value;
      // Depth and stencil are written one field at a time, so a stencil clear that follows a depth
      // clear does not overwrite the pending depth value.
      if (aspects & VK_IMAGE_ASPECT_DEPTH_BIT)
        entry.clearValue.depthStencil.depth = value.depthStencil.depth;
      if (aspects & VK_IMAGE_ASPECT_STENCIL_BIT)
        entry.clearValue.depthStencil.stencil = value.depthStencil.stencil;
      return;
    }
    // The views share some subresources but not all, which a single entry cannot express. The pass
    // is ended, the search stops, and the request gets an entry of its own below.
    if (entry.view->image() == view->image() && rangesOverlap(viewRange(*entry.view), viewRange(*view))) {
      endRenderPass(false);
      m_flags.clr(VexaContextFlag::ComputeStateBound);
      break;
    }
  }
  // The discard mask comes before the clear mask in this initializer; deferDiscard fills the same
  // two places the other way round.
  m_deferredClears.push_back({view, 0, aspects, value});
}

void VexaContext::deferDiscard(const Rc<VexaImageView>& view, VkImageAspectFlags aspects) {
  for (VexaDeferredClear& entry : m_deferredClears) {
    if (entry.view == view || sameSubresources(*entry.view, *view)) {
      entry.view = view;
      entry.discardAspects |= aspects;
      // A later discard cancels the pending clear. The old clear value stays in the entry but has
      // no effect, because the load operation becomes DONT_CARE.
      entry.clearAspects &= ~aspects;
      return;
    }
    if (entry.view->image() == view->image() && rangesOverlap(viewRange(*entry.view), viewRange(*view))) {
      endRenderPass(false);
      m_flags.clr(VexaContextFlag::ComputeStateBound);
      break;
    }
  }
  m_deferredClears.push_back({view, aspects, 0, VkClearValue()});
}

// Returns the first matching entry or null. The pointer leads into m_deferredClears, so it must
// not be used after the list changes.
const VexaDeferredClear* VexaContext::findDeferredClear(const VexaImage& image,
                                                        const VkImageSubresourceRange& range) const {
  const VkImageSubresourceRange clamped = clampedRange(image, range);
  for (const VexaDeferredClear& entry : m_deferredClears) {
    if (entry.view->image() != &image)
      continue;
    if (!entry.clearAspects && !entry.discardAspects && !range.aspectMask)
      continue;
    // The overlap test looks at mips and layers only, so a query for depth also finds an entry
    // that clears just stencil.
    if (rangesOverlap(viewRange(*entry.view), clamped))
      return &entry;
  }
  return nullptr;
}

// Returns true only when the entry needs a pass of its own, described in pass. On false, pass is
// not written: the entry was folded into m_renderPassOps, or it had nothing left to clear.
bool VexaContext::planDeferredClear(const VexaDeferredClear& entry, int32_t index, VexaClearPass& pass) {
  const VkImageAspectFlags c = entry.clearAspects;
  const VkImageAspectFlags d = entry.discardAspects;
  const VkAttachmentLoadOp keep = m_device->properties().khrMaintenance7.separateDepthStencilAttachmentAccess
                                      ? VK_ATTACHMENT_LOAD_OP_NONE_KHR
                                      : VK_ATTACHMENT_LOAD_OP_LOAD;
  const VkAttachmentLoadOp color = loadOpFor(VK_IMAGE_ASPECT_COLOR_BIT, c, d, VK_ATTACHMENT_LOAD_OP_LOAD);
  const VkAttachmentLoadOp depth = loadOpFor(VK_IMAGE_ASPECT_DEPTH_BIT, c, d, keep);
  const VkAttachmentLoadOp stencil = loadOpFor(VK_IMAGE_ASPECT_STENCIL_BIT, c, d, keep);

  VkImageAspectFlags writable = 0;
  if (index >= 0 && m_renderTargetInfo->attachmentWritableAspects(uint32_t(index), c | d, writable)) {
    const int32_t slot = m_renderTargetInfo->attachmentIndex(uint32_t(index));
    // Only aspects with a request are written, so a stencil clear leaves the depth operation
    // already held in m_renderPassOps as it was.
    if ((c | d) & VK_IMAGE_ASPECT_COLOR_BIT) {
      m_renderPassOps.colorLoadOps[slot] = color;
      m_renderPassOps.colorClearValues[slot] = entry.clearValue.color;
    }
    if ((c | d) & VK_IMAGE_ASPECT_DEPTH_BIT) {
      m_renderPassOps.loadOpDepth = depth;
      m_renderPassOps.clearDepth = entry.clearValue.depthStencil.depth;
    }
    if ((c | d) & VK_IMAGE_ASPECT_STENCIL_BIT) {
      m_renderPassOps.loadOpStencil = stencil;
      m_renderPassOps.clearStencil = entry.clearValue.depthStencil.stencil;
    }
    return false;
  }
  // A discard that could not be folded is simply dropped. It allows the contents to be lost but
  // does not demand it, so a pass for it would be wasted work.
  if (!c)
    return false;
  const bool depthStencil = isDepthStencilAspect(c | d);
  pass = {entry.view, depthStencil ? depth : color, depthStencil ? stencil : VK_ATTACHMENT_LOAD_OP_DONT_CARE,
          entry.clearValue, c, d};
  return true;
}

void VexaContext::flushClears(bool fold) {
  small_vector<VexaClearPass, 16> passes;
  for (const VexaDeferredClear& entry : m_deferredClears) {
    // Stays at -1 unless the view can be folded, and planDeferredClear then plans a separate pass.
    int32_t index = -1;
    // A view the bound pipeline reads while rendering to it cannot start
    // the pass cleared: the clear gets a pass of its own.
    const uint32_t loop = VexaOutputMergerState::FeedbackLoop::get(m_bound.state.graphicsState.om.bits);
    // Bit 0 stands for colour and bit 1 for depth or stencil, in line with the feedback-loop bits.
    // With loop at 2, a depth view gives 2 & 2 and is kept out of the fold, while a colour view
    // gives 2 & 1 and may still be folded.
    const uint32_t viewLoop = (entry.view->aspects() & VK_IMAGE_ASPECT_COLOR_BIT ? 1u : 0u) |
                              (isDepthStencilAspect(entry.view->aspects()) ? 2u : 0u);
    if (fold && m_renderTargetInfo->matchesViewExtent(entry.view.ptr()) && !(loop & viewLoop))
      index = m_renderTargetInfo->findAttachmentIndex(entry.view.ptr());
    VexaClearPass pass;
    if (planDeferredClear(entry, index, pass))
      passes.push_back(std::move(pass));
  }
  m_deferredClears.clear();
  if (!passes.empty())
    performClearPasses(uint32_t(passes.size()), passes.data());
}

void VexaContext::flushDeferredClears() {
  // A direct-mode pass has begun with its load operations: what remains
  // becomes attachment clears over the whole area.
  small_vector<VkClearAttachment, 9> clears;
  for (const VexaDeferredClear& entry : m_deferredClears) {
    const int32_t index = m_renderTargetInfo->findAttachmentIndex(entry.view.ptr());
    // A discard has no counterpart among attachment clears, so an entry without clear aspects adds
    // no command.
    if (index < 0 || !entry.clearAspects)
      continue;
    const int32_t slot = m_renderTargetInfo->attachmentIndex(uint32_t(index));
    VkClearAttachment& clear = clears.emplace_back();
    clear.aspectMask = entry.clearAspects;
    // Vulkan ignores colorAttachment when the aspect mask has no colour bit, so 0 merely fills the
    // field for depth and stencil.
    clear.colorAttachment = slot < 0 ? 0 : uint32_t(slot);
    clear.clearValue = entry.clearValue;
    // Colour slots start at bit 8, so clearing slot 3 sets bit 11.
    if (entry.clearAspects & VK_IMAGE_ASPECT_COLOR_BIT)
      m_attachmentUsage |= 1u << (8 + slot);
    if (entry.clearAspects & VK_IMAGE_ASPECT_DEPTH_BIT)
      m_attachmentUsage |= 0x20000;
    if (entry.clearAspects & VK_IMAGE_ASPECT_STENCIL_BIT)
      m_attachmentUsage |= 0x80000;
  }
  if (!clears.empty()) {
    const VkExtent3D extent = m_renderTargetInfo->extent();
    if (m_cmdList->hasHangTracker())
      m_cmdList->addHangMarker(VexaCmdBuffer::Graphics, "ClearAttachments");
    // The depth of the target extent serves as the layer count, so one rectangle covers every
    // layer.
    const VkClearRect rect = {{{0, 0}, {extent.width, extent.height}}, 0, extent.depth};
    m_device->vkd()->vkCmdClearAttachments(m_cmdList->getCmdBuffer(VexaCmdBuffer::Graphics), uint32_t(clears.size()),
                                           clears.data(), 1, &rect);
    // The clears touch the full extent, so the recorded bounds have to cover it as well.
    m_renderAreaBounds = {0, 0, int32_t(extent.width), int32_t(extent.height), 1};
  }
  m_deferredClears.clear();
}

// All accesses are gathered and synchronized in one batch before the first pass begins, so no
// barrier is needed between the passes. The list of passes must not be empty; both callers check
// this.
void VexaContext::performClearPasses(uint32_t count, const VexaClearPass* passes) {
  small_vector<VexaResourceAccess, 16> accesses;
  for (uint32_t i = 0; i < count; i++) {
    const VexaClearPass& pass = passes[i];
    const VkImageAspectFlags aspects = pass.clearAspects | pass.discardAspects;
    VexaResourceAccess& record = accesses.emplace_back();
    record.image = pass.view->image();
    record.subresources = viewRange(*pass.view);
    record.layout = attachmentLayout(*pass.view);
    // The old contents may be dropped only if the request covers every aspect of the view. A
    // stencil clear on a depth-stencil view leaves this false, so the depth data survives the
    // transition.
    record.discard = aspects == pass.view->aspects();
    if (isDepthStencilAspect(aspects)) {
      record.stages = VK_PIPELINE_STAGE_2_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_2_LATE_FRAGMENT_TESTS_BIT;
      record.access =
          VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
    } else {
      record.stages = VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT;
      record.access = VK_ACCESS_2_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT;
    }
  }
  // Init is the preferred command buffer, but the accesses may call for another. The
  // synchronization, labels and passes below must all use the kind chosen here.
  const VexaCmdBuffer kind = selectCmdBufferForAccesses(VexaCmdBuffer::Init, count, accesses.data());
  syncResources(kind, count, accesses.data(), false);

  const VexaDeviceFunctions& vkd = *m_device->vkd();
  const bool clearsForViewFormats = m_device->hints().has(VexaHintPreferAttachmentClearsForViewFormats);
  const VkCommandBuffer cmd = m_cmdList->getCmdBuffer(kind);
  for (uint32_t i = 0; i < count; i++) {
    const VexaClearPass& pass = passes[i];
    VexaImageView& view = *pass.view;
    const bool labelled = hasDebugLabels();
    if (labelled) {
      const char* debugName = view.image()->getDebugName();
      const std::string name =
          str::format("Clear render target (", debugName && debugName[0] ? debugName : "unknown", ")");
      beginLabel(kind, name.c_str(), 230, 240, 220);
    }

    const VkExtent3D extent = viewMipExtent(view);
    VkRenderingAttachmentInfo attachment = {};
    attachment.sType = VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO;
    attachment.imageView = view.getHandle()->image.imageView;
    attachment.imageLayout = attachmentLayout(view);
    attachment.clearValue = pass.clearValue;
    // Copied before the operations are set, so stencil shares the view, layout and clear value but
    // gets load and store operations of its own.
    VkRenderingAttachmentInfo stencil = attachment;
    VkRenderingInfo rendering = {};
    rendering.sType = VK_STRUCTURE_TYPE_RENDERING_INFO;
    rendering.renderArea = {{0, 0}, {extent.width, extent.height}};
    rendering.layerCount = viewRange(view).layerCount;
    bool attachmentClear = false;
    if (isDepthStencilAspect(pass.clearAspects | pass.discardAspects)) {
      attachment.loadOp = pass.loadOp;
      attachment.storeOp = storeOpFor(pass.loadOp);
      stencil.loadOp = pass.loadOpStencil;
      stencil.storeOp = storeOpFor(pass.loadOpStencil);
      // The view's aspects decide what is attached, not the requested ones. For a stencil clear on
      // a depth-stencil view, depth is attached too, with the keep operation chosen in
      // planDeferredClear.
      if (view.aspects() & VK_IMAGE_ASPECT_DEPTH_BIT)
        rendering.pDepthAttachment = &attachment;
      if (view.aspects() & VK_IMAGE_ASPECT_STENCIL_BIT)
        rendering.pStencilAttachment = &stencil;
    } else {
      attachment.loadOp = pass.loadOp;
      attachment.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
      // Under this hint, a view whose format differs from its image's is cleared by a command
      // inside the pass. The load can then be DONT_CARE, because that clear overwrites the whole
      // render area.
      if (pass.loadOp == VK_ATTACHMENT_LOAD_OP_CLEAR && clearsForViewFormats &&
          view.format() != view.image()->info().format) {
        attachment.loadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
        attachmentClear = true;
      }
      rendering.colorAttachmentCount = 1;
      rendering.pColorAttachments = &attachment;
    }

    if (m_cmdList->hasHangTracker())
      m_cmdList->addHangMarker(kind, "BeginRendering");
    vkd.vkCmdBeginRendering(cmd, &rendering);
    if (attachmentClear) {
      if (m_cmdList->hasHangTracker())
        m_cmdList->addHangMarker(kind, "ClearAttachments");
      const VkClearAttachment clear = {pass.clearAspects, 0, pass.clearValue};
      const VkClearRect rect = {rendering.renderArea, 0, rendering.layerCount};
      vkd.vkCmdClearAttachments(cmd, 1, &clear, 1, &rect);
    }
    if (m_cmdList->hasHangTracker())
      m_cmdList->addHangMarker(kind, "EndRendering");
    vkd.vkCmdEndRendering(cmd);
    if (labelled)
      m_device->vkd()->instanceFunctions()->vkCmdEndDebugUtilsLabelEXT(cmd);
  }
}

// Returns true only if clear passes were recorded. Matching entries that hold just discards are
// removed as well, yet the result is then false.
bool VexaContext::flushClearsForImage(VexaImage& image, const VkImageSubresourceRange& range) {
  if (!(image.info().usage & VexaAttachmentUsage) || m_deferredClears.empty())
    return false;
  const VkImageSubresourceRange clamped = clampedRange(image, range);
  small_vector<VexaClearPass, 16> passes;
  size_t kept = 0;
  for (size_t i = 0; i < m_deferredClears.size(); i++) {
    VexaDeferredClear& entry = m_deferredClears[i];
    const bool matches = entry.view->image() == &image &&
                         (entry.clearAspects || entry.discardAspects || range.aspectMask) &&
                         rangesOverlap(viewRange(*entry.view), clamped);
    if (!matches) {
      // Kept entries slide down over the removed ones in their old order. If B matches among A, B,
      // C, then C moves to index 1 and kept ends at 2. The check avoids moving an entry onto
      // itself.
      if (kept != i)
        m_deferredClears[kept] = std::move(entry);
      kept++;
      continue;
    }
    VexaClearPass pass;
    // The index of -1 rules out folding, so a matching clear is recorded right away.
    if (planDeferredClear(entry, -1, pass))
      passes.push_back(std::move(pass));
  }
  m_deferredClears.resize(kept);
  if (passes.empty())
    return false;
  performClearPasses(uint32_t(passes.size()), passes.data());
  return true;
}

void VexaContext::flushSharedImages() {
  small_vector<VexaImage*, 4> shared;
  for (const VexaDeferredClear& entry : m_deferredClears) {
    VexaImage* image = entry.view->image();
    // The images are collected first, each one once, because flushClearsForImage reorders and
    // shrinks the list that this loop walks.
    if (image->isShared() && std::find(shared.begin(), shared.end(), image) == shared.end())
      shared.push_back(image);
  }
  for (VexaImage* image : shared)
    flushClearsForImage(*image, wholeImageRange(*image));
  if (!shared.empty())
    flushBarriers();

  size_t kept = 0;
  bool moved = false;
  for (size_t i = 0; i < m_nonDefaultLayoutImages.size(); i++) {
    // Moving the reference out frees the slot, so images that are not shared can be packed towards
    // the front. A shared image leaves the list, since it returns to its default layout below.
    Rc<VexaImage> image = std::move(m_nonDefaultLayoutImages[i]);
    if (!image->isShared()) {
      m_nonDefaultLayoutImages[kept++] = std::move(image);
      continue;
    }
    const VexaImageCreateInfo& info = image->info();
    transitionImageLayout(VexaCmdBuffer::Graphics, *image, wholeImageRange(*image), info.stages, info.access,
                          info.layout, info.stages, info.access);
    m_cmdList->trackResource(image.ptr(), VexaAccess::Read);
    moved = true;
  }
  m_nonDefaultLayoutImages.resize(kept);
  // One flush covers the transitions of all images moved above.
  if (moved)
    flushImageLayoutTransitions(VexaCmdBuffer::Graphics);
}

}  // namespace vexa
