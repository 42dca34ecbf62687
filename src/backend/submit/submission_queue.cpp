#include "backend/submit/submission_queue.h"

#include <algorithm>

#include "backend/device/debug_flags.h"
#include "backend/device/device.h"
#include "backend/submit/hang_tracker.h"
#include "util/env.h"
#include "util/error.h"
#include "util/format.h"
#include "util/log.h"
#include "util/worker_task.h"
#include "util/sleep.h"
#include "vulkan/vulkan_print.h"

namespace vexa {

namespace {

constexpr size_t MaxQueuedEntries = 32;

class DeviceQueueLock {
public:
  explicit DeviceQueueLock(VexaSubmissionQueue& queue) : m_queue(queue) { m_queue.lockDeviceQueue(); }
  ~DeviceQueueLock() { m_queue.unlockDeviceQueue(); }
  DeviceQueueLock(const DeviceQueueLock&) = delete;
  DeviceQueueLock& operator=(const DeviceQueueLock&) = delete;

private:
  VexaSubmissionQueue& m_queue;
};

// Frames repeat the same presenter and tracker: while the held one stays,
// under the queue's lock, the entry's own reference cannot be the last.
template <typename T>
void holdReference(std::vector<Rc<T>>& held, Rc<T>&& reference) {
  if (reference && (held.empty() || held.back().ptr() != reference.ptr()))
    held.push_back(std::move(reference));
  reference = nullptr;
}

}  // namespace

VexaSubmissionQueue::VexaSubmissionQueue(VexaDevice* device, const std::function<void(bool)>& queueLockCallback,
                                         uint64_t timeoutNs)
    : m_device(device),
      m_vkd(device->vkd()),
      m_hangTracker(hasDebugFlag(device->debugFlags(), VexaDebugFlag::Hang) ? &device->hangTracker() : nullptr),
      m_queueLockCallback(queueLockCallback),
      m_timeoutNs(timeoutNs) {
  VkSemaphoreTypeCreateInfo type = {};
  type.sType = VK_STRUCTURE_TYPE_SEMAPHORE_TYPE_CREATE_INFO;
  type.semaphoreType = VK_SEMAPHORE_TYPE_TIMELINE;
  VkSemaphoreCreateInfo info = {};
  info.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
  info.pNext = &type;
  const VkResult graphics = m_vkd->vkCreateSemaphore(m_vkd->device(), &info, nullptr, &m_semaphores.graphics);
  const VkResult transfer = m_vkd->vkCreateSemaphore(m_vkd->device(), &info, nullptr, &m_semaphores.transfer);
  if (graphics != VK_SUCCESS || transfer != VK_SUCCESS) {
    if (graphics == VK_SUCCESS)
      m_vkd->vkDestroySemaphore(m_vkd->device(), m_semaphores.graphics, nullptr);
    if (transfer == VK_SUCCESS)
      m_vkd->vkDestroySemaphore(m_vkd->device(), m_semaphores.transfer, nullptr);
    throw VexaError(str::format("Failed to create timeline semaphores: ", std::min(graphics, transfer)));
  }

  m_submitThread = vexa::thread([this] { submitCmdLists(); });
  m_finishThread = vexa::thread([this] { finishCmdLists(); });
}

VexaSubmissionQueue::~VexaSubmissionQueue() {
  // While both threads still run, so a presenter going now can wait.
  releaseHeldReferences();
  {
    std::unique_lock lock(m_mutex);
    m_stopped = true;
  }
  m_appendCond.notify_all();
  m_submitCond.notify_all();
  m_submitThread.join();
  m_finishThread.join();
  m_vkd->vkDestroySemaphore(m_vkd->device(), m_semaphores.graphics, nullptr);
  m_vkd->vkDestroySemaphore(m_vkd->device(), m_semaphores.transfer, nullptr);
}

void VexaSubmissionQueue::submit(Rc<VexaCommandList>&& list, VexaLatencyInfo&& latency, VexaSubmitStatus* status) {
  releaseHeldReferences();
  std::unique_lock lock(m_mutex);
  m_finishCond.wait(lock, [this] { return m_submitQueue.size() + m_finishQueue.size() <= MaxQueuedEntries; });
  Entry& entry = m_submitQueue.emplace_back();
  entry.status = status;
  entry.cmdList = std::move(list);
  entry.latency = std::move(latency);
  m_appendCond.notify_all();
}

void VexaSubmissionQueue::present(VexaPresentInfo&& present, VexaLatencyInfo&& latency, VexaSubmitStatus* status) {
  releaseHeldReferences();
  std::unique_lock lock(m_mutex);
  Entry& entry = m_submitQueue.emplace_back();
  entry.status = status;
  entry.present = std::move(present);
  entry.latency = std::move(latency);
  m_appendCond.notify_all();
}

void VexaSubmissionQueue::synchronizeSubmission(VexaSubmitStatus* status) {
  std::unique_lock lock(m_mutex);
  m_submitCond.wait(lock, [status] { return status->result.load() != VK_NOT_READY; });
}

void VexaSubmissionQueue::synchronizeSubmitQueue() {
  std::unique_lock lock(m_mutex);
  m_submitCond.wait(lock, [this] { return m_submitQueue.empty(); });
}

void VexaSubmissionQueue::synchronize() {
  {
    std::unique_lock lock(m_mutex);
    m_submitCond.wait(lock, [this] { return m_submitQueue.empty(); });
    m_finishCond.wait(lock, [this] { return m_finishQueue.empty(); });
  }
  releaseHeldReferences();
}

bool VexaSubmissionQueue::busy() {
  std::unique_lock lock(m_mutex);
  return !m_submitQueue.empty() || !m_finishQueue.empty();
}

void VexaSubmissionQueue::releaseHeldReferences() {
  std::vector<Rc<Presenter>> presenters;
  std::vector<Rc<VexaLatencyTracker>> trackers;
  {
    std::unique_lock lock(m_mutex);
    presenters.swap(m_heldPresenters);
    trackers.swap(m_heldTrackers);
  }
  // Trackers first: one may hold the last reference but one to its presenter.
  trackers.clear();
  presenters.clear();
}

void VexaSubmissionQueue::lockDeviceQueue() {
  m_deviceQueueMutex.lock();
  if (m_queueLockCallback)
    m_queueLockCallback(true);
}

void VexaSubmissionQueue::unlockDeviceQueue() {
  if (m_queueLockCallback)
    m_queueLockCallback(false);
  m_deviceQueueMutex.unlock();
}

void VexaSubmissionQueue::idleDevice() {
  lockDeviceQueue();
  if (m_vkd->vkDeviceWaitIdle(m_vkd->device()) != VK_SUCCESS)
    Logger::err("VexaDevice: waitForIdle: Operation failed");
  unlockDeviceQueue();
}

void VexaSubmissionQueue::markDeviceLost() {
  if (m_hangTracker)
    m_hangTracker->reportHang();
  m_lastError = VK_ERROR_DEVICE_LOST;
}

void VexaSubmissionQueue::submitCmdLists() {
  env::setThreadName("vexa-submit");
  uint64_t pendingPresentId = 0;
  uint64_t lastPresentedFrameId = 0;

  while (!m_stopped) {
    Entry entry;
    {
      std::unique_lock lock(m_mutex);
      m_appendCond.wait(lock, [this] { return m_stopped || !m_submitQueue.empty(); });
      if (m_stopped)
        return;
      entry = std::move(m_submitQueue.front());
    }

    bool thrown = false;
    if (m_lastError == VK_ERROR_DEVICE_LOST) {
      entry.result = VK_ERROR_DEVICE_LOST;
      reportDroppedPresent(entry);
    } else {
      thrown = !runWorkerTask(entry.cmdList ? "vexa-submit: Submitting a command list" : "vexa-submit: Presenting",
                              [&] { entry.result = submitEntry(entry, pendingPresentId, lastPresentedFrameId); });
    }
    if (thrown) {
      // Dropped like a failed submission, but the device is no worse for
      // it: later work goes on. What the list got to submit is counted, so
      // its waiters are raised below.
      entry.result = VK_ERROR_UNKNOWN;
      entry.timelines = m_timelines;
      entry.failed = true;
      runWorkerTask("vexa-submit: Reporting a dropped present", [&] { reportDroppedPresent(entry); });
    }
    if (entry.status)
      entry.status->result = entry.result;
    if (entry.result == VK_ERROR_DEVICE_LOST && m_hangTracker)
      m_hangTracker->reportHang();

    // A present that merely found its surface out of date still goes on;
    // the presenter deals with that itself.
    const bool presented = entry.present.presenter && entry.result != VK_ERROR_DEVICE_LOST;
    if (entry.result != VK_SUCCESS && !presented) {
      if (!thrown) {
        Logger::err(str::format("VexaSubmissionQueue: Command submission failed: ", entry.result));
        m_lastError = entry.result;
      }
      entry.failed = true;
      // What the failed submission consumed may be waited on by later
      // work: once the GPU is idle, raise it from the host, so a transient
      // error does not turn into a hang.
      if (entry.result != VK_ERROR_DEVICE_LOST) {
        idleDevice();
        if (entry.cmdList)
          entry.cmdList->signalFromHost(m_semaphores, entry.timelines);
      }
    }

    // Failed entries go on too: the finish thread releases what they used
    // and raises their signals before it wakes resource waiters.
    {
      std::unique_lock lock(m_mutex);
      m_finishQueue.push_back(std::move(entry));
      m_submitQueue.pop_front();
    }
    m_submitCond.notify_all();
    m_device->objects().memoryAllocator.runPeriodicWork();
  }
}

VkResult VexaSubmissionQueue::submitEntry(Entry& entry, uint64_t& pendingPresentId, uint64_t& lastPresentedFrameId) {
  const Rc<VexaLatencyTracker>& tracker = entry.latency.tracker;
  const uint64_t latencyFrameId = entry.latency.frameId;
  VkResult result;

  // Released however the submission ends, or every later one would block.
  DeviceQueueLock queueLock(*this);
  if (entry.cmdList) {
    if (tracker) {
      tracker->notifyQueueSubmit(latencyFrameId);
      if (!pendingPresentId && latencyFrameId > lastPresentedFrameId)
        pendingPresentId = latencyFrameId;
    }
    entry.reachedGpu = true;
    result = entry.cmdList->submit(m_semaphores, m_timelines, pendingPresentId);
    entry.timelines = m_timelines;
  } else {
    if (tracker)
      tracker->notifyQueuePresentBegin(latencyFrameId);
    const VexaPresentInfo& present = entry.present;
    result = present.presenter->presentImage(present.frameId, tracker, uint32_t(present.regions.size()),
                                             present.regions.data());
    if (tracker) {
      tracker->notifyQueuePresentEnd(latencyFrameId, result);
      lastPresentedFrameId = latencyFrameId;
      pendingPresentId = 0;
    }
  }
  return result;
}

void VexaSubmissionQueue::reportDroppedPresent(const Entry& entry) {
  // The game thread may wait for this frame's present status; a present
  // that never reaches the presenter still has one.
  if (entry.present.presenter && entry.latency.tracker)
    entry.latency.tracker->notifyQueuePresentEnd(entry.latency.frameId, entry.result);
}

void VexaSubmissionQueue::finishCmdLists() {
  env::setThreadName("vexa-queue");

  while (!m_stopped) {
    Entry entry;
    {
      std::unique_lock lock(m_mutex);
      if (m_finishQueue.empty()) {
        const perf_clock::time_point start = perf_clock::now();
        m_submitCond.wait(lock, [this] { return m_stopped || !m_finishQueue.empty(); });
        const int64_t idle = (perf_clock::now() - start).count() / 1000;
        m_gpuIdleUs.fetch_add(uint64_t(std::max<int64_t>(idle, 0)));
      }
      if (m_stopped)
        return;
      entry = std::move(m_finishQueue.front());
    }

    bool reusable = false;
    // A list whose finish failed is not reused; the entry still counts as
    // finished, or every later wait for the queue would hang.
    runWorkerTask("vexa-queue: Finishing a submission", [&] {
      if (entry.cmdList)
        reusable = finishCmdList(entry);
      else if (entry.failed)
        entry.present.presenter->dropPresent(entry.present.frameId);
      else
        entry.present.presenter->signalFrame(entry.present.frameId);
    });

    // Back in the ring before the entry counts as finished, so a list
    // created after waitForIdle reuses it.
    if (entry.cmdList && reusable)
      recycle(std::move(entry.cmdList));
    else if (entry.cmdList)
      m_abandonedLists.push_back(std::move(entry.cmdList));
    {
      std::unique_lock lock(m_mutex);
      holdReference(m_heldPresenters, std::move(entry.present.presenter));
      holdReference(m_heldTrackers, std::move(entry.latency.tracker));
      m_finishQueue.pop_front();
    }
    m_finishCond.notify_all();
  }
}

bool VexaSubmissionQueue::finishCmdList(Entry& entry) {
  const Rc<VexaLatencyTracker>& tracker = entry.latency.tracker;
  // A list that failed at submission ran nothing, unless Vulkan reported
  // the loss partway through its batches.
  bool done = !entry.reachedGpu || entry.result != VK_ERROR_DEVICE_LOST;
  if (!entry.failed && m_lastError != VK_ERROR_DEVICE_LOST) {
    if (tracker)
      tracker->notifyGpuExecutionBegin(entry.latency.frameId);
    const VkSemaphore semaphores[] = {m_semaphores.graphics, m_semaphores.transfer};
    const uint64_t values[] = {entry.timelines.graphics, entry.timelines.transfer};
    VkSemaphoreWaitInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_SEMAPHORE_WAIT_INFO;
    info.semaphoreCount = 2;
    info.pSemaphores = semaphores;
    info.pValues = values;
    const VkResult result = m_vkd->vkWaitSemaphores(m_vkd->device(), &info, m_timeoutNs);
    if (result == VK_SUCCESS) {
      if (tracker)
        tracker->notifyGpuExecutionEnd(entry.latency.frameId);
    } else if (result == VK_TIMEOUT) {
      Logger::err("VexaSubmissionQueue: Timeout occured, GPU likely hung.");
      markDeviceLost();
      done = false;
    } else if (result == VK_ERROR_DEVICE_LOST) {
      markDeviceLost();
      done = false;
    } else {
      m_lastError = result;
      idleDevice();
    }
  } else if (!entry.failed) {
    markDeviceLost();
    done = false;
  }
  entry.cmdList->releaseObjects();
  entry.cmdList->notifySignals();
  return done;
}

void VexaSubmissionQueue::recycle(Rc<VexaCommandList>&& list) {
  // After a device loss the pool reset may fail; the list is then only
  // released.
  try {
    list->reset();
    m_device->recycleCommandList(list);
  } catch (const VexaError& error) {
    Logger::err(error.message());
  }
}

}  // namespace vexa
