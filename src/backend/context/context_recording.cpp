/*
 * Opens command lists, closes them and submits them, and keeps the sequence number that the fence
 * signals. The usual cycle is flushCommandList: it adds the fence operations, lets endRecording
 * close the list, submits it and begins the next. endCurrentCommands brings passes, layouts and
 * barriers to rest, and resetCommandListState marks the bound state as lost.
 * beginExternalRendering and flushSubmissionBatch call these two in that order to go on with the
 * same list.
 */
#include <cassert>

#include "backend/context/context.h"

namespace vexa {

void VexaContext::beginRecording(const Rc<VexaCommandList>& cmdList) {
  m_cmdList = cmdList;
  // The list gets the number that m_cmdListSequence takes just below. The counter is raised only
  // after the label test, which recognises the first list by a sequence of 0.
  m_cmdList->beginRecording(m_cmdListSequence + 1);
  if (m_cmdListSequence == 0 && m_captureFrames.first == 0 && m_captureFrames.end != 0 && hasDebugLabels())
    writeCaptureBeginLabel();
  m_cmdListSequence += 1;
  resetCommandListState();
}

// Bindings made so far can't be relied on from here, so all descriptors, targets and pipelines are
// marked dirty and set again on next use.
void VexaContext::resetCommandListState() {
  reopenDebugRegions();
  m_descriptorDirty |= VexaDescriptorDirtyAll;

  m_flags.clr(contextFlag(VexaContextFlag::RenderPassActive) | contextFlag(VexaContextFlag::XfbActive) |
              contextFlag(VexaContextFlag::BasePipelineBound) | contextFlag(VexaContextFlag::ComputeStateBound));
  m_flags.set(contextFlagRange(VexaContextFlag::DirtyRenderTargets, VexaContextFlag::DirtyViewports) |
              contextFlag(VexaContextFlag::DirtyComputePipeline) | contextFlag(VexaContextFlag::DirtyDrawBuffers));

  m_cmdList->setTrackingId(m_cmdListSequence);
  if (m_descriptorSetPool)
    m_cmdList->setDescriptorPool(m_descriptorSetPool);
  if (m_resourceDescriptorHeap)
    m_cmdList->setResourceDescriptorHeap(m_resourceDescriptorHeap);
}

// The order matters: spilling the pass and restoring layouts can both add barriers, so the batches
// are finalised after them, and the hazard tracker is cleared last.
void VexaContext::endCurrentCommands() {
  spillRenderPass();
  m_flags.clr(VexaContextFlag::ComputeStateBound);
  flushSharedImages();
  // Whoever records next, a borrower of the list or the next list, finds
  // every image at rest.
  if (!m_nonDefaultLayoutImages.empty())
    restoreDefaultLayouts(false);

  for (VexaCmdBuffer kind : {VexaCmdBuffer::UploadBarriers, VexaCmdBuffer::Upload, VexaCmdBuffer::InitBarriers,
                             VexaCmdBuffer::Init, VexaCmdBuffer::Graphics})
    m_barrierBatches[uint32_t(kind)].finalize(*m_cmdList);
  m_hazardTracker.clear();

  closeDebugRegions();
}

Rc<VexaCommandList> VexaContext::endRecording(const VkDebugUtilsLabelEXT* reason) {
  // The moves put barriers into the batches, which must be finalised after.
  runMemoryDefrag();
  endCurrentCommands();
  m_resolves->trimCache(m_cmdListSequence);
  if (hasDebugLabels() && reason && reason->pLabelName && reason->pLabelName[0]) {
    if (m_cmdList->hasHangTracker())
      m_cmdList->addHangMarker(VexaCmdBuffer::Graphics, reason->pLabelName);
    m_device->instance()->vki()->vkCmdInsertDebugUtilsLabelEXT(m_cmdList->getCmdBuffer(VexaCmdBuffer::Graphics),
                                                               reason);
  }
  handOverDescriptorBatches();
  assert(barrierBatchesEmpty() && m_pendingLayoutTransitions.empty() && "barriers left out of the list");
  m_cmdList->finalizeSubmission();
  // Moves the member out, so the context has no list to record into until beginRecording sets the
  // next one.
  return std::move(m_cmdList);
}

// Used by the assert in endRecording: a batch counts as empty with no stage bits in its memory
// barrier and no image barriers.
bool VexaContext::barrierBatchesEmpty() const {
  for (const VexaBarrierBatch& batch : m_barrierBatches) {
    if (batch.pendingMemoryBarrier().srcStageMask || batch.pendingMemoryBarrier().dstStageMask ||
        !batch.pendingImageBarriers().empty())
      return false;
  }
  return true;
}

void VexaContext::flushCommandList(const VkDebugUtilsLabelEXT* reason, VexaSubmitStatus* status) {
  if (m_pendingFenceWait) {
    // The exchange consumes the request, so one list waits for it at most. A value the fence has
    // already reached needs no wait.
    const uint64_t value = std::exchange(m_pendingFenceWait, 0);
    if (m_fence->getValue() < value)
      m_cmdList->waitFence(m_fence, value);
  }
  // This must come before endRecording gives the list away. A list begun as 5 and split once by
  // flushSubmissionBatch signals 6.
  m_cmdList->signalFence(m_fence, m_cmdListSequence);
  m_lastSubmittedSequence = m_cmdListSequence;

  if (m_latencyEndRequested && m_latencyTracker)
    m_latencyTracker->notifyCsRenderEnd(m_latencyFrameId);

  m_device->submitCommandList(endRecording(reason), m_latencyTracker, m_latencyFrameId, status);

  // Dropped only after the submission, which still takes the tracker and the frame number.
  if (m_latencyEndRequested) {
    m_latencyTracker = nullptr;
    m_latencyFrameId = 0;
    m_latencyEndRequested = false;
  }

  releaseZeroBufferIfIdle();
  beginRecording(m_device->createCommandList());
}

Rc<VexaCommandList> VexaContext::beginExternalRendering() {
  // The borrower reads images as they stand: clears still waiting to become
  // load operations are recorded first.
  endRenderPass(false);
  endCurrentCommands();
  // The borrower may bind anything, so the context's state is declared lost before the list is
  // handed out.
  resetCommandListState();
  return m_cmdList;
}

void VexaContext::flushSubmissionBatch() {
  endCurrentCommands();
  // The new batch gets its own number, which resetCommandListState passes on as the tracking id.
  m_cmdListSequence += 1;
  m_cmdList->nextSubmissionBatch();
  resetCommandListState();
}

}  // namespace vexa
