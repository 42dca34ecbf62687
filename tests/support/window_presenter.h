#pragma once

// A real Presenter on a test window, and what the blitter and the Glide
// buffer swap will do with it: frames cleared to a colour of their own and
// presented through the device's submission queue.

#include <windows.h>

#include <array>
#include <cstdint>

#include "backend/device/device.h"
#include "backend/memory/image.h"
#include "backend/present/presenter.h"
#include "support/win32_test_window.h"
#include "util/signal.h"
#include "wsi/wsi.h"

namespace vexa::test {

// The Glide swap chain starts its frame signal here and counts frames on.
constexpr uint64_t FirstFrameId = 4;
constexpr VkSurfaceFormatKHR GlideFormat = {VK_FORMAT_R8G8B8A8_UNORM, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR};

inline VkExtent2D clientExtent(const TestWindow& window) {
  RECT rect = window.clientRect();
  return {uint32_t(rect.right - rect.left), uint32_t(rect.bottom - rect.top)};
}

// A presenter of the window wishing for the Glide format at the window's size.
inline Rc<Presenter> createWindowPresenter(const Rc<VexaDevice>& device, const TestWindow& window,
                                           const Rc<sync::Signal>& signal, PresenterDesc desc = {}) {
  const Rc<VexaInstance>& instance = device->instance();
  const HWND handle = window.handle();
  Rc<Presenter> presenter = new Presenter(device, signal, desc, [instance, handle](VkSurfaceKHR* surface) {
    return wsi::createSurface(handle, instance->vkl()->vkGetInstanceProcAddr(), instance->handle(), surface);
  });
  presenter->setSurfaceFormat(GlideFormat);
  presenter->setSurfaceExtent(clientExtent(window));
  return presenter;
}

// Pure channels look the same in UNORM and sRGB swap chains.
inline std::array<float, 3> frameColor(uint64_t frameId) {
  return {float(frameId & 1), float((frameId >> 1) & 1), float((frameId >> 2) & 1)};
}

// Clears the acquired image in a command list of its own (which waits for
// the acquire semaphore and signals the present semaphore) and queues the
// present behind it on the device's submission queue, whose finish thread
// reports the frame's GPU work complete.
class FrameRenderer {
public:
  explicit FrameRenderer(const Rc<VexaDevice>& device) : m_device(device), m_vkd(device->vkd()) {}

  // The queue's entries hold the presenter: drained, the test's reference
  // is the last one again.
  ~FrameRenderer() { m_device->waitForIdle(); }

  FrameRenderer(const FrameRenderer&) = delete;
  FrameRenderer& operator=(const FrameRenderer&) = delete;

  // Acquires, clears and presents; returns the acquisition's result (the
  // frame is presented only after a success).
  VkResult render(const Rc<Presenter>& presenter, uint64_t frameId) {
    PresenterSync sync;
    Rc<VexaImage> image;
    VkResult result = presenter->acquireNextImage(sync, image);
    if (result != VK_SUCCESS && result != VK_SUBOPTIMAL_KHR)
      return result;
    lastFormat = image->info().format;
    lastExtent = image->info().extent;
    submitClear(sync, image->handle(), frameColor(frameId), frameId);
    // The submission thread overwrites the status once it has presented.
    VexaSubmitStatus status;
    status.result = VK_NOT_READY;
    m_device->presentImage(presenter, tracker, frameId, 0, nullptr, &status);
    presentResult = m_device->waitForSubmission(&status);
    return result;
  }

  // Submits the clear of an acquired image without presenting it.
  void submitClear(const PresenterSync& sync, VkImage image, std::array<float, 3> color, uint64_t frameId) {
    Rc<VexaCommandList> list = m_device->createCommandList();
    list->beginRecording(frameId);
    const VkCommandBuffer cmd = list->getCmdBuffer(VexaCmdBuffer::Graphics);
    const VkImageSubresourceRange range = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    VkImageMemoryBarrier barrier = {};
    barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
    barrier.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    barrier.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    barrier.newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = image;
    barrier.subresourceRange = range;
    m_vkd->vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0,
                                nullptr, 0, nullptr, 1, &barrier);
    VkClearColorValue clear = {};
    clear.float32[0] = color[0];
    clear.float32[1] = color[1];
    clear.float32[2] = color[2];
    clear.float32[3] = 1.0f;
    m_vkd->vkCmdClearColorImage(cmd, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &clear, 1, &range);
    barrier.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    barrier.dstAccessMask = 0;
    barrier.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    barrier.newLayout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
    m_vkd->vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, 0, 0,
                                nullptr, 0, nullptr, 1, &barrier);
    list->setWsiSemaphores(sync);
    list->finalizeSubmission();
    m_device->submitCommandList(list, tracker, frameId, nullptr);
  }

  // Travels with the frames' work when set.
  Rc<VexaLatencyTracker> tracker;
  VkFormat lastFormat = VK_FORMAT_UNDEFINED;
  VkExtent3D lastExtent = {};
  VkResult presentResult = VK_NOT_READY;

private:
  Rc<VexaDevice> m_device;
  Rc<VexaDeviceFunctions> m_vkd;
};

}  // namespace vexa::test
