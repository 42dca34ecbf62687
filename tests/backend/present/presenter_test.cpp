#include "backend/present/presenter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "backend/device/device.h"
#include "backend/device/device_fixture.h"
#include "backend/memory/image.h"
#include "support/log_watch.h"
#include "support/present_result_override.h"
#include "support/screen_capture.h"
#include "support/win32_env.h"
#include "support/win32_test_window.h"
#include "support/window_presenter.h"
#include "util/error.h"
#include "util/thread.h"
#include "wsi/wsi.h"

namespace vexa {
namespace {

using test::FirstFrameId;
using test::FrameRenderer;
using test::frameColor;
using test::GlideFormat;
using test::LogWatch;
using test::SpiedDevice;
using test::TestWindow;

using F = VexaDeviceFunctions;

// The swap-chain property blocks the log holds, each as its seven lines
// without the level prefix.
std::vector<std::vector<std::string>> propertyBlocks(const LogWatch& log) {
  std::vector<std::vector<std::string>> blocks;
  const std::vector<std::string> lines = log.lines();
  for (size_t i = 0; i < lines.size(); i++) {
    if (lines[i] != "info:  Presenter: Actual swapchain properties:" || i + 7 > lines.size())
      continue;
    std::vector<std::string> block;
    for (size_t j = i; j < i + 7; j++)
      block.push_back(lines[j].substr(7));
    blocks.push_back(block);
  }
  return blocks;
}

class PresenterTest : public testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(LogWatch().available()) << "run through tools/wine-test";
    m_device = test::createSpiedDevice(false);
    m_device.spy->wrap<&F::vkCreateSwapchainKHR>();
    m_device.spy->wrap<&F::vkWaitForFences>();
  }

  Rc<Presenter> createPresenter(const Rc<sync::Signal>& signal, PresenterDesc desc = {}) {
    return test::createWindowPresenter(m_device.device, m_window, signal, desc);
  }

  VkExtent2D clientExtent() const { return test::clientExtent(m_window); }

  uint32_t swapchainsCreated() const { return m_device.spy->calls<&F::vkCreateSwapchainKHR>(); }

  SpiedDevice m_device;
  TestWindow m_window;
};

TEST_F(PresenterTest, PresentsFramesUntilTheSignalReachesTheLast) {
  LogWatch log;
  Rc<sync::CallbackFence> signal = new sync::CallbackFence(3);
  Rc<Presenter> presenter = createPresenter(signal);
  FrameRenderer renderer(m_device.device);
  const uint64_t lastFrameId = FirstFrameId + 119;
  for (uint64_t frameId = FirstFrameId; frameId <= lastFrameId; frameId++) {
    ASSERT_EQ(VK_SUCCESS, renderer.render(presenter, frameId)) << "frame " << frameId;
    ASSERT_EQ(VK_SUCCESS, renderer.presentResult) << "frame " << frameId;
  }
  signal->wait(lastFrameId);
  EXPECT_EQ(lastFrameId, signal->value());
  EXPECT_EQ(1u, swapchainsCreated());
  EXPECT_EQ(120u, m_device.device->getStatCounters().get(VexaStatCounter::QueuePresents));
  EXPECT_EQ(120u, m_device.device->getPresentCount());

  const auto blocks = propertyBlocks(log);
  ASSERT_EQ(1u, blocks.size()) << log.text();
  const VkExtent2D extent = clientExtent();
  EXPECT_EQ("Presenter: Actual swapchain properties:", blocks[0][0]);
  EXPECT_EQ(str::format("  Format:          ", renderer.lastFormat), blocks[0][1]);
  EXPECT_EQ("  Color space:     VK_COLOR_SPACE_SRGB_NONLINEAR_KHR", blocks[0][2]);
  EXPECT_EQ(0u, blocks[0][3].find("  Present mode:    VK_PRESENT_MODE_FIFO_KHR (dynamic: ")) << blocks[0][3];
  EXPECT_EQ(str::format("  Buffer size:     ", extent.width, "x", extent.height), blocks[0][4]);
  EXPECT_EQ(0u, blocks[0][5].find("  Image count:     ")) << blocks[0][5];
  EXPECT_EQ("  Timing:          no", blocks[0][6]);

  // The last image stays on screen; the centre of the client area shows it.
  ASSERT_TRUE(test::screenCaptureAvailable()) << "run through tools/screen-test";
  RECT client = m_window.clientRect();
  POINT centre = {(client.left + client.right) / 2, (client.top + client.bottom) / 2};
  ClientToScreen(m_window.handle(), &centre);
  const std::array<float, 3> color = frameColor(lastFrameId);
  const test::ScreenCapture capture = test::captureScreenShowing(
      uint32_t(centre.x), uint32_t(centre.y),
      {uint8_t(color[0] * 255), uint8_t(color[1] * 255), uint8_t(color[2] * 255)});
  ASSERT_EQ(size_t(capture.width) * capture.height * 3, capture.rgb.size());
  const std::array<uint8_t, 3> pixel = capture.pixel(uint32_t(centre.x), uint32_t(centre.y));
  for (int c = 0; c < 3; c++)
    EXPECT_EQ(int(color[c] * 255), int(pixel[c])) << "channel " << c;
}

TEST_F(PresenterTest, VsyncTogglesRecreateOnlyWithoutADynamicPair) {
  LogWatch log;
  Rc<Presenter> presenter = createPresenter(new sync::CallbackFence(3));
  FrameRenderer renderer(m_device.device);
  uint64_t frameId = FirstFrameId;
  ASSERT_EQ(VK_SUCCESS, renderer.render(presenter, frameId++));
  ASSERT_EQ(1u, propertyBlocks(log).size());
  // Wine may or may not expose swapchain maintenance; the log says which.
  const bool dynamic = propertyBlocks(log)[0][3].find("(dynamic: yes)") != std::string::npos;
  for (uint32_t interval : {0u, 1u, 0u, 1u}) {
    presenter->setSyncInterval(interval);
    ASSERT_EQ(VK_SUCCESS, renderer.render(presenter, frameId++));
  }
  EXPECT_EQ(dynamic ? 1u : 5u, propertyBlocks(log).size()) << log.text();
  EXPECT_EQ(dynamic ? 1u : 5u, swapchainsCreated());
}

TEST_F(PresenterTest, SettingsRecreateAtTheNextAcquisitionOnlyWhenTheyChange) {
  LogWatch log;
  Rc<Presenter> presenter = createPresenter(new sync::CallbackFence(3));
  FrameRenderer renderer(m_device.device);
  uint64_t frameId = FirstFrameId;
  ASSERT_EQ(VK_SUCCESS, renderer.render(presenter, frameId++));

  presenter->setSurfaceFormat(GlideFormat);
  presenter->setSurfaceExtent(clientExtent());
  presenter->setSyncInterval(2);
  ASSERT_EQ(VK_SUCCESS, renderer.render(presenter, frameId++));
  EXPECT_EQ(1u, swapchainsCreated());

  presenter->setSurfaceFormat({VK_FORMAT_B8G8R8A8_UNORM, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR});
  EXPECT_EQ(1u, swapchainsCreated()) << "setters only record the wish";
  ASSERT_EQ(VK_SUCCESS, renderer.render(presenter, frameId++));
  EXPECT_EQ(2u, swapchainsCreated());
  EXPECT_EQ(VK_FORMAT_B8G8R8A8_UNORM, renderer.lastFormat);

  // A window of a new size: the surface reports it, the presenter rebuilds
  // at the acquisition after the present or acquisition that noticed.
  SetWindowPos(m_window.handle(), nullptr, 0, 0, 300, 200, SWP_NOMOVE | SWP_NOZORDER);
  TestWindow::pumpMessages();
  const VkExtent2D resized = clientExtent();
  for (int i = 0; i < 3 && renderer.lastExtent.width != resized.width; i++) {
    const VkResult result = renderer.render(presenter, frameId++);
    ASSERT_TRUE(result == VK_SUCCESS || result == VK_SUBOPTIMAL_KHR) << result;
  }
  EXPECT_EQ(resized.width, renderer.lastExtent.width);
  EXPECT_EQ(resized.height, renderer.lastExtent.height);
  EXPECT_EQ(3u, swapchainsCreated());
  EXPECT_EQ(3u, propertyBlocks(log).size());
}

// A minimised window's surface reports a 0x0 extent.
TEST_F(PresenterTest, MinimisedWindowIsNotReadyAndCreatesNothing) {
  LogWatch log;
  Rc<Presenter> presenter = createPresenter(new sync::CallbackFence(3));
  FrameRenderer renderer(m_device.device);
  uint64_t frameId = FirstFrameId;
  auto minimise = [this](int command) {
    ShowWindow(m_window.handle(), command);
    TestWindow::pumpMessages();
  };
  minimise(SW_MINIMIZE);
  for (int i = 0; i < 2; i++)
    EXPECT_EQ(VK_NOT_READY, renderer.render(presenter, frameId++));
  EXPECT_EQ(0u, swapchainsCreated());
  minimise(SW_RESTORE);
  EXPECT_EQ(VK_SUCCESS, renderer.render(presenter, frameId++));
  EXPECT_EQ(1u, swapchainsCreated());

  // Minimised while a swap chain stands: it goes at the next rebuild, which
  // says once why nothing replaces it.
  const char* refused = "info:  Presenter: Surface does not allow swapchain creation.";
  presenter->setSurfaceExtent({64, 64});
  minimise(SW_MINIMIZE);
  for (int i = 0; i < 2; i++)
    EXPECT_EQ(VK_NOT_READY, renderer.render(presenter, frameId++));
  EXPECT_EQ(1u, log.count(refused)) << log.text();
  EXPECT_EQ(1u, swapchainsCreated());
  minimise(SW_RESTORE);
  EXPECT_EQ(VK_SUCCESS, renderer.render(presenter, frameId++));
  EXPECT_EQ(2u, swapchainsCreated());
}

// The CTest time-out guards these: a frame thread that is never joined, or
// a full frame queue, hangs the program.
TEST_F(PresenterTest, DestructionJoinsTheFrameThreadWithFramesStillQueued) {
  Rc<sync::CallbackFence> signal = new sync::CallbackFence(3);
  Rc<Presenter> presenter = createPresenter(signal);
  FrameRenderer renderer(m_device.device);
  PresenterSync sync;
  Rc<VexaImage> image;
  // The GPU work of these frames is never reported complete, so the signal
  // stays while the frame thread has finished them.
  for (uint64_t frameId = FirstFrameId; frameId < FirstFrameId + 8; frameId++) {
    ASSERT_EQ(VK_SUCCESS, presenter->acquireNextImage(sync, image));
    renderer.submitClear(sync, image->handle(), frameColor(frameId), frameId);
    m_device.device->waitForIdle();
    ASSERT_EQ(VK_SUCCESS, presenter->presentImage(frameId, nullptr, 0, nullptr));
  }
  image = nullptr;
  presenter = nullptr;
  EXPECT_EQ(3u, signal->value());
}

TEST_F(PresenterTest, DestructionJoinsTheFrameThreadWhenNothingWasPresented) {
  Rc<Presenter> presenter = createPresenter(new sync::CallbackFence(3));
  PresenterSync sync;
  Rc<VexaImage> image;
  // The acquisition creates the swap chain and with it the frame thread.
  ASSERT_EQ(VK_SUCCESS, presenter->acquireNextImage(sync, image));
  image = nullptr;
  presenter = nullptr;
}

TEST_F(PresenterTest, WithoutASignalPresentsNeverBlock) {
  Rc<Presenter> presenter = createPresenter(nullptr);
  FrameRenderer renderer(m_device.device);
  // More presents than the frame queue holds.
  for (uint64_t frameId = FirstFrameId; frameId < FirstFrameId + 40; frameId++)
    ASSERT_EQ(VK_SUCCESS, renderer.render(presenter, frameId)) << "frame " << frameId;
}

TEST_F(PresenterTest, ADroppedPresentReleasesSurfaceDestructionAndSignalsTheFrame) {
  Rc<sync::CallbackFence> signal = new sync::CallbackFence(3);
  Rc<Presenter> presenter = createPresenter(signal);
  FrameRenderer renderer(m_device.device);
  PresenterSync sync;
  Rc<VexaImage> image;
  ASSERT_EQ(VK_SUCCESS, presenter->acquireNextImage(sync, image));
  // The image's work ran, but its present is dropped, as the submission
  // path drops every present after a device loss.
  renderer.submitClear(sync, image->handle(), frameColor(FirstFrameId), FirstFrameId);
  m_device.device->waitForIdle();
  image = nullptr;

  thread destroyer([&] { presenter->destroySurface(); });
  presenter->dropPresent(FirstFrameId);
  destroyer.join();
  EXPECT_EQ(FirstFrameId, signal->value());
}

// The device is lost at the submission of the image's work.
VkResult VKAPI_CALL lostSubmit(VkQueue, uint32_t, const VkSubmitInfo2*, VkFence) {
  return VK_ERROR_DEVICE_LOST;
}

TEST_F(PresenterTest, AnAcquisitionWaitingOnALostDeviceReturnsItsStatus) {
  Rc<sync::CallbackFence> signal = new sync::CallbackFence(3);
  Rc<Presenter> presenter = createPresenter(signal);
  FrameRenderer renderer(m_device.device);
  ASSERT_EQ(VK_SUCCESS, renderer.render(presenter, FirstFrameId));
  // The loss is staged on a healthy device: after it nothing waits for the
  // GPU any more, so the work before it must be done.
  m_device.device->waitForIdle();
  const uint64_t frameId = FirstFrameId + 1;
  PresenterSync sync;
  Rc<VexaImage> image;
  ASSERT_EQ(VK_SUCCESS, presenter->acquireNextImage(sync, image));

  // The next acquisition waits for the image handed out; the submission
  // path drops its present once the device is lost.
  VkResult waited = VK_SUCCESS;
  thread next([&] {
    PresenterSync nextSync;
    Rc<VexaImage> nextImage;
    waited = presenter->acquireNextImage(nextSync, nextImage);
  });
  VexaDeviceFunctions& vkd = *m_device.spy->functions().ptr();
  const PFN_vkQueueSubmit2 realSubmit = vkd.vkQueueSubmit2;
  vkd.vkQueueSubmit2 = lostSubmit;
  renderer.submitClear(sync, image->handle(), frameColor(frameId), frameId);
  m_device.device->presentImage(presenter, nullptr, frameId, 0, nullptr, nullptr);
  next.join();
  vkd.vkQueueSubmit2 = realSubmit;
  EXPECT_EQ(VK_ERROR_DEVICE_LOST, waited);
  signal->wait(frameId);
  EXPECT_EQ(frameId, signal->value());
}

TEST_F(PresenterTest, SurfaceCreationFailuresInTheConstructor) {
  PresenterDesc desc;
  int calls = 0;
  // A window still held by another swap chain only defers the surface.
  Rc<Presenter> deferred = new Presenter(m_device.device, nullptr, desc, [&](VkSurfaceKHR*) {
    calls++;
    return VK_ERROR_NATIVE_WINDOW_IN_USE_KHR;
  });
  EXPECT_EQ(1, calls);
  try {
    Rc<Presenter> failed = new Presenter(m_device.device, nullptr, desc,
                                         [](VkSurfaceKHR*) { return VK_ERROR_OUT_OF_HOST_MEMORY; });
    ADD_FAILURE() << "construction succeeded";
  } catch (const VexaError& error) {
    EXPECT_EQ("Failed to create Vulkan surface, VK_ERROR_OUT_OF_HOST_MEMORY", error.message());
  }
}

// A surface without formats: the query answers an empty list.
VkResult VKAPI_CALL noFormats2(VkPhysicalDevice, const VkPhysicalDeviceSurfaceInfo2KHR*, uint32_t* count,
                               VkSurfaceFormat2KHR*) {
  *count = 0;
  return VK_SUCCESS;
}

VkResult VKAPI_CALL noFormats(VkPhysicalDevice, VkSurfaceKHR, uint32_t* count, VkSurfaceFormatKHR*) {
  *count = 0;
  return VK_SUCCESS;
}

TEST_F(PresenterTest, ASurfaceWithoutFormatsFailsCreationWithAnError) {
  LogWatch log;
  Rc<Presenter> presenter = createPresenter(new sync::CallbackFence(3));
  VexaInstanceFunctions& vki = *m_device.device->instance()->vki().ptr();
  const auto realFormats2 = vki.vkGetPhysicalDeviceSurfaceFormats2KHR;
  const auto realFormats = vki.vkGetPhysicalDeviceSurfaceFormatsKHR;
  vki.vkGetPhysicalDeviceSurfaceFormats2KHR = noFormats2;
  vki.vkGetPhysicalDeviceSurfaceFormatsKHR = noFormats;
  PresenterSync sync;
  Rc<VexaImage> image;
  const VkResult result = presenter->acquireNextImage(sync, image);
  vki.vkGetPhysicalDeviceSurfaceFormats2KHR = realFormats2;
  vki.vkGetPhysicalDeviceSurfaceFormatsKHR = realFormats;
  EXPECT_LT(result, 0);
  EXPECT_EQ(nullptr, image);
  EXPECT_EQ(0u, swapchainsCreated());
  EXPECT_TRUE(log.contains("err:   Presenter: Surface reports no formats")) << log.text();
}

// A surface that calls no present mode compatible with any other, even with
// itself; everything else is the driver's answer.
PFN_vkGetPhysicalDeviceSurfaceCapabilities2KHR realCapabilities2 = nullptr;

VkResult VKAPI_CALL noCompatibleModes(VkPhysicalDevice adapter, const VkPhysicalDeviceSurfaceInfo2KHR* info,
                                      VkSurfaceCapabilities2KHR* caps) {
  VkResult result = realCapabilities2(adapter, info, caps);
  for (auto* next = static_cast<VkBaseOutStructure*>(caps->pNext); next; next = next->pNext) {
    if (next->sType == VK_STRUCTURE_TYPE_SURFACE_PRESENT_MODE_COMPATIBILITY_EXT)
      reinterpret_cast<VkSurfacePresentModeCompatibilityEXT*>(next)->presentModeCount = 0;
  }
  return result;
}

TEST_F(PresenterTest, NoCompatiblePresentModeKeepsTheSurfaceMinimum) {
  LogWatch log;
  Rc<Presenter> presenter = createPresenter(new sync::CallbackFence(3));
  VexaInstanceFunctions& vki = *m_device.device->instance()->vki().ptr();
  realCapabilities2 = vki.vkGetPhysicalDeviceSurfaceCapabilities2KHR;
  vki.vkGetPhysicalDeviceSurfaceCapabilities2KHR = noCompatibleModes;
  FrameRenderer renderer(m_device.device);
  const VkResult result = renderer.render(presenter, FirstFrameId);
  vki.vkGetPhysicalDeviceSurfaceCapabilities2KHR = realCapabilities2;
  ASSERT_EQ(VK_SUCCESS, result);

  VkSurfaceCapabilitiesKHR caps = {};
  VkSurfaceKHR surface = VK_NULL_HANDLE;
  const Rc<VexaInstance>& instance = m_device.device->instance();
  {
    // A second surface of the same window only reads its limits.
    ASSERT_EQ(VK_SUCCESS, wsi::createSurface(m_window.handle(), instance->vkl()->vkGetInstanceProcAddr(),
                                             instance->handle(), &surface));
    vki.vkGetPhysicalDeviceSurfaceCapabilitiesKHR(m_device.device->adapter()->handle(), surface, &caps);
    vki.vkDestroySurfaceKHR(instance->handle(), surface, nullptr);
  }
  const auto created = m_device.spy->lastInfo<&F::vkCreateSwapchainKHR>();
  ASSERT_EQ(1u, created.size());
  EXPECT_EQ(caps.minImageCount + 1, created[0].minImageCount);
  const auto blocks = propertyBlocks(log);
  ASSERT_EQ(1u, blocks.size());
  EXPECT_EQ(std::string::npos, blocks[0][3].find("(dynamic: yes)")) << blocks[0][3];
}

// With swapchain maintenance a failed present still signals its fence,
// except under gamescope's layer, which the variable names exactly as "1".
TEST_F(PresenterTest, AFailedPresentLeavesItsFencePendingUnlessGamescopeSaysOtherwise) {
  for (const char* value : {"1", "true", "11"}) {
    SCOPED_TRACE(value);
    test::ScopedEnv gamescope("ENABLE_GAMESCOPE_WSI", value);
    LogWatch log;
    Rc<Presenter> presenter = createPresenter(new sync::CallbackFence(3));
    FrameRenderer renderer(m_device.device);
    ASSERT_EQ(VK_SUCCESS, renderer.render(presenter, FirstFrameId));
    if (propertyBlocks(log)[0][3].find("(dynamic: yes)") == std::string::npos)
      GTEST_SKIP() << "Wine offers no swapchain maintenance here";

    PresenterSync sync;
    Rc<VexaImage> image;
    ASSERT_EQ(VK_SUCCESS, presenter->acquireNextImage(sync, image));
    renderer.submitClear(sync, image->handle(), frameColor(FirstFrameId + 1), FirstFrameId + 1);
    m_device.device->waitForIdle();
    {
      // The driver presents, fence and all, but reports the swap chain out of date.
      test::PresentResultOverride outOfDate(*m_device.spy->functions().ptr(), VK_ERROR_OUT_OF_DATE_KHR);
      EXPECT_EQ(VK_ERROR_OUT_OF_DATE_KHR, presenter->presentImage(FirstFrameId + 1, nullptr, 0, nullptr));
    }
    image = nullptr;

    // The driver did present: let it finish, so that only the presenter's
    // own waits are seen.
    const Rc<VexaDeviceFunctions>& real = m_device.spy->real();
    real->vkWaitForFences(real->device(), 1, &sync.fence, VK_TRUE, UINT64_MAX);
    std::vector<VkFence> waited;
    m_device.spy->onCall<&F::vkWaitForFences>(
        [&](VkDevice, uint32_t count, const VkFence* fences, VkBool32, uint64_t) {
          waited.insert(waited.end(), fences, fences + count);
        });
    presenter->destroySurface();
    m_device.spy->onCall<&F::vkWaitForFences>([](VkDevice, uint32_t, const VkFence*, VkBool32, uint64_t) {});
    const bool fenceWaited = std::find(waited.begin(), waited.end(), sync.fence) != waited.end();
    EXPECT_EQ(std::string(value) != "1", fenceWaited);
  }
}

TEST_F(PresenterTest, LowLatencyWithoutDriverSupport) {
  Rc<Presenter> presenter = createPresenter(new sync::CallbackFence(3));
  FrameRenderer renderer(m_device.device);
  ASSERT_EQ(VK_SUCCESS, renderer.render(presenter, FirstFrameId));
  // The first marker asks for low-latency swap chains: a recreation, and
  // still no driver call on a device without the extension.
  const uint64_t before = uint64_t(perf_clock::now().time_since_epoch().count());
  const uint64_t marker = presenter->setLatencyMarker(FirstFrameId, VK_LATENCY_MARKER_SIMULATION_START_NV);
  EXPECT_GE(marker, before);
  EXPECT_LE(marker, uint64_t(perf_clock::now().time_since_epoch().count()));
  ASSERT_EQ(VK_SUCCESS, renderer.render(presenter, FirstFrameId + 1));
  EXPECT_EQ(2u, swapchainsCreated());
  EXPECT_EQ(0u, presenter->latencySleep());
  VkLatencyTimingsFrameReportNV report = {};
  report.sType = VK_STRUCTURE_TYPE_LATENCY_TIMINGS_FRAME_REPORT_NV;
  EXPECT_EQ(0u, presenter->getLatencyTimings(1, &report));
  // An all-zero mode as the very first call leaves low latency off.
  presenter = nullptr;
  Rc<Presenter> untouched = createPresenter(new sync::CallbackFence(3));
  VkLatencySleepModeInfoNV off = {};
  off.sType = VK_STRUCTURE_TYPE_LATENCY_SLEEP_MODE_INFO_NV;
  untouched->setLatencySleepMode(off);
  ASSERT_EQ(VK_SUCCESS, renderer.render(untouched, FirstFrameId));
  ASSERT_EQ(VK_SUCCESS, renderer.render(untouched, FirstFrameId + 1));
  EXPECT_EQ(3u, swapchainsCreated());
}

}  // namespace
}  // namespace vexa
