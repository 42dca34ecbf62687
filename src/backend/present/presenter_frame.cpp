#include "backend/device/device.h"
#include "backend/present/presenter.h"
#include "backend/present/vk_structure.h"
#include "util/env.h"
#include "util/format.h"
#include "util/log.h"
#include "util/worker_task.h"

namespace vexa {

namespace {

// A present the engine never completes (a window gone, a process ending)
// must not hold the thread, and with it every swap-chain destruction that
// drains the frames: after this long the frame counts as shown.
constexpr uint64_t kPresentWaitTimeoutNs = 1'000'000'000;

}  // namespace

void Presenter::runFrameThread() {
  env::setThreadName("vexa-frame");
  for (;;) {
    PresenterFrame frame;
    {
      std::unique_lock lock(m_frameMutex);
      m_frameCond.wait(lock, [this] { return m_frameQueueRead != m_frameQueueNext; });
      frame = m_frameQueue[m_frameQueueRead % FrameQueueSize];
      if (!frame.frameId) {
        m_frameQueueRead++;
        m_frameDrain.notify_all();
        return;
      }
      // The slot stays reserved until the frame is finished.
    }

    // A frame whose wait or pacing throws still counts as shown below, or
    // its slot and everyone who waits for it would wait for good.
    runWorkerTask("vexa-frame: Finishing a frame", [&] {
      if (frame.result >= 0 && frame.waitable) {
        VkResult result;
        if (m_device->features().khrPresentWait2.presentWait2) {
          VkPresentWait2InfoKHR info = vkStructure<VkPresentWait2InfoKHR>(VK_STRUCTURE_TYPE_PRESENT_WAIT_2_INFO_KHR);
          info.presentId = frame.frameId;
          info.timeout = kPresentWaitTimeoutNs;
          result = m_vkd->vkWaitForPresent2KHR(m_vkd->device(), m_swapchain, &info);
        } else {
          result = m_vkd->vkWaitForPresentKHR(m_vkd->device(), m_swapchain, frame.frameId, kPresentWaitTimeoutNs);
        }
        if (result < 0 && result != VK_ERROR_OUT_OF_DATE_KHR && result != VK_ERROR_SURFACE_LOST_KHR)
          Logger::err(str::format("Presenter: vkWaitForPresentKHR failed: ", result));
      }

      if (frame.tracker) {
        frame.tracker->notifyGpuPresentEnd(frame.frameId);
        frame.tracker = nullptr;
      }

      // A relatively timed frame is paced by the presentation engine; it
      // sleeps nowhere here.
      if (queryPastPresentTimings(frame.frameId) && frame.hasTarget)
        sleepUntilTargetTime(frame);
      else
        m_fpsLimiter.delay();
    });

    uint64_t completed;
    {
      std::lock_guard lock(m_frameMutex);
      m_frameQueueRead++;
      // Both queueFrame and a swap-chain destruction may wait here.
      m_frameDrain.notify_all();
      m_lastPresentedFrameId = frame.frameId;
      completed = m_lastCompletedFrameId;
    }
    if (completed >= frame.frameId)
      m_signal->signal(frame.frameId);
  }
}

void Presenter::signalFrame(uint64_t frameId) {
  if (!m_signal || !frameId)
    return;
  uint64_t presented;
  {
    std::lock_guard lock(m_frameMutex);
    m_lastCompletedFrameId = frameId;
    presented = m_lastPresentedFrameId;
  }
  // Whichever of the GPU work and the present finishes second signals.
  if (presented >= frameId)
    m_signal->signal(frameId);
}

}  // namespace vexa
