/*
 * Records direct draws after bringing the graphics state up to date. A request enters through draw
 * or drawIndexed and reaches recordDraws, which commits the state and then issues the draws singly
 * or as runs that share instance parameters. The commit works from dirty flags in m_flags and
 * m_descriptorDirty, so unchanged state costs little, and its steps have a fixed order because
 * earlier ones raise flags for later ones. A failed commit means the draw is dropped. Indirect
 * draws use the same commit with another draw kind.
 */
#include "backend/context/context.h"

#include <cstdio>

#include "backend/context/context_draw_runs.h"
#include "backend/pipelines/graphics_pipeline.h"
#include "util/log.h"

namespace vexa {

namespace {

using Flag = VexaContextFlag;

// Includes bit 0x2, VexaPipelineCapturesVertices, so pipelines that capture vertices go through
// the hazard check too.
constexpr uint32_t StorageOrFeedback = 0x6;
// Inside a tracked pass, this many draws without a pending write end the
// tracking: long passes pay for it only at their start.
constexpr uint32_t TrackedDrawLimit = 64;

// Unlike any(), this needs each bit of the mask to be set.
bool allFlags(const VexaContextFlags& flags, uint64_t mask) { return (flags.raw() & mask) == mask; }

}  // namespace

// Makes at most two attempts. Only NeedsNewPass leads to the second; if that asks for a new pass
// as well, the draw is skipped and the error is logged once per context.
bool VexaContext::commitGraphicsState(VexaDrawKind kind) {
  for (bool retry = false;; retry = true) {
    switch (commitGraphicsStateOnce(kind)) {
      case VexaCommitResult::Committed:
        return true;
      case VexaCommitResult::Skipped:
        return false;
      case VexaCommitResult::NeedsNewPass:
        break;
    }
    if (retry) {
      if (!m_loggedRepeatedRangeFailure) {
        m_loggedRepeatedRangeFailure = true;
        Logger::err("VexaContext: A draw found no room for its descriptors in a fresh range; it is skipped.");
      }
      return false;
    }
    // The secondary buffer cannot bind the new descriptor memory: the pass
    // ends, and the draw goes into a new one that can.
    spillRenderPass();
    m_flags.clr(Flag::ComputeStateBound);
    // These two tests match the out-of-room conditions in commitGraphicsStateOnce, so the second
    // attempt starts with a range and with committed heaps.
    if (!m_cmdList->descriptorRange())
      m_cmdList->nextResourceDescriptorRange();
    if (m_cmdList->descriptorHeapsDirty())
      m_cmdList->commitDescriptorHeaps();
  }
}

// One pass over the dirty state. Hazards are settled before the render pass starts, the pipeline
// is updated before descriptors, and push data and draw buffers come last.
VexaContext::VexaCommitResult VexaContext::commitGraphicsStateOnce(VexaDrawKind kind) {
  constexpr VexaCommitResult Skipped = VexaCommitResult::Skipped;
  if (m_flags.test(Flag::DirtyGraphicsShaders) && !updateGraphicsShaders())
    return Skipped;
  if (!m_bound.graphicsPipeline)
    return Skipped;

  if (m_flags.any(contextFlags(Flag::RenderPassRestart, Flag::DirtyRenderTargets)))
    updateFramebuffer();

  // A new pipeline may capture other streams: capture ends until its draw.
  if (m_flags.test(Flag::XfbActive) &&
      m_flags.any(contextFlags(Flag::DirtyGraphicsPipeline, Flag::DirtyGraphicsSpecConstants))) {
    m_flags.clr(Flag::XfbActive);
    m_flags.set(Flag::DirtyXfbBuffers);
    pauseTransformFeedback();
  }

  const VexaGraphicsPipelineStateInfo& state = m_bound.state.graphicsState;
  // A plain draw in an untracked pass without side effects skips the check. Once a pass has side
  // effects, even draws that write nothing themselves are checked, since they may read what an
  // earlier draw wrote.
  bool checkHazards = m_flags.any(contextFlags(Flag::RenderPassSideEffects, Flag::RenderPassTrackAccesses)) ||
                      (m_bound.graphicsPipelineFlags & StorageOrFeedback);
  if (!m_flags.test(Flag::RenderPassActive)) {
    m_descriptorDirty |= VexaDescriptorDirtyGraphics;
    m_flags.set(contextFlags(Flag::DirtyVertexBuffers, Flag::DirtyIndexBuffer, Flag::DirtyXfbBuffers,
                             Flag::DirtyDrawBuffers));
    // Only passes without a depth view and with one sample per pixel start out tracked, and their
    // first draw is checked whatever its pipeline does.
    if (!m_renderTargets.depth.view && state.ms.sampleCount() == 1) {
      m_flags.set(Flag::RenderPassTrackAccesses);
      m_hazardDrawCount = 0;
      checkHazards = true;
    }
  }

  if (checkHazards) {
    if (checkGraphicsHazards(kind)) {
      // The pass has to end before the barriers are recorded; startRenderPass below then opens
      // another for this draw.
      spillRenderPass();
      m_flags.clr(Flag::ComputeStateBound);
      flushBarriers();
    }
    // Set after this draw's own check, so that the draws which follow are compared with its
    // accesses.
    if (m_bound.graphicsPipelineFlags & StorageOrFeedback)
      m_flags.set(Flag::RenderPassSideEffects);
    // The count starts at 0 with the pass, and the test is for equality: the 64th tracked draw is
    // the one that can end the tracking. If writes are pending at that point, the pass stays
    // tracked.
    if (m_flags.test(Flag::RenderPassTrackAccesses) && ++m_hazardDrawCount == TrackedDrawLimit &&
        !graphicsBatchHasWrites())
      m_flags.clr(Flag::RenderPassTrackAccesses);
  }

  if (!m_flags.test(Flag::RenderPassActive))
    startRenderPass();
  // Clears still held back have to be recorded ahead of this draw, or they would wipe its output.
  if (!m_deferredClears.empty())
    flushDeferredClears();
  if (m_flags.test(Flag::RenderPassSideEffects) && hasDebugLabels() && (m_barrierControl & RelaxGraphicsReadWrite))
    beginRelaxedSyncRegion(RelaxedSyncLabel);

  // A draw without indices leaves the flag set, so the index buffer is bound when an indexed draw
  // first needs it.
  if (isIndexed(kind) && m_flags.test(Flag::DirtyIndexBuffer))
    updateIndexBuffer();
  if (m_flags.test(Flag::DirtyVertexBuffers) && !updateVertexBuffers())
    return Skipped;

  // Must run before the pipeline update, because it raises DirtyGraphicsPipeline.
  if (m_flags.test(Flag::DirtyGraphicsSpecConstants)) {
    VexaContextState& s = m_bound.state;
    for (uint32_t i = 0; i < VexaGraphicsPipelineStateInfo::SpecConstantCount; i++) {
      // A mask of 0x5 copies constants 0 and 2 and leaves the others in the pipeline state as they
      // are.
      if (s.specConstantMask & (1u << i))
        s.graphicsState.specConstants[i] = s.specConstants[i];
    }
    m_flags.clr(Flag::DirtyGraphicsSpecConstants);
    m_flags.set(contextFlags(Flag::DirtyGraphicsPipeline, Flag::DirtyDescriptorSets));
  }
  if (m_flags.test(Flag::DirtyGraphicsPipeline) && !updateGraphicsPipeline())
    return Skipped;

  if ((m_descriptorDirty & VexaDescriptorDirtyGraphics) ||
      vexaSpecDataPending(m_flags)) {
    const bool secondary = m_flags.test(Flag::RenderTargetOverlapCheck);
    if (!updateResourceBindings()) {
      const bool outOfRoom = !m_cmdList->descriptorRange() || m_cmdList->descriptorHeapsDirty();
      return secondary && outOfRoom ? VexaCommitResult::NeedsNewPass : Skipped;
    }
    // Bound multisampled views need their resolved copies first; the
    // resolves end the pass and reset the bound state, so the commit runs
    // again, once: a view the draw itself writes may ask again.
    if (m_resolves->hasPendingResolves() && !m_inImplicitResolveRetry) {
      m_flags.clr(Flag::ComputeStateBound);
      flushImplicitResolves();
      m_inImplicitResolveRetry = true;
      const VexaCommitResult result = commitGraphicsStateOnce(kind);
      m_inImplicitResolveRetry = false;
      return result;
    }
  }

  if (m_bound.graphicsPipelineFlags & VexaPipelineCapturesVertices)
    updateTransformFeedback();
  updateDynamicState();
  // Both flags are needed: the pipeline uses push data, and the data is not yet recorded. With
  // only one set there is nothing to push.
  if (allFlags(m_flags, contextFlags(Flag::GraphicsPushData, Flag::DirtyPushData)))
    updatePushData();
  // Direct draws leave this flag set for the first indirect draw or dispatch.
  if (isIndirect(kind) && m_flags.test(Flag::DirtyDrawBuffers))
    updateDrawBuffers();
  return VexaCommitResult::Committed;
}

void VexaContext::recordDraw(const VkDrawIndirectCommand& d) {
  if (m_cmdList->hasHangTracker())
    m_cmdList->addHangMarker2(VexaCmdBuffer::Graphics, "Draw", d.vertexCount, d.instanceCount);
  m_device->vkd()->vkCmdDraw(m_cmdList->getCmdBuffer(VexaCmdBuffer::Graphics), d.vertexCount, d.instanceCount,
                             d.firstVertex, d.firstInstance);
}

void VexaContext::recordDraw(const VkDrawIndexedIndirectCommand& d) {
  if (m_cmdList->hasHangTracker())
    m_cmdList->addHangMarker2(VexaCmdBuffer::Graphics, "DrawIndexed", d.indexCount, d.instanceCount);
  m_device->vkd()->vkCmdDrawIndexed(m_cmdList->getCmdBuffer(VexaCmdBuffer::Graphics), d.indexCount,
                                    d.instanceCount, d.firstIndex, d.vertexOffset, d.firstInstance);
}

// The count may not exceed VexaMaxDrawRun, the size of the stack array. Instance count and first
// instance come from draws[0] alone, so the records must agree on them, as vexaDrawRunLength
// ensures.
void VexaContext::recordDrawRun(uint32_t count, const VkDrawIndirectCommand* draws) {
  if (m_cmdList->hasHangTracker())
    m_cmdList->addHangMarker1(VexaCmdBuffer::Graphics, "DrawMulti", count);
  VkMultiDrawInfoEXT run[VexaMaxDrawRun];
  vexaFillDrawRun(draws, count, run);
  m_device->vkd()->vkCmdDrawMultiEXT(m_cmdList->getCmdBuffer(VexaCmdBuffer::Graphics), count, run,
                                     draws[0].instanceCount, draws[0].firstInstance, sizeof(VkMultiDrawInfoEXT));
}

void VexaContext::recordDrawRun(uint32_t count, const VkDrawIndexedIndirectCommand* draws) {
  if (m_cmdList->hasHangTracker())
    m_cmdList->addHangMarker1(VexaCmdBuffer::Graphics, "DrawMultiIndexed", count);
  VkMultiDrawIndexedInfoEXT run[VexaMaxDrawRun];
  vexaFillDrawRun(draws, count, run);
  // The final null means there is no shared vertex offset, so each entry's own vertexOffset
  // applies.
  m_device->vkd()->vkCmdDrawMultiIndexedEXT(m_cmdList->getCmdBuffer(VexaCmdBuffer::Graphics), count, run,
                                            draws[0].instanceCount, draws[0].firstInstance,
                                            sizeof(VkMultiDrawIndexedInfoEXT), nullptr);
}

// With a count of 0 the state is still committed, but nothing is drawn or counted.
template <typename Record>
void VexaContext::recordDraws(VexaDrawKind kind, uint32_t count, const Record* draws) {
  if (!commitGraphicsState(kind))
    return;
  if (count == 1) {
    recordDraw(draws[0]);
    m_cmdList->addStatCtr(VexaStatCounter::DrawCalls, 1);
    return;
  }

  if ((m_bound.graphicsPipelineFlags & VexaPipelineDrawsOneByOne) && !(m_barrierControl & RelaxGraphicsReadWrite)) {
    // Each draw may read what the one before wrote.
    for (uint32_t i = 0; i < count; i++) {
      // The first draw relies on the commit at the top of the method. If a later commit fails, the
      // rest of the request is dropped.
      if (i && !commitGraphicsState(kind))
        break;
      recordDraw(draws[i]);
      m_cmdList->addStatCtr(VexaStatCounter::DrawCalls, 1);
    }
    return;
  }

  constexpr bool indexed = std::is_same_v<Record, VkDrawIndexedIndirectCommand>;
  // 600 draws with equal instance parameters give runs of 256, 256 and 88: DrawCalls grows by 3
  // and MergedDraws by 255 + 255 + 87 = 597, together 600.
  for (uint32_t first = 0; first < count;) {
    const uint32_t length = vexaDrawRunLength(draws + first, count - first);
    if (m_features.test(VexaContextFeature::MultiDraw)) {
      recordDrawRun(length, draws + first);
    } else if (hasDebugLabels()) {
      // The longest text is 24 characters plus a number up to 256 in parentheses, 30 bytes with
      // the terminator.
      char name[48];
      std::snprintf(name, sizeof(name), "%s(%u)", indexed ? "vkCmdDrawMultiIndexedEXT" : "vkCmdDrawMultiEXT",
                    length);
      VkDebugUtilsLabelEXT label = {};
      label.sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_LABEL_EXT;
      label.pLabelName = name;
      const VkCommandBuffer cmd = m_cmdList->getCmdBuffer(VexaCmdBuffer::Graphics);
      if (m_cmdList->hasHangTracker())
        m_cmdList->addHangMarker(VexaCmdBuffer::Graphics, name);
      m_device->instance()->vki()->vkCmdBeginDebugUtilsLabelEXT(cmd, &label);
      for (uint32_t i = 0; i < length; i++)
        recordDraw(draws[first + i]);
      m_device->instance()->vki()->vkCmdEndDebugUtilsLabelEXT(cmd);
    } else {
      // Without multi-draw the records go out one by one, yet the run still counts as one draw
      // call in the statistics.
      for (uint32_t i = 0; i < length; i++)
        recordDraw(draws[first + i]);
    }
    // The HUD shows draw calls and, added, the draws they carried.
    m_cmdList->addStatCtr(VexaStatCounter::DrawCalls, 1);
    m_cmdList->addStatCtr(VexaStatCounter::MergedDraws, length - 1);
    first += length;
  }
}

void VexaContext::draw(uint32_t count, const VkDrawIndirectCommand* draws) {
  recordDraws(VexaDrawKind::Direct, count, draws);
}

void VexaContext::drawIndexed(uint32_t count, const VkDrawIndexedIndirectCommand* draws) {
  recordDraws(VexaDrawKind::Indexed, count, draws);
}

}  // namespace vexa
