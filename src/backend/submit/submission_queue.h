#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include <vulkan/vulkan.h>

#include "backend/present/presenter.h"
#include "backend/skeleton_log.h"
#include "backend/submit/command_list.h"
#include "backend/submit/latency_tracker.h"
#include "util/rc.h"
#include "util/small_vector.h"
#include "util/thread.h"

namespace vexa {

class VexaDevice;

// The result of one queued submission or present: VK_NOT_READY until it
// has been carried out.
struct VexaSubmitStatus {
  std::atomic<VkResult> result = VK_SUCCESS;
};

struct VexaSubmitEntry {
  Rc<VexaCommandList> cmdList;
  Rc<VexaLatencyTracker> latencyTracker;
  uint64_t frameId = 0;
};

struct VexaPresentRequest {
  Rc<Presenter> presenter;
  Rc<VexaLatencyTracker> latencyTracker;
  uint64_t frameId = 0;
  small_vector<VkRectLayerKHR, 4> regions;
};

// Skeleton: the ordered submission queue with its submit and finish threads
// is not built yet. This stand-in has no threads: submissions and presents
// complete at once with VK_SUCCESS, so no wait on it ever blocks; the
// device-queue lock and its callback work as the real queue's do.
class VexaSubmissionQueue {
public:
  VexaSubmissionQueue(VexaDevice* device, std::function<void(bool)> queueCallback);

  void submit(VexaSubmitEntry entry, VexaSubmitStatus* status);
  void present(VexaPresentRequest request, VexaSubmitStatus* status);

  // Blocks while the status reads VK_NOT_READY.
  void synchronizeSubmission(VexaSubmitStatus* status);

  // Blocks until every queued submission and present has finished.
  void synchronize();

  // The skeleton submits nothing, so nothing fails.
  VkResult getLastError() const { return VK_SUCCESS; }

  void lockDeviceQueue();
  void unlockDeviceQueue();

  // Microseconds the finish thread spent waiting for work; read without a lock.
  uint64_t gpuIdleMicroseconds() const { return m_gpuIdleMicroseconds.load(std::memory_order_relaxed); }

private:
  VexaSkeletonLifetime m_lifetime;
  std::function<void(bool)> m_queueCallback;
  vexa::mutex m_queueLock;
  std::atomic<uint64_t> m_gpuIdleMicroseconds = 0;
};

}  // namespace vexa
