/*
 * Gives presented frames a target time through Vulkan's present timing calls and corrects those
 * targets from the driver's reports on past frames. Setup reads the refresh cycle and the time
 * domains, calibrates them, and updatePresentTiming picks relative targets, absolute targets or
 * none from the frame rate limit. timePresent fills in one frame's request;
 * queryPastPresentTimings reads the reports, repeats setup queries when the driver's counters
 * moved, and anchors the absolute schedule. mapTimestamp converts between clocks by distance from
 * calibrated readings. presentStage at zero means timing is off, and m_timingMutex covers m_timing
 * while frames are timed, reported and slept on.
 */
#include <algorithm>
#include <array>
#include <cmath>

#include "backend/device/device.h"
#include "backend/present/presenter.h"
#include "backend/present/vk_structure.h"
#include "util/format.h"
#include "util/log.h"

namespace vexa {

namespace {

constexpr uint64_t kNanosecondsPerSecond = 1'000'000'000;
// Above this many past timings the driver keeps, timing is not worth it.
constexpr uint32_t kMaxPresentTimingQueueSize = 256;

bool isSwapchainTimeDomain(VkTimeDomainKHR domain) {
  return domain == VK_TIME_DOMAIN_PRESENT_STAGE_LOCAL_EXT || domain == VK_TIME_DOMAIN_SWAPCHAIN_LOCAL_EXT;
}

// value * mul / div truncated toward zero, split so that a long interval
// cannot overflow the product.
int64_t scaleTicks(int64_t value, int64_t mul, int64_t div) {
  // Quotient and remainder share the value's sign, so times before a base scale correctly too. For
  // 25,000,000 ticks at 10,000,000 per second, to nanoseconds: 2 * 1,000,000,000 plus 5,000,000 *
  // 1,000,000,000 / 10,000,000 gives 2,500,000,000.
  return (value / div) * mul + ((value % div) * mul) / div;
}

// One calibration request per domain; the swap-chain domains name the
// swap chain, their id and the stage they count at.
struct CalibrationRequest {
  VkCalibratedTimestampInfoKHR info = vkStructure<VkCalibratedTimestampInfoKHR>(VK_STRUCTURE_TYPE_CALIBRATED_TIMESTAMP_INFO_KHR);
  VkSwapchainCalibratedTimestampInfoEXT swapchain = vkStructure<VkSwapchainCalibratedTimestampInfoEXT>(VK_STRUCTURE_TYPE_SWAPCHAIN_CALIBRATED_TIMESTAMP_INFO_EXT);
};

// After this call info may point into the same request, so the request has to stay at its address
// until the driver has read it. Copying info alone is fine, as the copy points to the same
// swapchain member.
void fillCalibrationRequest(CalibrationRequest& request, VkSwapchainKHR swapchain, VkTimeDomainKHR domain,
                            uint64_t domainId, uint32_t stage) {
  request.info.timeDomain = domain;
  if (isSwapchainTimeDomain(domain)) {
    request.swapchain.swapchain = swapchain;
    request.swapchain.presentStage = stage;
    request.swapchain.timeDomainId = domainId;
    request.info.pNext = &request.swapchain;
  }
}

}  // namespace

// Leaves m_timing untouched when a requirement fails or no listed stage can be queried. The
// relative and absolute flags are copied only along with a stage, so neither mode can be offered
// without one.
void Presenter::choosePresentStage(const VkPresentTimingSurfaceCapabilitiesEXT& caps, bool presentId2,
                                   bool presentWait2) {
  if (!caps.presentTimingSupported || !presentId2 || !presentWait2 ||
      m_presentTimingQueueSize > kMaxPresentTimingQueueSize)
    return;
  // Without absolute targets the stage closest to the engine's own pacing
  // tells the most; with them, the moment the picture becomes visible.
  static constexpr std::array<uint32_t, 3> withAbsolute = {VK_PRESENT_STAGE_IMAGE_FIRST_PIXEL_VISIBLE_BIT_EXT,
                                                           VK_PRESENT_STAGE_IMAGE_FIRST_PIXEL_OUT_BIT_EXT,
                                                           VK_PRESENT_STAGE_REQUEST_DEQUEUED_BIT_EXT};
  static constexpr std::array<uint32_t, 3> withoutAbsolute = {VK_PRESENT_STAGE_IMAGE_FIRST_PIXEL_OUT_BIT_EXT,
                                                              VK_PRESENT_STAGE_IMAGE_FIRST_PIXEL_VISIBLE_BIT_EXT,
                                                              VK_PRESENT_STAGE_REQUEST_DEQUEUED_BIT_EXT};
  // The arrays are in order of preference and the first stage the surface can report wins.
  for (uint32_t stage : caps.presentAtAbsoluteTimeSupported ? withAbsolute : withoutAbsolute) {
    if (caps.presentStageQueries & stage) {
      m_timing.presentStage = stage;
      break;
    }
  }
  if (m_timing.presentStage) {
    m_timing.relativeSupported = caps.presentAtRelativeTimeSupported;
    m_timing.absoluteSupported = caps.presentAtAbsoluteTimeSupported;
  }
}

// The order matters: calibration needs the domain list, and updatePresentTiming turns targets off
// unless both the display properties and the domains were read. The present stage must be chosen
// before, since calibration names it.
void Presenter::setupPresentTiming() {
  // The result is not examined: a driver keeping fewer reports still
  // reports the latest ones.
  m_vkd->vkSetSwapchainPresentTimingQueueSizeEXT(m_vkd->device(), m_swapchain, m_presentTimingQueueSize);
  queryDisplayTiming();
  queryTimeDomains();
  calibrateTimeDomains();
  updatePresentTiming();
}

// On failure m_timingPropertiesValid stays false, which makes updatePresentTiming switch targets
// off and the next report query try again. The counter is stored only on success, to be compared
// with the one that arrives with the reports.
void Presenter::queryDisplayTiming() {
  m_timingPropertiesValid = false;
  VkSwapchainTimingPropertiesEXT properties = vkStructure<VkSwapchainTimingPropertiesEXT>(VK_STRUCTURE_TYPE_SWAPCHAIN_TIMING_PROPERTIES_EXT);
  uint64_t counter = 0;
  const VkResult result = m_vkd->vkGetSwapchainTimingPropertiesEXT(m_vkd->device(), m_swapchain, &properties, &counter);
  if (result != VK_SUCCESS) {
    Logger::warn(str::format("Presenter: Failed to query display timing: ", result));
    return;
  }
  m_timingPropertiesValid = true;
  m_timingPropertiesCounter = counter;
  m_refreshDuration = 0;
  m_variableRefresh = false;
  // A known duration is kept even for a variable display, where UINT64_MAX as interval is the
  // marker. With no duration the interval stands in for it, and with neither the duration stays 0,
  // meaning unknown, though the properties still count as valid.
  if (properties.refreshDuration) {
    m_refreshDuration = properties.refreshDuration;
    m_variableRefresh = properties.refreshInterval == UINT64_MAX;
  } else if (!properties.refreshInterval) {
    Logger::warn("Presenter: Unable to determine display refresh rate");
    return;
  } else if (properties.refreshInterval == UINT64_MAX) {
    m_variableRefresh = true;
  } else {
    m_refreshDuration = properties.refreshInterval;
  }
  if (m_variableRefresh) {
    Logger::info("Presenter: Reported refresh rate: Variable");
  } else {
    // The divisor is nonzero here, as a fixed display reaches this line only with a duration or an
    // interval. Integer tenths truncate: 16,666,667 ns gives 599 and prints as 59.9, while
    // 6,944,444 ns gives 1440 and prints as 144.0.
    const uint64_t tenths = 10 * kNanosecondsPerSecond / m_refreshDuration;
    Logger::info(str::format("Presenter: Reported refresh rate: ", tenths / 10, ".", tenths % 10, " Hz "));
  }
}

// Rebuilds the list with zero bases, so calibrateTimeDomains has to follow. If the swap chain's
// domains can't be read, the list stays absent and mapTimestamp returns 0; if only the host
// domains fail, the stage-local ones remain and times cannot be tied to the performance counter.
void Presenter::queryTimeDomains() {
  m_timeDomains.reset();
  small_vector<VkTimeDomainKHR, 16> domains;
  small_vector<uint64_t, 16> ids;
  uint64_t counter = 0;
  uint32_t count = 0;
  VkResult result;
  // The first call gets the number of domains, the second the entries. The list can grow in
  // between, which the driver answers with VK_INCOMPLETE, so both calls are repeated with a new
  // size.
  do {
    VkSwapchainTimeDomainPropertiesEXT properties = vkStructure<VkSwapchainTimeDomainPropertiesEXT>(VK_STRUCTURE_TYPE_SWAPCHAIN_TIME_DOMAIN_PROPERTIES_EXT);
    result = m_vkd->vkGetSwapchainTimeDomainPropertiesEXT(m_vkd->device(), m_swapchain, &properties, nullptr);
    if (result != VK_SUCCESS)
      break;
    domains.resize(properties.timeDomainCount);
    ids.resize(properties.timeDomainCount);
    properties.pTimeDomains = domains.data();
    properties.pTimeDomainIds = ids.data();
    result = m_vkd->vkGetSwapchainTimeDomainPropertiesEXT(m_vkd->device(), m_swapchain, &properties, &counter);
    count = std::min(properties.timeDomainCount, uint32_t(domains.size()));
  } while (result == VK_INCOMPLETE);
  if (result != VK_SUCCESS) {
    Logger::warn(str::format("Presenter: Failed to query swapchain time domains: ", result));
    return;
  }

  m_timeDomains.emplace();
  m_timeDomainsCounter = counter;
  // Marks the bases as never read, so that a mapping calibrates again even if the calibration
  // after this query fails.
  m_calibrationTime = 0;
  for (uint32_t i = 0; i < count; i++) {
    if (domains[i] != VK_TIME_DOMAIN_PRESENT_STAGE_LOCAL_EXT)
      continue;
    m_timeDomains->push_back({domains[i], ids[i], 0});
    // With several stage-local domains the last one listed wins; requests and target times then
    // use its id.
    m_timing.timeDomainId = ids[i];
  }

  const VkPhysicalDevice adapter = m_device->adapter()->handle();
  uint32_t hostCount = 0;
  small_vector<VkTimeDomainKHR, 16> hostDomains;
  result = m_vki->vkGetPhysicalDeviceCalibrateableTimeDomainsKHR(adapter, &hostCount, nullptr);
  if (result == VK_SUCCESS) {
    hostDomains.resize(hostCount);
    result = m_vki->vkGetPhysicalDeviceCalibrateableTimeDomainsKHR(adapter, &hostCount, hostDomains.data());
  }
  if (result != VK_SUCCESS) {
    Logger::warn(str::format("Presenter: Failed to query time domains: ", result));
    return;
  }
  for (uint32_t i = 0; i < hostCount && i < hostDomains.size(); i++) {
    // The performance counter is stored under id 0, the id the callers of mapTimestamp pass for
    // it.
    if (hostDomains[i] == VK_TIME_DOMAIN_QUERY_PERFORMANCE_COUNTER_KHR)
      m_timeDomains->push_back({hostDomains[i], 0, 0});
  }
}

// Reads all listed clocks in one call, so their bases belong to the same moment within the
// reported deviation. On failure the old bases and m_calibrationTime stay, so a mapping can go on
// with them and will try again once they are over a second old.
void Presenter::calibrateTimeDomains() {
  if (!m_timeDomains)
    return;
  const size_t count = m_timeDomains->size();
  small_vector<CalibrationRequest, 16> requests;
  small_vector<VkCalibratedTimestampInfoKHR, 16> infos;
  small_vector<uint64_t, 16> timestamps;
  // Sized once before filling: the infos point into these elements, and growing the vector later
  // would leave those pointers dangling.
  requests.resize(count);
  timestamps.resize(count);
  for (size_t i = 0; i < count; i++) {
    const PresenterTimeDomain& entry = (*m_timeDomains)[i];
    const uint32_t stage = entry.domain == VK_TIME_DOMAIN_PRESENT_STAGE_LOCAL_EXT ? m_timing.presentStage : 0;
    fillCalibrationRequest(requests[i], m_swapchain, entry.domain, entry.domainId, stage);
    infos.push_back(requests[i].info);
  }
  uint64_t maxDeviation = 0;
  const VkResult result = m_vkd->vkGetCalibratedTimestampsKHR(m_vkd->device(), uint32_t(count), infos.data(),
                                                              timestamps.data(), &maxDeviation);
  if (result != VK_SUCCESS) {
    Logger::warn(str::format("Presenter: Failed to calibrate timestamps: ", result));
    return;
  }
  for (size_t i = 0; i < count; i++)
    (*m_timeDomains)[i].calibratedTime = timestamps[i];
  m_calibrationTime = uint64_t(m_clock.now().time_since_epoch().count());
}

// Returns 0 when the time cannot be mapped, and callers treat 0 as no time. The call may
// recalibrate and append to m_timeDomains, so no reference into that list should be held across
// it.
uint64_t Presenter::mapTimestamp(VkTimeDomainKHR srcDomain, uint64_t srcId, uint64_t time, VkTimeDomainKHR dstDomain,
                                 uint64_t dstId) {
  if (srcDomain == dstDomain && srcId == dstId)
    return time;
  if (!m_timeDomains)
    return 0;
  const uint64_t now = uint64_t(m_clock.now().time_since_epoch().count());
  // Separate clocks drift apart, so bases older than a second are replaced before use.
  if (now - m_calibrationTime > kNanosecondsPerSecond)
    calibrateTimeDomains();

  auto find = [this](VkTimeDomainKHR domain, uint64_t id) -> PresenterTimeDomain* {
    for (PresenterTimeDomain& entry : *m_timeDomains) {
      if (entry.domain == domain && entry.domainId == id)
        return &entry;
    }
    return nullptr;
  };
  const PresenterTimeDomain* src = find(srcDomain, srcId);
  const PresenterTimeDomain* dst = find(dstDomain, dstId);
  // A base of 0 means not calibrated yet. The bases are copied out because appending an entry
  // below can move the list's storage; from then on src and dst serve only as null tests.
  uint64_t srcBase = src ? src->calibratedTime : 0;
  uint64_t dstBase = dst ? dst->calibratedTime : 0;

  if (!srcBase || !dstBase) {
    std::array<CalibrationRequest, 2> requests;
    fillCalibrationRequest(requests[0], m_swapchain, srcDomain, srcId, m_timing.presentStage);
    fillCalibrationRequest(requests[1], m_swapchain, dstDomain, dstId, m_timing.presentStage);
    const std::array<VkCalibratedTimestampInfoKHR, 2> infos = {requests[0].info, requests[1].info};
    std::array<uint64_t, 2> timestamps = {};
    uint64_t maxDeviation = 0;
    const VkResult result = m_vkd->vkGetCalibratedTimestampsKHR(m_vkd->device(), 2, infos.data(), timestamps.data(),
                                                                &maxDeviation);
    if (result != VK_SUCCESS) {
      Logger::err(str::format("Presenter: Failed to map timestamp from ", uint32_t(srcDomain), "@", srcId,
                              " to domain ", uint32_t(dstDomain), "@", dstId, ": ", result));
      return 0;
    }
    // A domain with an entry gets its base from the full calibration
    // below; appending it again would grow the list at every mapping
    // while that calibration keeps failing.
    if (!src)
      m_timeDomains->push_back({srcDomain, srcId, 0});
    if (!dst)
      m_timeDomains->push_back({dstDomain, dstId, 0});
    // This mapping uses the pair just read together, so its result does not depend on whether the
    // full calibration below succeeds.
    srcBase = timestamps[0];
    dstBase = timestamps[1];
    calibrateTimeDomains();
  }

  const int64_t frequency = int64_t(m_clock.frequency());
  // The unsigned difference turned signed is negative for a time before the base. With srcBase
  // 1,000,000, time 950,000 and 10,000,000 ticks per second, the delta is -50,000 ticks, then
  // -5,000,000 ns; added to a dstBase of 80,000,000 ns that gives 75,000,000.
  int64_t delta = int64_t(time - srcBase);
  if (srcDomain == VK_TIME_DOMAIN_QUERY_PERFORMANCE_COUNTER_KHR)
    delta = scaleTicks(delta, kNanosecondsPerSecond, frequency);
  if (dstDomain == VK_TIME_DOMAIN_QUERY_PERFORMANCE_COUNTER_KHR)
    delta = scaleTicks(delta, frequency, kNanosecondsPerSecond);
  return uint64_t(delta) + dstBase;
}

// Asked before mapping to the performance counter, since mapTimestamp would otherwise request a
// calibration for a clock the driver never listed.
bool Presenter::hasPerformanceCounterTimeDomain() const {
  if (!m_timeDomains)
    return false;
  for (const PresenterTimeDomain& entry : *m_timeDomains) {
    if (entry.domain == VK_TIME_DOMAIN_QUERY_PERFORMANCE_COUNTER_KHR)
      return true;
  }
  return false;
}

// Decides the mode anew from the current limit, display and domains. Both modes are cleared first,
// so each early return leaves frames without targets. The sign of m_frameRate plays no part here.
void Presenter::updatePresentTiming() {
  m_timing.useRelative = false;
  m_timing.useAbsolute = false;
  if (!m_timeDomains || !m_timingPropertiesValid)
    return;
  const double rate = std::abs(m_frameRate);
  // A NaN rate limits nothing either; converting it would be undefined.
  if (!(rate > 0.0)) {
    m_timing.frameInterval = 0;
    Logger::info("Presenter: Present timing disabled");
    return;
  }
  m_timing.frameInterval = uint64_t(double(kNanosecondsPerSecond) / rate);
  // Half a frame per second of slack: a limit at the refresh rate is the
  // display's own pace, which needs no targets.
  if (!m_timing.presentStage || m_refreshDuration >= uint64_t(double(kNanosecondsPerSecond) / (rate + 0.5))) {
    Logger::info("Presenter: Present timing disabled");
    return;
  }

  bool relative = false;
  if (m_timing.relativeSupported) {
    if (m_variableRefresh) {
      relative = true;
    } else if (m_refreshDuration) {
      // A fixed display shows frames only at whole refresh cycles: take the
      // multiple of the cycle within about one percent of the interval.
      const uint64_t interval = m_timing.frameInterval;
      const uint64_t slack = interval / 100;
      // Widening first lets an interval slightly below a multiple reach it. At 16,666,667 ns per
      // refresh, 30 FPS gives 33,333,333, widened to 33,666,666 with remainder 333,332; that is
      // within 666,666, so the interval becomes 33,333,334, two cycles. For 45 FPS the remainder
      // of 5,777,777 exceeds 444,444, leaving only absolute timing.
      const uint64_t widened = interval + slack;
      const uint64_t remainder = widened % m_refreshDuration;
      if (remainder <= 2 * slack) {
        m_timing.frameInterval = widened - remainder;
        relative = true;
      }
    }
  }

  // Drops the old schedule: its interval may no longer apply, and a zero frame id makes the next
  // report query set a new anchor.
  m_timing.referenceTime = 0;
  m_timing.referenceFrameId = 0;
  const char* mode = nullptr;
  if (relative) {
    m_timing.useRelative = true;
    mode = "Relative";
  } else if (m_timing.absoluteSupported) {
    m_timing.useAbsolute = true;
    mode = "Absolute";
  } else {
    Logger::info("Presenter: Absolute timing not supported, disabling timing.");
    return;
  }
  const uint32_t tenths = uint32_t(1e10 / double(m_timing.frameInterval));
  Logger::info(str::format("Presenter: ", mode, " timing enabled (", tenths / 10, ".", tenths % 10, " FPS)"));
}

// Fills in the timing part of one present. Relative mode passes an interval and sets no
// frame.targetTime; absolute mode passes a point in the stage-local domain and records it in the
// frame for the later sleep and lateness check.
void Presenter::timePresent(uint64_t frameId, bool fifoLike, VkPresentTimingInfoEXT& info, PresenterFrame& frame) {
  // Every frame asks for its stage time, targeted or not.
  info.presentStageQueries = m_timing.presentStage;
  info.timeDomainId = m_timing.timeDomainId;
  if (fifoLike) {
    std::lock_guard lock(m_timingMutex);
    if (m_timing.useRelative) {
      info.flags |= VK_PRESENT_TIMING_INFO_PRESENT_AT_RELATIVE_TIME_BIT_EXT;
      info.targetTime = m_timing.frameInterval;
      info.targetTimeDomainPresentStage = m_timing.presentStage;
    } else if (m_timing.useAbsolute && m_timing.referenceFrameId) {
      // Until a reported present anchors the schedule, frames go untimed.
      const uint64_t target =
          m_timing.referenceTime + (frameId - m_timing.referenceFrameId) * m_timing.frameInterval;
      // With reference frame 100 at 5,000,000,000 and an interval of 20,000,000, frame 103 gets
      // 5,060,000,000 and expects its successor at 5,080,000,000. Counting from the anchor rather
      // than from the previous frame keeps errors from adding up.
      info.targetTime = target;
      info.targetTimeDomainPresentStage = m_timing.presentStage;
      frame.targetTime = target;
      frame.expectedNextTime = target + m_timing.frameInterval;
      if (!m_timingPropertiesValid || !m_variableRefresh) {
        if (m_timingPropertiesValid)
          info.flags |= VK_PRESENT_TIMING_INFO_PRESENT_AT_NEAREST_REFRESH_CYCLE_BIT_EXT;
        // The frame thread sleeps to the target instead of waiting for
        // the present, which the engine holds back until then.
        if (target)
          frame.waitable = false;
      }
    }
  }
  frame.hasTarget = info.targetTime != 0;
}

// Returns true once reports were read, even if none was usable. On the false paths the given frame
// is recorded as completed at the time of the call.
bool Presenter::queryPastPresentTimings(uint64_t frameId) {
  // Taken before the lock, so that waiting for the mutex does not shift the completion time.
  const uint64_t now = m_clock.counter();
  std::lock_guard lock(m_timingMutex);
  // Without a present stage (timing off for this swap chain) there are no
  // reports to read; the frame counts as completed now.
  if (!m_timing.presentStage) {
    updateLastCompletedPresent(frameId, now);
    return false;
  }

  const uint32_t capacity = m_presentTimingQueueSize;
  small_vector<VkPresentStageTimeEXT, 32> stages;
  small_vector<VkPastPresentationTimingEXT, 32> records;
  stages.resize(capacity);
  records.resize(capacity, vkStructure<VkPastPresentationTimingEXT>(VK_STRUCTURE_TYPE_PAST_PRESENTATION_TIMING_EXT));
  // One stage slot per record is enough, because timePresent asks for a single stage.
  for (uint32_t i = 0; i < capacity; i++) {
    records[i].presentStageCount = 1;
    records[i].pPresentStages = &stages[i];
  }
  VkPastPresentationTimingInfoEXT info = vkStructure<VkPastPresentationTimingInfoEXT>(VK_STRUCTURE_TYPE_PAST_PRESENTATION_TIMING_INFO_EXT);
  info.swapchain = m_swapchain;
  VkPastPresentationTimingPropertiesEXT properties = vkStructure<VkPastPresentationTimingPropertiesEXT>(VK_STRUCTURE_TYPE_PAST_PRESENTATION_TIMING_PROPERTIES_EXT);
  properties.presentationTimingCount = capacity;
  properties.pPresentationTimings = records.data();
  const VkResult result = m_vkd->vkGetPastPresentationTimingEXT(m_vkd->device(), &info, &properties);
  if (result != VK_SUCCESS) {
    Logger::warn(str::format("Presenter: Failed to query past present timings: ", result));
    updateLastCompletedPresent(frameId, now);
    return false;
  }

  // The counters move when the driver's data changed. Whatever is stale is read again before the
  // records are mapped, and updatePresentTiming runs last because it depends on both sets.
  const bool domainsChanged = !m_timeDomains || properties.timeDomainsCounter != m_timeDomainsCounter;
  if (!m_timingPropertiesValid || properties.timingPropertiesCounter != m_timingPropertiesCounter) {
    queryDisplayTiming();
    if (!m_timeDomains || properties.timeDomainsCounter != m_timeDomainsCounter) {
      queryTimeDomains();
      calibrateTimeDomains();
    }
    updatePresentTiming();
  } else if (domainsChanged) {
    queryTimeDomains();
    calibrateTimeDomains();
    updatePresentTiming();
  }

  const bool hasCounter = hasPerformanceCounterTimeDomain();
  bool late = false;
  {
    // The frame mutex is taken while m_timingMutex is held. Code that needs both must keep this
    // order, or two threads can block each other.
    std::lock_guard frameLock(m_frameMutex);
    const uint32_t count = std::min(properties.presentationTimingCount, capacity);
    for (uint32_t i = 0; i < count; i++) {
      const VkPastPresentationTimingEXT& record = records[i];
      // Skips reports still incomplete, without a time, or for a stage other than the one chosen
      // now.
      if (!record.reportComplete || !record.presentStageCount || !record.pPresentStages[0].time ||
          record.pPresentStages[0].stage != m_timing.presentStage)
        continue;
      const uint64_t stageTime = record.pPresentStages[0].time;
      const uint64_t time = mapTimestamp(record.timeDomain, record.timeDomainId, stageTime,
                                         VK_TIME_DOMAIN_PRESENT_STAGE_LOCAL_EXT, m_timing.timeDomainId);
      const uint64_t qpcTime = hasCounter ? mapTimestamp(record.timeDomain, record.timeDomainId, stageTime,
                                                         VK_TIME_DOMAIN_QUERY_PERFORMANCE_COUNTER_KHR, 0)
                                          : 0;
      if (!time)
        continue;
      // Each usable record overwrites these, so after the loop they describe the last usable one
      // in the driver's order.
      m_timing.lastTime = time;
      m_timing.lastQpcTime = qpcTime;
      m_timing.lastPresentId = record.presentId;
      // Present ids are matched to frame ids. A frame is late when it appeared after the time its
      // successor was due, and the last record with a queued frame decides.
      for (const PresenterFrame& slot : m_frameQueue) {
        if (slot.frameId == record.presentId)
          late = slot.expectedNextTime < time;
      }
    }
  }

  // The first report anchors the absolute schedule, a late one moves it.
  if (!m_timing.referenceFrameId || late) {
    // If frame 103 was due to be followed at 5,080,000,000 but appeared at 5,090,000,000, it
    // becomes the anchor. With an interval of 20,000,000, frame 104 then aims at 5,110,000,000
    // instead of a moment already past.
    m_timing.referenceTime = m_timing.lastTime;
    m_timing.referenceFrameId = m_timing.lastPresentId;
  }
  // With the counter available the completion carries the reported present's own time; otherwise
  // the caller's frame and the time of the call stand in.
  if (hasCounter)
    updateLastCompletedPresent(m_timing.lastPresentId, m_timing.lastQpcTime);
  else
    updateLastCompletedPresent(frameId, now);
  return true;
}

void Presenter::sleepUntilTargetTime(const PresenterFrame& frame) {
  if (!frame.targetTime)
    return;
  uint64_t target = 0;
  {
    // Held only for the mapping. Sleeping with it would block timePresent and the report query for
    // the whole wait.
    std::lock_guard lock(m_timingMutex);
    if (hasPerformanceCounterTimeDomain())
      target = mapTimestamp(VK_TIME_DOMAIN_PRESENT_STAGE_LOCAL_EXT, m_timing.timeDomainId, frame.targetTime,
                            VK_TIME_DOMAIN_QUERY_PERFORMANCE_COUNTER_KHR, 0);
  }
  if (!target)
    return;
  const uint64_t frequency = m_clock.frequency();
  // Splits the division as scaleTicks does, so that large tick counts do not overflow the product.
  auto nanoseconds = [frequency](uint64_t ticks) {
    return int64_t((ticks / frequency) * kNanosecondsPerSecond + (ticks % frequency) * kNanosecondsPerSecond / frequency);
  };
  const int64_t now = nanoseconds(m_clock.counter());
  // The division by 100 turns nanoseconds into steps of 100 ns: a target 2,000,000 ns ahead gives
  // 20,000. A target already past, or less than one step away, causes no sleep.
  const int64_t duration = (nanoseconds(target) - now) / 100;
  if (duration > 0)
    m_clock.sleepFor(perf_clock::time_point(perf_clock::duration(now)), duration);
}

void Presenter::updateLastCompletedPresent(uint64_t frameId, uint64_t qpcTime) {
  // Moves only forward: a repeated or older frame id leaves the stored id and time as they are.
  if (frameId > m_lastCompletedPresent.frameId)
    m_lastCompletedPresent = {frameId, qpcTime};
}

}  // namespace vexa
