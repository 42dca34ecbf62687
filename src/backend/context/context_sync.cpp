#include "backend/context/context.h"

namespace vexa {

void VexaContext::queueSignal(const Rc<sync::Signal>& signal, uint64_t value) {
  m_cmdList->queueSignal(signal, value);
}

void VexaContext::waitFence(const Rc<VexaFence>& fence, uint64_t value) {
  if (fence->getValue() < value)
    m_cmdList->waitFence(fence, value);
}

void VexaContext::signalFence(const Rc<VexaFence>& fence, uint64_t value) {
  m_cmdList->signalFence(fence, value);
}

void VexaContext::beginLatencyTracking(const Rc<VexaLatencyTracker>& tracker, uint64_t frameId) {
  if (!tracker || m_latencyTracker)
    return;
  tracker->notifyCsRenderBegin(frameId);
  m_latencyTracker = tracker;
  m_latencyFrameId = frameId;
  m_latencyEndRequested = false;
}

void VexaContext::endLatencyTracking(const Rc<VexaLatencyTracker>& tracker) {
  if (tracker && tracker == m_latencyTracker)
    m_latencyEndRequested = true;
}

void VexaContext::releaseZeroBufferIfIdle() {
  if (!m_zeroBuffer)
    return;
  // The buffer's last-use key is twice the sequence number of the list
  // that used it last; halve it before comparing sequence numbers.
  const uint64_t lastUse = m_zeroBuffer->trackKey() / 2;
  if (!m_zeroBuffer->isInUse(VexaAccess::Write) && lastUse + 4096 < m_cmdListSequence)
    m_zeroBuffer = nullptr;
}

}  // namespace vexa
