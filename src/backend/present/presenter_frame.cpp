#include <windows.h>

#include "backend/device/device.h"
#include "backend/present/presenter.h"
#include "backend/present/vk_structure.h"
#include "util/env.h"
#include "util/format.h"
#include "util/log.h"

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

    // Present timing never paces a frame until the device can enable it,
    // so the CPU limiter paces them all.
    queryPastPresentTimings(frame.frameId);
    m_fpsLimiter.delay();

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

bool Presenter::queryPastPresentTimings(uint64_t frameId) {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  std::lock_guard lock(m_timingMutex);
  // Without a present stage (timing off for this swap chain) there are no
  // reports to read; the frame counts as completed now.
  updateLastCompletedPresent(frameId, uint64_t(now.QuadPart));
  return false;
}

void Presenter::updateLastCompletedPresent(uint64_t frameId, uint64_t qpcTime) {
  if (frameId > m_lastCompletedPresent.frameId)
    m_lastCompletedPresent = {frameId, qpcTime};
}

void Presenter::updatePresentTiming() {
  m_timing.useRelative = false;
  m_timing.useAbsolute = false;
  // A mode needs the swap chain's time domains and display timing, read
  // only from a swap chain created with present timing; until the device
  // can enable it there are none, and timing stays off.
}

}  // namespace vexa
