#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <string>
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
using test::LogWatch;
using test::SpiedDevice;

constexpr uint64_t kRefresh60 = 16'666'666;
constexpr uint64_t kStageDomainId = 7;
// The swap chain's clock runs in nanoseconds this far ahead of the
// performance counter's (ticks of 100 ns).
constexpr uint64_t kStageClockOffset = 5'000'000'000;
constexpr uint64_t kTickNs = 100;

// Ticks of 100 ns that move only when told to or when a sleep ends.
class FakePresenterClock final : public PresenterClock {
public:
  perf_clock::time_point now() override { return perf_clock::time_point(perf_clock::duration(int64_t(ticks * kTickNs))); }

  perf_clock::time_point sleepFor(perf_clock::time_point start, int64_t duration) override {
    {
      std::lock_guard lock(mutex);
      wakeTimes.push_back(uint64_t(start.time_since_epoch().count()) + uint64_t(duration) * kTickNs);
    }
    const uint64_t wake = uint64_t(start.time_since_epoch().count()) / kTickNs + uint64_t(duration);
    uint64_t current = ticks.load();
    while (current < wake && !ticks.compare_exchange_weak(current, wake)) {
    }
    return now();
  }

  uint64_t counter() override { return ticks; }
  uint64_t frequency() override { return 1'000'000'000 / kTickNs; }

  std::vector<uint64_t> sleeps() {
    std::lock_guard lock(mutex);
    return wakeTimes;
  }

  std::atomic<uint64_t> ticks = 1'000'000'000;
  std::mutex mutex;
  // Nanoseconds each sleep was asked to end at.
  std::vector<uint64_t> wakeTimes;
};

struct PastRecord {
  uint64_t presentId = 0;
  VkTimeDomainKHR domain = VK_TIME_DOMAIN_PRESENT_STAGE_LOCAL_EXT;
  uint64_t domainId = kStageDomainId;
  uint32_t stage = VK_PRESENT_STAGE_IMAGE_FIRST_PIXEL_VISIBLE_BIT_EXT;
  uint64_t time = 0;
};

// Lavapipe has no VK_EXT_present_timing, present id 2 or present wait 2:
// the device claims them, the surface reports them, the timing entry
// points are scripted here, and swap-chain creation and presents reach
// the real driver without the flags and records it does not know.
struct TimingScript {
  std::mutex mutex;
  FakePresenterClock* clock = nullptr;
  PFN_vkGetPhysicalDeviceSurfaceCapabilities2KHR surfaceCaps = nullptr;
  PFN_vkCreateSwapchainKHR createSwapchain = nullptr;
  PFN_vkQueuePresentKHR queuePresent = nullptr;

  VkPresentTimingSurfaceCapabilitiesEXT caps = {};
  VkSwapchainTimingPropertiesEXT properties = {};
  std::vector<VkTimeDomainKHR> hostDomains = {VK_TIME_DOMAIN_DEVICE_KHR, VK_TIME_DOMAIN_QUERY_PERFORMANCE_COUNTER_KHR};
  VkResult presentResult = VK_SUCCESS;
  // Calibrations of this many domains fail.
  uint32_t failedCalibrationSize = 0;
  std::vector<PastRecord> pending;

  std::vector<VkSwapchainCreateFlagsKHR> createFlags;
  std::vector<uint32_t> queueSizes;
  std::vector<uint32_t> pastCapacities;
  std::vector<uint32_t> calibrations;
  std::vector<VkPresentTimingInfoEXT> presents;
  std::vector<uint64_t> waited;
};
TimingScript* timingScript = nullptr;

constexpr VkSwapchainCreateFlagsKHR kScriptedFlags = VK_SWAPCHAIN_CREATE_PRESENT_ID_2_BIT_KHR |
                                                     VK_SWAPCHAIN_CREATE_PRESENT_WAIT_2_BIT_KHR |
                                                     VK_SWAPCHAIN_CREATE_PRESENT_TIMING_BIT_EXT;

VkResult VKAPI_CALL scriptedSurfaceCaps(VkPhysicalDevice adapter, const VkPhysicalDeviceSurfaceInfo2KHR* info,
                                VkSurfaceCapabilities2KHR* caps) {
  bool scripted = false;
  for (auto* next = static_cast<VkBaseOutStructure*>(caps->pNext); next; next = next->pNext) {
    if (next->sType == VK_STRUCTURE_TYPE_PRESENT_TIMING_SURFACE_CAPABILITIES_EXT) {
      auto* timing = reinterpret_cast<VkPresentTimingSurfaceCapabilitiesEXT*>(next);
      VkBaseOutStructure* link = timing->pNext ? static_cast<VkBaseOutStructure*>(timing->pNext) : nullptr;
      *timing = timingScript->caps;
      timing->sType = VK_STRUCTURE_TYPE_PRESENT_TIMING_SURFACE_CAPABILITIES_EXT;
      timing->pNext = link;
      scripted = true;
    } else if (next->sType == VK_STRUCTURE_TYPE_SURFACE_CAPABILITIES_PRESENT_ID_2_KHR) {
      reinterpret_cast<VkSurfaceCapabilitiesPresentId2KHR*>(next)->presentId2Supported = VK_TRUE;
      scripted = true;
    } else if (next->sType == VK_STRUCTURE_TYPE_SURFACE_CAPABILITIES_PRESENT_WAIT_2_KHR) {
      reinterpret_cast<VkSurfaceCapabilitiesPresentWait2KHR*>(next)->presentWait2Supported = VK_TRUE;
      scripted = true;
    }
  }
  if (!scripted)
    return timingScript->surfaceCaps(adapter, info, caps);
  // The creation query chains nothing else: the driver sees a bare record.
  void* chain = caps->pNext;
  caps->pNext = nullptr;
  const VkResult result = timingScript->surfaceCaps(adapter, info, caps);
  caps->pNext = chain;
  return result;
}

VkResult VKAPI_CALL calibrateableDomains(VkPhysicalDevice, uint32_t* count, VkTimeDomainKHR* domains) {
  if (domains)
    std::copy_n(timingScript->hostDomains.begin(), std::min<size_t>(*count, timingScript->hostDomains.size()), domains);
  *count = uint32_t(timingScript->hostDomains.size());
  return VK_SUCCESS;
}

VkResult VKAPI_CALL createTimedSwapchain(VkDevice device, const VkSwapchainCreateInfoKHR* info,
                                    const VkAllocationCallbacks* allocator, VkSwapchainKHR* swapchain) {
  {
    std::lock_guard lock(timingScript->mutex);
    timingScript->createFlags.push_back(info->flags);
  }
  VkSwapchainCreateInfoKHR copy = *info;
  copy.flags &= ~kScriptedFlags;
  return timingScript->createSwapchain(device, &copy, allocator, swapchain);
}

VkResult VKAPI_CALL presentTimed(VkQueue queue, const VkPresentInfoKHR* info) {
  // The timing and id-2 records are the innermost: the chain is cut in
  // front of them for the call and mended after it.
  const VkBaseInStructure* owner = reinterpret_cast<const VkBaseInStructure*>(info);
  while (owner->pNext && owner->pNext->sType != VK_STRUCTURE_TYPE_PRESENT_TIMINGS_INFO_EXT &&
         owner->pNext->sType != VK_STRUCTURE_TYPE_PRESENT_ID_2_KHR)
    owner = owner->pNext;
  const VkBaseInStructure* cut = owner->pNext;
  VkPresentTimingInfoEXT timing = {};
  for (const VkBaseInStructure* next = cut; next; next = next->pNext) {
    if (next->sType == VK_STRUCTURE_TYPE_PRESENT_TIMINGS_INFO_EXT)
      timing = *reinterpret_cast<const VkPresentTimingsInfoEXT*>(next)->pTimingInfos;
  }
  const_cast<VkBaseInStructure*>(owner)->pNext = nullptr;
  const VkResult result = timingScript->queuePresent(queue, info);
  const_cast<VkBaseInStructure*>(owner)->pNext = cut;
  std::lock_guard lock(timingScript->mutex);
  timingScript->presents.push_back(timing);
  return result == VK_SUCCESS ? timingScript->presentResult : result;
}

VkResult VKAPI_CALL waitForPresent2(VkDevice, VkSwapchainKHR, const VkPresentWait2InfoKHR* info) {
  std::lock_guard lock(timingScript->mutex);
  timingScript->waited.push_back(info->presentId);
  return VK_SUCCESS;
}

VkResult VKAPI_CALL setQueueSize(VkDevice, VkSwapchainKHR, uint32_t size) {
  std::lock_guard lock(timingScript->mutex);
  timingScript->queueSizes.push_back(size);
  return VK_SUCCESS;
}

VkResult VKAPI_CALL timingProperties(VkDevice, VkSwapchainKHR, VkSwapchainTimingPropertiesEXT* properties,
                                     uint64_t* counter) {
  properties->refreshDuration = timingScript->properties.refreshDuration;
  properties->refreshInterval = timingScript->properties.refreshInterval;
  *counter = 1;
  return VK_SUCCESS;
}

VkResult VKAPI_CALL timeDomains(VkDevice, VkSwapchainKHR, VkSwapchainTimeDomainPropertiesEXT* properties,
                                uint64_t* counter) {
  static constexpr VkTimeDomainKHR domains[] = {VK_TIME_DOMAIN_SWAPCHAIN_LOCAL_EXT,
                                                VK_TIME_DOMAIN_PRESENT_STAGE_LOCAL_EXT};
  static constexpr uint64_t ids[] = {3, kStageDomainId};
  if (properties->pTimeDomains) {
    std::copy_n(domains, 2, properties->pTimeDomains);
    std::copy_n(ids, 2, properties->pTimeDomainIds);
  }
  properties->timeDomainCount = 2;
  if (counter)
    *counter = 1;
  return VK_SUCCESS;
}

VkResult VKAPI_CALL pastTimings(VkDevice, const VkPastPresentationTimingInfoEXT*,
                                VkPastPresentationTimingPropertiesEXT* properties) {
  std::lock_guard lock(timingScript->mutex);
  timingScript->pastCapacities.push_back(properties->presentationTimingCount);
  properties->timingPropertiesCounter = 1;
  properties->timeDomainsCounter = 1;
  const uint32_t count = std::min<uint32_t>(properties->presentationTimingCount, uint32_t(timingScript->pending.size()));
  for (uint32_t i = 0; i < count; i++) {
    VkPastPresentationTimingEXT& record = properties->pPresentationTimings[i];
    const PastRecord& past = timingScript->pending[i];
    record.presentId = past.presentId;
    record.timeDomain = past.domain;
    record.timeDomainId = past.domainId;
    record.reportComplete = VK_TRUE;
    record.presentStageCount = 1;
    record.pPresentStages[0] = {past.stage, past.time};
  }
  properties->presentationTimingCount = count;
  timingScript->pending.clear();
  return VK_SUCCESS;
}

// Swap-chain domains read the counter in nanoseconds plus the offset, so
// every mapping is exact.
VkResult VKAPI_CALL calibratedTimestamps(VkDevice, uint32_t count, const VkCalibratedTimestampInfoKHR* infos,
                                         uint64_t* timestamps, uint64_t* maxDeviation) {
  const uint64_t ticks = timingScript->clock->counter();
  for (uint32_t i = 0; i < count; i++) {
    timestamps[i] =
        infos[i].timeDomain == VK_TIME_DOMAIN_QUERY_PERFORMANCE_COUNTER_KHR ? ticks : ticks * kTickNs + kStageClockOffset;
  }
  *maxDeviation = 0;
  std::lock_guard lock(timingScript->mutex);
  timingScript->calibrations.push_back(count);
  return count == timingScript->failedCalibrationSize ? VK_ERROR_OUT_OF_HOST_MEMORY : VK_SUCCESS;
}

class PresenterTimingTest : public testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(LogWatch().available()) << "run through tools/wine-test";
    timingScript = &m_script;
    m_script.clock = &m_clock;
    m_script.caps.presentTimingSupported = VK_TRUE;
    m_script.caps.presentAtAbsoluteTimeSupported = VK_TRUE;
    m_script.caps.presentAtRelativeTimeSupported = VK_TRUE;
    m_script.caps.presentStageQueries = 0xE;
    m_script.properties.refreshDuration = kRefresh60;
    m_script.properties.refreshInterval = kRefresh60;
    m_device = test::createSpiedDevice(false, [](VexaDeviceSetup& setup) {
      VexaInstanceFunctions& vki = *setup.adapter->instance()->vki();
      timingScript->surfaceCaps = vki.vkGetPhysicalDeviceSurfaceCapabilities2KHR;
      vki.vkGetPhysicalDeviceSurfaceCapabilities2KHR = scriptedSurfaceCaps;
      vki.vkGetPhysicalDeviceCalibrateableTimeDomainsKHR = calibrateableDomains;
      timingScript->createSwapchain = setup.vkd->vkCreateSwapchainKHR;
      timingScript->queuePresent = setup.vkd->vkQueuePresentKHR;
      setup.vkd->vkCreateSwapchainKHR = createTimedSwapchain;
      setup.vkd->vkQueuePresentKHR = presentTimed;
      setup.vkd->vkWaitForPresent2KHR = waitForPresent2;
      setup.vkd->vkSetSwapchainPresentTimingQueueSizeEXT = setQueueSize;
      setup.vkd->vkGetSwapchainTimingPropertiesEXT = timingProperties;
      setup.vkd->vkGetSwapchainTimeDomainPropertiesEXT = timeDomains;
      setup.vkd->vkGetPastPresentationTimingEXT = pastTimings;
      setup.vkd->vkGetCalibratedTimestampsKHR = calibratedTimestamps;
      setup.adjustFeatures = [](VexaDeviceFeatures& features) {
        features.khrPresentId2.presentId2 = VK_TRUE;
        features.khrPresentWait2.presentWait2 = VK_TRUE;
        features.extPresentTiming.presentTiming = VK_TRUE;
      };
    });
    ASSERT_TRUE(m_device.device->instance()->extensions().khrGetSurfaceCapabilities2.specVersion);
  }

  // The device goes with the fixture, before the script it calls.
  void TearDown() override { m_presenter = nullptr; }

  void createPresenter() {
    m_signal = new sync::Fence();
    PresenterDesc desc;
    desc.clock = &m_clock;
    m_presenter = test::createWindowPresenter(m_device.device, m_window, m_signal, desc);
  }

  // Presents the frame and waits until the frame thread has finished it.
  void present(FrameRenderer& renderer, uint64_t frameId) {
    ASSERT_EQ(VK_SUCCESS, renderer.render(m_presenter, frameId));
    m_signal->wait(frameId);
  }

  VkPresentTimingInfoEXT lastPresent() {
    std::lock_guard lock(m_script.mutex);
    return m_script.presents.back();
  }

  FakePresenterClock m_clock;
  TimingScript m_script;
  SpiedDevice m_device;
  test::TestWindow m_window;
  Rc<sync::Signal> m_signal;
  Rc<Presenter> m_presenter;
};

// The stage is the first offered of 8, 4, 2 with absolute targets and of
// 4, 8, 2 without; with none of them, or without any of the three
// capabilities, the swap chain has no timing.
TEST_F(PresenterTimingTest, StageFollowsAbsoluteSupport) {
  struct Case {
    VkBool32 timing;
    VkBool32 absolute;
    uint32_t queries;
    uint32_t stage;
    const char* text;
  };
  const Case cases[] = {
      {VK_TRUE, VK_TRUE, 0xE, 8, "yes (absolute, relative)"},
      {VK_TRUE, VK_TRUE, 0x6, 4, "yes (absolute, relative)"},
      {VK_TRUE, VK_TRUE, 0x3, 2, "yes (absolute, relative)"},
      {VK_TRUE, VK_FALSE, 0xE, 4, "yes (relative)"},
      {VK_TRUE, VK_FALSE, 0xA, 8, "yes (relative)"},
      {VK_TRUE, VK_FALSE, 0x3, 2, "yes (relative)"},
      {VK_TRUE, VK_TRUE, 0x1, 0, "no"},
      {VK_FALSE, VK_TRUE, 0xE, 0, "no"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "queries " << c.queries << " absolute " << c.absolute);
    m_script.caps.presentTimingSupported = c.timing;
    m_script.caps.presentAtAbsoluteTimeSupported = c.absolute;
    m_script.caps.presentStageQueries = c.queries;
    m_script.presents.clear();
    m_script.createFlags.clear();
    LogWatch log;
    createPresenter();
    {
      FrameRenderer renderer(m_device.device);
      present(renderer, FirstFrameId);
    }
    ASSERT_EQ(1u, m_script.createFlags.size());
    EXPECT_EQ(c.stage != 0, (m_script.createFlags[0] & VK_SWAPCHAIN_CREATE_PRESENT_TIMING_BIT_EXT) != 0);
    EXPECT_EQ(c.stage, lastPresent().presentStageQueries);
    EXPECT_EQ(c.stage ? kStageDomainId : 0u, lastPresent().timeDomainId);
    EXPECT_TRUE(log.contains(std::string("  Timing:          ") + c.text)) << log.text();
    m_presenter = nullptr;
  }
}

// The limit against the display's 60 Hz: at the refresh rate timing stays
// off, 30 FPS is two refresh cycles of relative timing, 45 FPS fits no
// whole number of cycles and needs absolute targets.
TEST_F(PresenterTimingTest, ModeFollowsLimitAndRefresh) {
  LogWatch log;
  createPresenter();
  FrameRenderer renderer(m_device.device);
  present(renderer, FirstFrameId);
  EXPECT_EQ(1u, log.count("info:  Presenter: Reported refresh rate: 60.0 Hz \n")) << log.text();
  EXPECT_EQ(std::vector<uint32_t>{32}, m_script.queueSizes);

  LogWatch limits;
  m_presenter->setFrameRateLimit(60.0, 1);
  EXPECT_EQ(1u, limits.count("info:  Presenter: Present timing disabled\n")) << limits.text();
  present(renderer, FirstFrameId + 1);
  EXPECT_EQ(0u, lastPresent().flags);
  EXPECT_EQ(0u, lastPresent().targetTime);

  m_presenter->setFrameRateLimit(30.0, 1);
  EXPECT_TRUE(limits.contains("info:  Presenter: Relative timing enabled (30.0 FPS)\n")) << limits.text();
  present(renderer, FirstFrameId + 2);
  EXPECT_EQ(uint32_t(VK_PRESENT_TIMING_INFO_PRESENT_AT_RELATIVE_TIME_BIT_EXT), lastPresent().flags);
  EXPECT_EQ(33'333'332u, lastPresent().targetTime);
  EXPECT_EQ(8u, lastPresent().targetTimeDomainPresentStage);
  // The engine paces a relative frame: nothing sleeps on the frame thread.
  EXPECT_TRUE(m_clock.sleeps().empty());

  m_presenter->setFrameRateLimit(45.0, 1);
  EXPECT_TRUE(limits.contains("info:  Presenter: Absolute timing enabled (45.0 FPS)\n")) << limits.text();

  // Not a rate at all: no limit, as for the CPU limiter.
  m_presenter->setFrameRateLimit(std::nan(""), 1);
  EXPECT_EQ(2u, limits.count("info:  Presenter: Present timing disabled\n")) << limits.text();
  present(renderer, FirstFrameId + 3);
  EXPECT_EQ(0u, lastPresent().targetTime);
}

TEST_F(PresenterTimingTest, FortyFiveWithoutAbsoluteSupportTurnsTimingOff) {
  m_script.caps.presentAtAbsoluteTimeSupported = VK_FALSE;
  createPresenter();
  FrameRenderer renderer(m_device.device);
  present(renderer, FirstFrameId);
  LogWatch log;
  m_presenter->setFrameRateLimit(45.0, 1);
  EXPECT_EQ(1u, log.count("info:  Presenter: Absolute timing not supported, disabling timing.\n")) << log.text();
  present(renderer, FirstFrameId + 1);
  EXPECT_EQ(0u, lastPresent().targetTime);
  EXPECT_EQ(4u, lastPresent().presentStageQueries);
}

// Absolute frames go untimed until a report anchors the schedule; then
// each targets the anchor plus whole intervals, is not waited for but
// slept to its target on the performance counter, and a late report moves
// the anchor.
TEST_F(PresenterTimingTest, AbsoluteTargetsFollowTheAnchor) {
  constexpr uint64_t interval = 22'222'222;
  createPresenter();
  FrameRenderer renderer(m_device.device);
  m_presenter->setFrameRateLimit(45.0, 1);
  present(renderer, FirstFrameId);
  EXPECT_EQ(0u, lastPresent().targetTime);

  const uint64_t anchor = m_clock.ticks * kTickNs + kStageClockOffset + 1'000'000'000;
  m_script.pending.push_back({.presentId = FirstFrameId, .time = anchor});
  present(renderer, FirstFrameId + 1);
  EXPECT_EQ(0u, lastPresent().targetTime) << "targeted before the report was read";

  m_clock.wakeTimes.clear();
  present(renderer, FirstFrameId + 2);
  const uint64_t target = anchor + 2 * interval;
  EXPECT_EQ(target, lastPresent().targetTime);
  EXPECT_EQ(uint32_t(VK_PRESENT_TIMING_INFO_PRESENT_AT_NEAREST_REFRESH_CYCLE_BIT_EXT), lastPresent().flags);
  EXPECT_EQ(8u, lastPresent().targetTimeDomainPresentStage);
  {
    std::lock_guard lock(m_script.mutex);
    EXPECT_EQ(0, std::count(m_script.waited.begin(), m_script.waited.end(), FirstFrameId + 2));
    EXPECT_EQ(1, std::count(m_script.waited.begin(), m_script.waited.end(), FirstFrameId + 1));
  }
  // One sleep, to the target on the counter, and no limiter sleep besides.
  const std::vector<uint64_t> sleeps = m_clock.sleeps();
  ASSERT_EQ(1u, sleeps.size());
  EXPECT_NEAR(double(target - kStageClockOffset), double(sleeps[0]), double(kTickNs));

  // Reported later than its successor was due: the schedule restarts there.
  const uint64_t late = target + interval + 1'000;
  m_script.pending.push_back({.presentId = FirstFrameId + 2, .time = late});
  present(renderer, FirstFrameId + 3);
  EXPECT_EQ(anchor + 3 * interval, lastPresent().targetTime);
  present(renderer, FirstFrameId + 4);
  EXPECT_EQ(late + 2 * interval, lastPresent().targetTime);

  // On time: the anchor stays.
  m_script.pending.push_back({.presentId = FirstFrameId + 4, .time = late + 2 * interval});
  present(renderer, FirstFrameId + 5);
  present(renderer, FirstFrameId + 6);
  EXPECT_EQ(late + 4 * interval, lastPresent().targetTime);
}

// Each refused present doubles the number of past timings the driver keeps,
// from the next swap chain on (the reads follow at once); past 256 that
// swap chain has no timing.
TEST_F(PresenterTimingTest, QueueFullDoublesUntilTimingTurnsOff) {
  createPresenter();
  FrameRenderer renderer(m_device.device);
  m_script.presentResult = VK_ERROR_PRESENT_TIMING_QUEUE_FULL_EXT;
  uint64_t frameId = FirstFrameId;
  for (int i = 0; i < 4; i++)
    present(renderer, frameId++);
  m_script.presentResult = VK_SUCCESS;
  present(renderer, frameId++);
  EXPECT_EQ((std::vector<uint32_t>{32, 64, 128, 256}), m_script.queueSizes);
  EXPECT_EQ((std::vector<uint32_t>{64, 128, 256, 512}), m_script.pastCapacities);
  ASSERT_EQ(5u, m_script.createFlags.size());
  EXPECT_NE(0u, m_script.createFlags[3] & VK_SWAPCHAIN_CREATE_PRESENT_TIMING_BIT_EXT);
  EXPECT_EQ(0u, m_script.createFlags[4] & VK_SWAPCHAIN_CREATE_PRESENT_TIMING_BIT_EXT);
  EXPECT_EQ(0u, lastPresent().presentStageQueries);
}

// Reports in the swap chain's own stage domain need no calibration; the
// counter time of a report does, once the last calibration is more than a
// second old.
TEST_F(PresenterTimingTest, CalibrationOnlyWhenNeeded) {
  m_script.hostDomains = {VK_TIME_DOMAIN_DEVICE_KHR};
  createPresenter();
  FrameRenderer renderer(m_device.device);
  present(renderer, FirstFrameId);
  EXPECT_EQ(std::vector<uint32_t>{1}, m_script.calibrations);
  m_clock.ticks += 20'000'000;
  m_script.pending.push_back({.presentId = FirstFrameId, .time = 1'000});
  present(renderer, FirstFrameId + 1);
  EXPECT_EQ(std::vector<uint32_t>{1}, m_script.calibrations) << "an identical domain pair was calibrated";
  m_device.device->waitForIdle();
  m_presenter = nullptr;

  m_script.hostDomains = {VK_TIME_DOMAIN_QUERY_PERFORMANCE_COUNTER_KHR};
  m_script.calibrations.clear();
  createPresenter();
  present(renderer, FirstFrameId);
  EXPECT_EQ(std::vector<uint32_t>{2}, m_script.calibrations);
  m_script.pending.push_back({.presentId = FirstFrameId, .time = 1'000});
  present(renderer, FirstFrameId + 1);
  EXPECT_EQ(std::vector<uint32_t>{2}, m_script.calibrations) << "renewed within the second";
  m_clock.ticks += 10'000'001;
  m_script.pending.push_back({.presentId = FirstFrameId + 1, .time = 2'000});
  present(renderer, FirstFrameId + 2);
  EXPECT_EQ((std::vector<uint32_t>{2, 2}), m_script.calibrations);
}

// A report in a domain the list lacks is mapped through a calibrated pair
// and its domain joins the list. While the whole list fails to calibrate,
// that entry is reused, not added again at every report; a failed pair
// skips the report with an error.
TEST_F(PresenterTimingTest, UnlistedDomainsJoinTheListOnce) {
  createPresenter();
  FrameRenderer renderer(m_device.device);
  present(renderer, FirstFrameId);
  ASSERT_EQ(std::vector<uint32_t>{2}, m_script.calibrations);
  const PastRecord record = {.presentId = FirstFrameId, .domain = VK_TIME_DOMAIN_SWAPCHAIN_LOCAL_EXT, .domainId = 3,
                             .time = 5'000};
  m_script.pending.push_back(record);
  present(renderer, FirstFrameId + 1);
  // The pair, the whole list with the new entry, and no more for the
  // counter time of the same report.
  EXPECT_EQ((std::vector<uint32_t>{2, 2, 3}), m_script.calibrations);

  // A second unlisted domain, while a list with it cannot be calibrated.
  m_script.calibrations.clear();
  m_script.failedCalibrationSize = 4;
  uint64_t frameId = FirstFrameId + 2;
  for (int i = 0; i < 3; i++) {
    m_script.pending.push_back({.presentId = frameId - 1, .domain = VK_TIME_DOMAIN_SWAPCHAIN_LOCAL_EXT,
                                .domainId = 5, .time = 5'000});
    present(renderer, frameId++);
  }
  ASSERT_FALSE(m_script.calibrations.empty());
  EXPECT_EQ(4u, *std::max_element(m_script.calibrations.begin(), m_script.calibrations.end()))
      << "the list grew while it could not be calibrated";

  LogWatch log;
  m_script.failedCalibrationSize = 2;
  m_script.pending.push_back({.presentId = frameId - 1, .domain = VK_TIME_DOMAIN_SWAPCHAIN_LOCAL_EXT, .domainId = 6,
                              .time = 6'000});
  present(renderer, frameId++);
  EXPECT_EQ(1u, log.count("err:   Presenter: Failed to map timestamp from 1000208001@6 to domain 1000208000@7: "
                          "VK_ERROR_OUT_OF_HOST_MEMORY\n"))
      << log.text();
}

// A variable-refresh display takes any limit below its rate as relative
// timing with the exact interval.
TEST_F(PresenterTimingTest, VariableRefreshUsesTheExactInterval) {
  m_script.properties.refreshDuration = 0;
  m_script.properties.refreshInterval = UINT64_MAX;
  LogWatch log;
  createPresenter();
  FrameRenderer renderer(m_device.device);
  m_presenter->setFrameRateLimit(45.0, 1);
  present(renderer, FirstFrameId);
  EXPECT_EQ(1u, log.count("info:  Presenter: Reported refresh rate: Variable\n")) << log.text();
  EXPECT_EQ(1u, log.count("info:  Presenter: Relative timing enabled (45.0 FPS)\n")) << log.text();
  EXPECT_EQ(22'222'222u, lastPresent().targetTime);
}

// Without the counter among the time domains an absolute frame is neither
// waited for nor slept nor limited: only the engine's targets pace it.
TEST_F(PresenterTimingTest, AbsoluteWithoutTheCounterSleepsNowhere) {
  m_script.hostDomains = {VK_TIME_DOMAIN_DEVICE_KHR};
  createPresenter();
  FrameRenderer renderer(m_device.device);
  m_presenter->setFrameRateLimit(45.0, 1);
  present(renderer, FirstFrameId);
  m_script.pending.push_back({.presentId = FirstFrameId, .time = 1'000'000});
  present(renderer, FirstFrameId + 1);
  m_clock.wakeTimes.clear();
  present(renderer, FirstFrameId + 2);
  EXPECT_EQ(1'000'000u + 2 * 22'222'222u, lastPresent().targetTime);
  EXPECT_TRUE(m_clock.sleeps().empty());
  std::lock_guard lock(m_script.mutex);
  EXPECT_EQ(0, std::count(m_script.waited.begin(), m_script.waited.end(), FirstFrameId + 2));
}

}  // namespace
}  // namespace vexa
