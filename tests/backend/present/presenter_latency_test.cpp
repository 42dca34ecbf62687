#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "backend/device/device.h"
#include "backend/device/device_fixture.h"
#include "backend/present/presenter.h"
#include "support/log_watch.h"
#include "support/win32_test_window.h"
#include "support/window_presenter.h"

namespace vexa {
namespace {

using test::FirstFrameId;
using test::FrameRenderer;
using test::SpiedDevice;

// Lavapipe has no VK_NV_low_latency2: the device claims it, the four entry
// points are scripted here, and swap-chain creation passes the real driver
// everything but the latency structure, whose request is recorded.
struct LowLatencyScript {
  const VexaDeviceFunctions* real = nullptr;
  PFN_vkCreateSwapchainKHR createSwapchain = nullptr;
  PFN_vkWaitSemaphores waitSemaphores = nullptr;
  std::vector<VkBool32> swapchainLatencyModes;
  std::vector<VkLatencySleepModeInfoNV> modes;
  std::vector<uint64_t> sleepValues;
  VkResult sleepResult = VK_SUCCESS;
  // Off: the driver accepts sleeps but never ends them, as a hung GPU.
  bool sleepSignals = true;
  VkSemaphore sleepSemaphore = VK_NULL_HANDLE;
  // The timeout of every wait for a sleep's semaphore.
  std::vector<uint64_t> sleepWaitTimeouts;
  std::vector<VkSetLatencyMarkerInfoNV> markers;
  uint32_t timingsWritten = 0;
};
LowLatencyScript script;

VkResult VKAPI_CALL createSwapchain(VkDevice device, const VkSwapchainCreateInfoKHR* info,
                                    const VkAllocationCallbacks* allocator, VkSwapchainKHR* swapchain) {
  VkSwapchainCreateInfoKHR copy = *info;
  VkBaseInStructure* previous = reinterpret_cast<VkBaseInStructure*>(&copy);
  for (auto* next = static_cast<const VkBaseInStructure*>(copy.pNext); next; next = next->pNext) {
    if (next->sType == VK_STRUCTURE_TYPE_SWAPCHAIN_LATENCY_CREATE_INFO_NV) {
      script.swapchainLatencyModes.push_back(
          reinterpret_cast<const VkSwapchainLatencyCreateInfoNV*>(next)->latencyModeEnable);
      // The chain is the presenter's; only this copy's link is changed.
      previous->pNext = next->pNext;
      break;
    }
    previous = const_cast<VkBaseInStructure*>(next);
  }
  return script.createSwapchain(device, &copy, allocator, swapchain);
}

VkResult VKAPI_CALL setSleepMode(VkDevice, VkSwapchainKHR, const VkLatencySleepModeInfoNV* info) {
  script.modes.push_back(*info);
  return VK_SUCCESS;
}

// A refused sleep signals nothing.
VkResult VKAPI_CALL latencySleep(VkDevice device, VkSwapchainKHR, const VkLatencySleepInfoNV* info) {
  script.sleepValues.push_back(info->value);
  script.sleepSemaphore = info->signalSemaphore;
  if (script.sleepResult != VK_SUCCESS || !script.sleepSignals)
    return script.sleepResult;
  VkSemaphoreSignalInfo signal = {};
  signal.sType = VK_STRUCTURE_TYPE_SEMAPHORE_SIGNAL_INFO;
  signal.semaphore = info->signalSemaphore;
  signal.value = info->value;
  return script.real->vkSignalSemaphore(device, &signal);
}

// A wait for a sleep that never ends runs out its whole timeout; the wait
// answers at once what a driver would answer once the time had passed.
VkResult VKAPI_CALL waitSemaphores(VkDevice device, const VkSemaphoreWaitInfo* info, uint64_t timeout) {
  if (info->semaphoreCount == 1 && info->pSemaphores[0] == script.sleepSemaphore) {
    script.sleepWaitTimeouts.push_back(timeout);
    if (!script.sleepSignals)
      return VK_TIMEOUT;
  }
  return script.waitSemaphores(device, info, timeout);
}

void VKAPI_CALL setMarker(VkDevice, VkSwapchainKHR, const VkSetLatencyMarkerInfoNV* info) {
  script.markers.push_back(*info);
}

void VKAPI_CALL getTimings(VkDevice, VkSwapchainKHR, VkGetLatencyMarkerInfoNV* info) {
  info->timingCount = std::min(info->timingCount, script.timingsWritten);
  for (uint32_t i = 0; i < info->timingCount; i++)
    info->pTimings[i].presentID = i + 1;
}

class PresenterLowLatencyTest : public testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(test::LogWatch().available()) << "run through tools/wine-test";
    script = LowLatencyScript();
    m_device = test::createSpiedDevice(false, [](VexaDeviceSetup& setup) {
      script.real = setup.vkd.ptr();
      script.createSwapchain = setup.vkd->vkCreateSwapchainKHR;
      setup.vkd->vkCreateSwapchainKHR = createSwapchain;
      setup.vkd->vkSetLatencySleepModeNV = setSleepMode;
      setup.vkd->vkLatencySleepNV = latencySleep;
      script.waitSemaphores = setup.vkd->vkWaitSemaphores;
      setup.vkd->vkWaitSemaphores = waitSemaphores;
      setup.vkd->vkSetLatencyMarkerNV = setMarker;
      setup.vkd->vkGetLatencyTimingsNV = getTimings;
      setup.adjustFeatures = [](VexaDeviceFeatures& features) { features.nvLowLatency2 = VK_TRUE; };
    });
    m_presenter = test::createWindowPresenter(m_device.device, m_window, new sync::CallbackFence(3));
  }

  void TearDown() override { m_presenter = nullptr; }

  static VkLatencySleepModeInfoNV mode(uint32_t intervalUs) {
    VkLatencySleepModeInfoNV info = {};
    info.sType = VK_STRUCTURE_TYPE_LATENCY_SLEEP_MODE_INFO_NV;
    info.lowLatencyMode = VK_TRUE;
    info.lowLatencyBoost = VK_TRUE;
    info.minimumIntervalUs = intervalUs;
    return info;
  }

  SpiedDevice m_device;
  test::TestWindow m_window;
  Rc<Presenter> m_presenter;
};

// The mode set before low latency was on reaches the driver at the first
// acquisition of the recreated swap chain, and again at the first of every
// later one; sleeps count on across swap chains.
TEST_F(PresenterLowLatencyTest, ModeFollowsEverySwapChainAndSleepsCountOn) {
  FrameRenderer renderer(m_device.device);
  ASSERT_EQ(VK_SUCCESS, renderer.render(m_presenter, FirstFrameId));
  EXPECT_EQ(std::vector<VkBool32>{VK_FALSE}, script.swapchainLatencyModes);
  EXPECT_EQ(0u, m_presenter->latencySleep()) << "slept before the swap chain had low latency";

  m_presenter->setLatencySleepMode(mode(16'666));
  EXPECT_TRUE(script.modes.empty()) << "applied before the next acquisition";
  ASSERT_EQ(VK_SUCCESS, renderer.render(m_presenter, FirstFrameId + 1));
  EXPECT_EQ((std::vector<VkBool32>{VK_FALSE, VK_TRUE}), script.swapchainLatencyModes);
  ASSERT_EQ(1u, script.modes.size());
  EXPECT_EQ(16'666u, script.modes[0].minimumIntervalUs);
  m_presenter->latencySleep();
  m_presenter->latencySleep();

  // An identical mode is not applied again; recreation applies it anew.
  m_presenter->setLatencySleepMode(mode(16'666));
  ASSERT_EQ(VK_SUCCESS, renderer.render(m_presenter, FirstFrameId + 2));
  EXPECT_EQ(1u, script.modes.size());
  VkExtent2D smaller = test::clientExtent(m_window);
  smaller.width -= 8;
  m_presenter->setSurfaceExtent(smaller);
  ASSERT_EQ(VK_SUCCESS, renderer.render(m_presenter, FirstFrameId + 3));
  EXPECT_EQ(3u, script.swapchainLatencyModes.size());
  EXPECT_EQ(2u, script.modes.size());
  m_presenter->latencySleep();
  EXPECT_EQ((std::vector<uint64_t>{1, 2, 3}), script.sleepValues);

  const uint64_t marker = m_presenter->setLatencyMarker(FirstFrameId + 3, VK_LATENCY_MARKER_PRESENT_START_NV);
  EXPECT_NE(0u, marker);
  ASSERT_EQ(1u, script.markers.size());
  EXPECT_EQ(FirstFrameId + 3, script.markers[0].presentID);
  EXPECT_EQ(VK_LATENCY_MARKER_PRESENT_START_NV, script.markers[0].marker);

  script.timingsWritten = 2;
  VkLatencyTimingsFrameReportNV reports[4] = {};
  for (VkLatencyTimingsFrameReportNV& report : reports)
    report.sType = VK_STRUCTURE_TYPE_LATENCY_TIMINGS_FRAME_REPORT_NV;
  EXPECT_EQ(2u, m_presenter->getLatencyTimings(4, reports));
  EXPECT_EQ(2u, reports[1].presentID);
}

// A sleep the driver refused never signals its value: the presenter does
// not wait for it.
TEST_F(PresenterLowLatencyTest, RefusedSleepReturnsAtOnce) {
  FrameRenderer renderer(m_device.device);
  m_presenter->setLatencySleepMode(mode(0));
  ASSERT_EQ(VK_SUCCESS, renderer.render(m_presenter, FirstFrameId));
  script.sleepResult = VK_ERROR_OUT_OF_HOST_MEMORY;
  EXPECT_EQ(0u, m_presenter->latencySleep());
  script.sleepResult = VK_SUCCESS;
  m_presenter->latencySleep();
  EXPECT_EQ((std::vector<uint64_t>{1, 2}), script.sleepValues);
}

// A sleep the driver accepted but never ends (a hung GPU, a lost device)
// holds the game's thread ten seconds at most, every time.
TEST_F(PresenterLowLatencyTest, WaitForASleepIsBoundedByTenSeconds) {
  FrameRenderer renderer(m_device.device);
  m_presenter->setLatencySleepMode(mode(0));
  ASSERT_EQ(VK_SUCCESS, renderer.render(m_presenter, FirstFrameId));
  script.sleepSignals = false;
  m_presenter->latencySleep();
  m_presenter->latencySleep();
  EXPECT_EQ((std::vector<uint64_t>{10'000'000'000, 10'000'000'000}), script.sleepWaitTimeouts);
}

}  // namespace
}  // namespace vexa
