#include "backend/submit/submission_queue.h"

#include <mutex>

namespace vexa {

VexaSubmissionQueue::VexaSubmissionQueue(VexaDevice*, std::function<void(bool)> queueCallback)
    : m_lifetime("VexaSubmissionQueue"), m_queueCallback(std::move(queueCallback)) {}

void VexaSubmissionQueue::submit(VexaSubmitEntry, VexaSubmitStatus* status) {
  logSkeleton(m_lifetime.service(), "submit");
  if (status)
    status->result = VK_SUCCESS;
  std::lock_guard lock(m_mutex);
  m_finishCond.notify_all();
}

void VexaSubmissionQueue::waitForCompletion(const std::function<bool()>& ready) {
  std::unique_lock lock(m_mutex);
  m_finishCond.wait(lock, ready);
}

void VexaSubmissionQueue::present(VexaPresentRequest, VexaSubmitStatus* status) {
  logSkeleton(m_lifetime.service(), "present");
  if (status)
    status->result = VK_SUCCESS;
}

void VexaSubmissionQueue::synchronizeSubmission(VexaSubmitStatus*) {
  logSkeleton(m_lifetime.service(), "synchronizeSubmission");
}

void VexaSubmissionQueue::synchronize() {
  logSkeleton(m_lifetime.service(), "synchronize");
}

void VexaSubmissionQueue::lockDeviceQueue() {
  m_queueLock.lock();
  if (m_queueCallback)
    m_queueCallback(true);
}

void VexaSubmissionQueue::unlockDeviceQueue() {
  if (m_queueCallback)
    m_queueCallback(false);
  m_queueLock.unlock();
}

}  // namespace vexa
