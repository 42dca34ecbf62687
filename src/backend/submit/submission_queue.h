#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include <vulkan/vulkan.h>

#include "backend/present/presenter.h"
#include "backend/submit/command_list.h"
#include "backend/submit/latency_tracker.h"
#include "util/rc.h"
#include "util/small_vector.h"
#include "util/thread.h"

namespace vexa {

class VexaDevice;
class VexaHangTracker;

// The result of one queued submission or present: the caller sets
// VK_NOT_READY, "vexa-submit" stores the outcome.
struct VexaSubmitStatus {
  std::atomic<VkResult> result = VK_SUCCESS;
};

struct VexaPresentInfo {
  Rc<Presenter> presenter;
  uint64_t frameId = 0;
  small_vector<VkRectLayerKHR, 4> regions;
};

struct VexaLatencyInfo {
  Rc<VexaLatencyTracker> tracker;
  uint64_t frameId = 0;
};

// Takes finished command lists and presents from the recording thread, so
// recording never waits for the Vulkan queue or the GPU. "vexa-submit"
// submits them in order under the device-queue lock; "vexa-queue" waits
// for each submission, releases what it used, raises its signals and
// recycles the list. A GPU hang or device loss becomes a sticky
// VK_ERROR_DEVICE_LOST, and every entry still passes both threads, so
// every signal, resource wait and frame waiting on one is released.
class VexaSubmissionQueue {
public:
  // `timeoutNs`: how long "vexa-queue" waits for one submission before it
  // calls the GPU hung. Throws VexaError when the timeline semaphores
  // cannot be created.
  VexaSubmissionQueue(VexaDevice* device, const std::function<void(bool)>& queueLockCallback, uint64_t timeoutNs);
  // Stops both threads; entries still queued are released unprocessed.
  ~VexaSubmissionQueue();

  VexaSubmissionQueue(const VexaSubmissionQueue&) = delete;
  VexaSubmissionQueue& operator=(const VexaSubmissionQueue&) = delete;

  // Blocks while more than 32 entries are queued in the two stages.
  void submit(Rc<VexaCommandList>&& list, VexaLatencyInfo&& latency, VexaSubmitStatus* status);

  // Never held back, so a frame can always be presented.
  void present(VexaPresentInfo&& present, VexaLatencyInfo&& latency, VexaSubmitStatus* status);

  // Returns once the status is final.
  void synchronizeSubmission(VexaSubmitStatus* status);
  // Returns once "vexa-submit" has handled every entry.
  void synchronizeSubmitQueue();
  // Returns once both threads have handled every entry.
  void synchronize();

  // Blocks until `done` holds, checked whenever "vexa-queue" has finished
  // an entry (after releasing what the entry used).
  template <typename Predicate>
  void waitForCompletion(Predicate done) {
    std::unique_lock lock(m_mutex);
    m_finishCond.wait(lock, done);
  }

  // Held around every queue submission, present and device-wide wait.
  void lockDeviceQueue();
  void unlockDeviceQueue();

  VkResult lastError() const { return m_lastError.load(); }

  // Whether an entry is still on its way through either thread: queued,
  // being submitted, or on the GPU.
  bool busy();

  // Microseconds the finish thread spent waiting for work; read without a lock.
  uint64_t gpuIdleMicroseconds() const { return m_gpuIdleUs.load(std::memory_order_relaxed); }

private:
  struct Entry {
    VkResult result = VK_SUCCESS;
    // Failed at submission: the finish thread makes no GPU wait for it.
    bool failed = false;
    // Vulkan was asked to run the list.
    bool reachedGpu = false;
    VexaSubmitStatus* status = nullptr;
    Rc<VexaCommandList> cmdList;
    VexaPresentInfo present;
    VexaLatencyInfo latency;
    VexaTimelineValues timelines;
  };

  void submitCmdLists();
  void finishCmdLists();
  VkResult submitEntry(Entry& entry, uint64_t& pendingPresentId, uint64_t& lastPresentedFrameId);
  void reportDroppedPresent(const Entry& entry);
  // Whether the list's work is known to be done, so it may be reused.
  bool finishCmdList(Entry& entry);
  void recycle(Rc<VexaCommandList>&& list);
  // Drops what "vexa-queue" held back, on the calling thread; never with
  // `m_mutex` held.
  void releaseHeldReferences();
  // After a failure other than device loss; never with `m_mutex` held.
  void idleDevice();
  void markDeviceLost();

  VexaDevice* m_device;
  Rc<VexaDeviceFunctions> m_vkd;
  VexaHangTracker* m_hangTracker;
  std::function<void(bool)> m_queueLockCallback;
  uint64_t m_timeoutNs;
  VexaTimelineSemaphores m_semaphores;
  VexaTimelineValues m_timelines;
  std::atomic<VkResult> m_lastError = VK_SUCCESS;
  std::atomic<bool> m_stopped = false;
  std::atomic<uint64_t> m_gpuIdleUs = 0;
  vexa::mutex m_mutex;
  vexa::mutex m_deviceQueueMutex;
  vexa::condition_variable m_appendCond;
  vexa::condition_variable m_submitCond;
  vexa::condition_variable m_finishCond;
  std::deque<Entry> m_submitQueue;
  std::deque<Entry> m_finishQueue;
  // Lists given up on while the GPU may still run them: a hung GPU is not
  // always a lost one. Kept until the device has waited for idle and the
  // queue goes. Finish thread only.
  std::vector<Rc<VexaCommandList>> m_abandonedLists;
  // The presenters and latency trackers of finished entries. The last
  // reference to a presenter may be one of them, and its destruction waits
  // for the device to idle, which "vexa-queue" itself must bring about:
  // they are dropped by the next thread that submits, presents or waits.
  // Guarded by `m_mutex`.
  std::vector<Rc<Presenter>> m_heldPresenters;
  std::vector<Rc<VexaLatencyTracker>> m_heldTrackers;
  vexa::thread m_submitThread;
  vexa::thread m_finishThread;
};

}  // namespace vexa
