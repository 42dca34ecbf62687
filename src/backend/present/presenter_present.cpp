#include "backend/device/device.h"
#include "backend/memory/image.h"
#include "backend/present/presenter.h"
#include "backend/present/vk_structure.h"
#include "util/format.h"
#include "util/log.h"

namespace vexa {

VkResult Presenter::acquireNextImage(PresenterSync& sync, Rc<VexaImage>& image) {
  std::unique_lock lock(m_surfaceMutex);
  // Every wake-up re-reads the status: after a device loss the image handed
  // out is never presented, only dropped.
  for (;;) {
    const VkResult status = submissionStatus();
    if (status < 0)
      return status;
    // Another thread closes the swap chain: nothing to present to now.
    if (m_closing)
      return VK_NOT_READY;
    if (!m_acquired)
      break;
    m_surfaceCond.wait(lock);
  }

  const bool hadSwapchain = m_swapchain != VK_NULL_HANDLE;
  destroyStaleSwapChain();

  if (m_acquireStatus == VK_NOT_READY && m_swapchain)
    acquireFromSwapchain(true);

  if (m_swapchain && m_acquireStatus != VK_SUCCESS) {
    Logger::info(str::format("Presenter: Got ", m_acquireStatus, ", recreating swapchain"));
    destroySwapChain();
  }

  if (!m_swapchain) {
    VkResult result = VK_SUCCESS;
    if (m_surface) {
      result = createSwapChain();
      if (result == VK_ERROR_SURFACE_LOST_KHR)
        destroyVulkanSurface();
    }
    if (!m_surface) {
      result = createSurface();
      if (result == VK_SUCCESS)
        result = createSwapChain();
    }
    if (result == VK_NOT_READY && hadSwapchain) {
      Logger::info("Presenter: Surface does not allow swapchain creation.");
      return VK_NOT_READY;
    }
    if (result != VK_SUCCESS)
      return mapSurfaceError(result);

    result = acquireFromSwapchain(false);
    if (result < 0) {
      Logger::info(str::format("Presenter: Got ", result, " from fresh swapchain"));
      return mapSurfaceError(result);
    }
  }

  if (m_hdrMetadataDirty && m_hdrMetadataValid) {
    m_hdrMetadataDirty = false;
    if (m_device->features().extHdrMetadata)
      m_vkd->vkSetHdrMetadataEXT(m_vkd->device(), 1, &m_swapchain, &m_hdrMetadata);
  }
  if (m_latencySleepModeDirty && m_latencySleepModeSet) {
    m_latencySleepModeDirty = false;
    if (m_lowLatencyEnabled)
      m_vkd->vkSetLatencySleepModeNV(m_vkd->device(), m_swapchain, &m_latencySleepModeInfo);
  }
  if (!m_dynamicModes.empty())
    m_presentMode = m_dynamicModes[m_vsync];

  sync = m_semaphores[m_frameIndex];
  image = m_images[m_imageIndex];
  m_acquired = true;
  return m_acquireStatus;
}

VkResult Presenter::acquireFromSwapchain(bool waitForSlot) {
  PresenterSync& slot = m_semaphores[m_frameIndex];
  if (waitForSlot)
    waitForFence(slot);
  m_acquireStatus = m_vkd->vkAcquireNextImageKHR(m_vkd->device(), m_swapchain, UINT64_MAX, slot.acquire,
                                                 VK_NULL_HANDLE, &m_imageIndex);
  return m_acquireStatus;
}

VkResult Presenter::presentImage(uint64_t frameId, const Rc<VexaLatencyTracker>& tracker, uint32_t regionCount,
                                 const VkRectLayerKHR* regions) {
  // The swap-chain state is read without the surface lock: while an image
  // is handed out, acquisition and surface destruction wait for us.
  PresenterSync& slot = m_semaphores[m_frameIndex];
  const bool fifoLike = m_presentMode == VK_PRESENT_MODE_FIFO_KHR || m_presentMode == VK_PRESENT_MODE_FIFO_RELAXED_KHR;
  PresenterFrame frame;
  frame.frameId = frameId;
  frame.tracker = tracker;
  frame.mode = m_presentMode;
  frame.waitable = fifoLike && m_presentWaitSupported;
  VkPresentTimingInfoEXT timingInfo = vkStructure<VkPresentTimingInfoEXT>(VK_STRUCTURE_TYPE_PRESENT_TIMING_INFO_EXT);
  // Written only while no present runs, so read without the timing lock.
  if (m_timing.presentStage)
    timePresent(frameId, fifoLike, timingInfo, frame);

  VkPresentInfoKHR info = vkStructure<VkPresentInfoKHR>(VK_STRUCTURE_TYPE_PRESENT_INFO_KHR);
  info.waitSemaphoreCount = 1;
  info.pWaitSemaphores = &slot.present;
  info.swapchainCount = 1;
  info.pSwapchains = &m_swapchain;
  info.pImageIndices = &m_imageIndex;

  // Chained innermost first, so the outermost ends up in front.
  VkPresentIdKHR presentId = vkStructure<VkPresentIdKHR>(VK_STRUCTURE_TYPE_PRESENT_ID_KHR);
  VkPresentId2KHR presentId2 = vkStructure<VkPresentId2KHR>(VK_STRUCTURE_TYPE_PRESENT_ID_2_KHR);
  if (frameId && m_presentIdSupported) {
    if (m_device->features().khrPresentId2.presentId2) {
      presentId2.swapchainCount = 1;
      presentId2.pPresentIds = &frameId;
      info.pNext = &presentId2;
    } else {
      presentId.swapchainCount = 1;
      presentId.pPresentIds = &frameId;
      info.pNext = &presentId;
    }
  }
  VkPresentTimingsInfoEXT timings = vkStructure<VkPresentTimingsInfoEXT>(VK_STRUCTURE_TYPE_PRESENT_TIMINGS_INFO_EXT);
  if (frameId && m_presentIdSupported && m_timing.presentStage) {
    timings.swapchainCount = 1;
    timings.pTimingInfos = &timingInfo;
    timings.pNext = info.pNext;
    info.pNext = &timings;
  }
  VkSwapchainPresentModeInfoEXT modeInfo = vkStructure<VkSwapchainPresentModeInfoEXT>(VK_STRUCTURE_TYPE_SWAPCHAIN_PRESENT_MODE_INFO_EXT);
  VkSwapchainPresentFenceInfoEXT fenceInfo = vkStructure<VkSwapchainPresentFenceInfoEXT>(VK_STRUCTURE_TYPE_SWAPCHAIN_PRESENT_FENCE_INFO_EXT);
  if (m_swapchainMaintenance) {
    // The mode may only name one the swap chain was created to switch to;
    // without a dynamic pair it never differs from the creation mode.
    if (!m_dynamicModes.empty()) {
      modeInfo.swapchainCount = 1;
      modeInfo.pPresentModes = &m_presentMode;
      modeInfo.pNext = info.pNext;
      info.pNext = &modeInfo;
    }
    fenceInfo.swapchainCount = 1;
    fenceInfo.pFences = &slot.fence;
    fenceInfo.pNext = info.pNext;
    info.pNext = &fenceInfo;
  }
  // Regions only help a swap chain that has shown a full image already, and
  // one acquired as suboptimal is about to be rebuilt anyway.
  VkPresentRegionKHR region = {.rectangleCount = regionCount, .pRectangles = regions};
  VkPresentRegionsKHR regionInfo = vkStructure<VkPresentRegionsKHR>(VK_STRUCTURE_TYPE_PRESENT_REGIONS_KHR);
  if (m_incrementalPresent && !m_freshSwapchain && m_acquireStatus == VK_SUCCESS && regionCount) {
    regionInfo.swapchainCount = 1;
    regionInfo.pRegions = &region;
    regionInfo.pNext = info.pNext;
    info.pNext = &regionInfo;
  }

  const VkResult result = m_vkd->vkQueuePresentKHR(m_device->queues().graphics.queueHandle, &info);

  if (result == VK_ERROR_PRESENT_TIMING_QUEUE_FULL_EXT) {
    std::lock_guard lock(m_timingMutex);
    m_presentTimingQueueSize *= 2;
    if (m_swapchainMaintenance)
      slot.fencePending = !m_gamescopeWsi;
  } else if (m_swapchainMaintenance) {
    // A present the driver rejected outright signals nothing; gamescope's
    // layer signals nothing for any failed present.
    const bool fatal = result == VK_ERROR_DEVICE_LOST || result == VK_ERROR_OUT_OF_HOST_MEMORY ||
                       result == VK_ERROR_OUT_OF_DEVICE_MEMORY;
    slot.fencePending = !fatal && (!m_gamescopeWsi || result >= 0);
  }
  if (result >= 0) {
    m_acquireStatus = VK_NOT_READY;
    m_frameIndex = (m_frameIndex + 1) % uint32_t(m_semaphores.size());
  }

  // Without a signal nobody consumes frames; queueing them would block the
  // submission thread once the ring is full. Frame id 0 is the frame
  // thread's stop request, so such a present has nothing to report.
  if (m_signal && frameId) {
    frame.result = result;
    queueFrame(frame);
  }

  std::unique_lock lock(m_surfaceMutex);
  if (result != VK_SUCCESS) {
    Logger::info(str::format("Presenter: Got ", result, ", recreating swapchain"));
    m_dirty = true;
  } else if (!m_closing) {
    // The game's next acquisition then usually finds its image ready. A
    // close that begins meanwhile waits for the acquisition: the image is
    // still handed out until m_acquired is cleared below.
    lock.unlock();
    acquireFromSwapchain(true);
    lock.lock();
  }
  m_acquired = false;
  m_freshSwapchain = false;
  m_surfaceCond.notify_one();
  return result;
}

void Presenter::dropPresent(uint64_t frameId) {
  {
    std::lock_guard lock(m_surfaceMutex);
    m_acquired = false;
    // The dropped image stays acquired and its present semaphore signaled:
    // the next acquisition starts on a fresh swap chain.
    m_dirty = true;
    m_surfaceCond.notify_all();
  }
  if (!m_signal || !frameId)
    return;
  {
    std::lock_guard lock(m_frameMutex);
    m_lastPresentedFrameId = std::max(m_lastPresentedFrameId, frameId);
  }
  m_signal->signal(frameId);
}

void Presenter::queueFrame(const PresenterFrame& frame) {
  std::unique_lock lock(m_frameMutex);
  m_frameDrain.wait(lock, [this] { return m_frameQueueNext - m_frameQueueRead < FrameQueueSize; });
  m_frameQueue[m_frameQueueNext % FrameQueueSize] = frame;
  m_frameQueueNext++;
  m_frameCond.notify_one();
}

}  // namespace vexa
