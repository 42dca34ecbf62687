/*
 * Links the game's own frame numbers to the presenter's frame ids and passes latency markers
 * between game, driver and statistics. setLatencyMarker gives a new game frame an id and stamps
 * its record; the notify methods, called as the frame moves through the later threads, forward the
 * render and present markers and stamp queue and GPU times. notifyCpuPresentBegin checks the
 * guessed id against the one actually presented and renumbers when they differ. latencySleep does
 * the pacing, and getLatencyTimings merges the driver's reports with the records. One mutex guards
 * the state and is released around the driver's sleep and marker calls.
 */
#include "backend/submit/reflex_latency_tracker.h"

#include <vector>

#include "backend/present/presenter.h"
#include "util/format.h"
#include "util/log.h"
#include "util/small_vector.h"

namespace vexa {

namespace {

// The driver's time for a tracker timestamp, through the frame's
// simulation start that both clocks saw; 0 when either lacks it or the
// moment was never stamped.
uint64_t mapTimestamp(const VexaLatencyFrameData& record, const VkLatencyTimingsFrameReportNV& report, int64_t t) {
  // Only the distance from simulation start is carried over. With cpuSimBegin at 2,000,000 ns, t
  // at 5,000,000 ns and a driver start of 1,000 us, the result is 1,000 + 3,000 = 4,000 us.
  if (!t || !record.cpuSimBegin || !report.simStartTimeUs)
    return 0;
  return report.simStartTimeUs + uint64_t((t - record.cpuSimBegin) / 1000);
}

}  // namespace

VexaReflexLatencyTrackerNv::VexaReflexLatencyTrackerNv(const Rc<Presenter>& presenter)
    : VexaReflexLatencyTrackerNv(*presenter, FpsLimiter::systemTiming()) {
  // Holding the reference keeps the presenter alive behind m_control. The other constructor stores
  // plain references, so its caller must keep both objects alive.
  m_presenter = presenter;
}

VexaReflexLatencyTrackerNv::VexaReflexLatencyTrackerNv(VexaLatencyControl& control, FpsLimiter::Timing& timing)
    : m_control(control), m_timing(timing) {
  m_frames.fill(VexaLatencyFrameData::fresh(0));
}

VexaReflexLatencyTrackerNv::~VexaReflexLatencyTrackerNv() = default;

// Returns the record of a frame, first recycling the slot if another frame occupies it; the
// application mapping stored in the old record goes with it. Even a lookup can therefore erase
// data. The lock must be held, and a reference must not be kept across an unlock.
VexaLatencyFrameData& VexaReflexLatencyTrackerNv::getFrameData(uint64_t frameId) {
  VexaLatencyFrameData& data = m_frames[frameId % FrameCount];
  if (data.frameId != frameId) {
    auto stale = m_appToFrameId.find(data.appFrameId);
    if (stale != m_appToFrameId.end())
      m_appToFrameId.erase(stale);
    data = VexaLatencyFrameData::fresh(frameId);
  }
  return data;
}

void VexaReflexLatencyTrackerNv::mapFrameId(uint64_t appFrameId, uint64_t frameId) {
  // Trimming comes before the insertion, so the map can reach FrameCount + 1 entries.
  while (m_appToFrameId.size() > FrameCount)
    m_appToFrameId.erase(m_appToFrameId.begin());
  m_appToFrameId[appFrameId] = frameId;
  getFrameData(frameId).appFrameId = appFrameId;
}

uint64_t VexaReflexLatencyTrackerNv::allocateFrameId(uint64_t appFrameId) {
  // A repeated or lower application id means that the game restarted its numbering, so the old
  // mappings are dropped. Internal ids keep counting, as reset() leaves m_nextFrameId alone.
  if (appFrameId <= m_lastAppFrameId) {
    Logger::warn(str::format("Reflex: Frame ID ", appFrameId, " not monotonic, last was ", m_lastAppFrameId));
    reset();
  }
  const uint64_t frameId = m_nextFrameId++;
  mapFrameId(appFrameId, frameId);
  m_lastAppFrameId = appFrameId;
  return frameId;
}

void VexaReflexLatencyTrackerNv::reset() {
  // No frame id reaches this value in practice, so markers are neither forwarded nor recorded
  // until notifyCpuPresentBegin sets a new first frame.
  m_firstMarkerFrameId = UINT64_MAX;
  m_pendingSleepDuration = 0;
  m_lastAppFrameId = 0;
  m_pendingPresentAppId = 0;
  for (VexaLatencyFrameData& data : m_frames)
    data.appFrameId = 0;
  m_appToFrameId.clear();
}

// 0 means that the application id is unknown. The caller holds the lock.
uint64_t VexaReflexLatencyTrackerNv::lookupFrameId(uint64_t appFrameId) const {
  auto entry = m_appToFrameId.find(appFrameId);
  return entry == m_appToFrameId.end() ? 0 : entry->second;
}

uint64_t VexaReflexLatencyTrackerNv::frameIdFromAppFrameId(uint64_t appFrameId) {
  std::lock_guard lock(m_mutex);
  return lookupFrameId(appFrameId);
}

size_t VexaReflexLatencyTrackerNv::mappedFrameCount() {
  std::lock_guard lock(m_mutex);
  return m_appToFrameId.size();
}

// Needs both an application id for the frame and a frame at or past the point where the numbering
// became reliable. It may recycle a slot through getFrameData, so the lock is required.
bool VexaReflexLatencyTrackerNv::carriesMarkers(uint64_t frameId) {
  return getFrameData(frameId).appFrameId && frameId >= m_firstMarkerFrameId;
}

void VexaReflexLatencyTrackerNv::forwardMarker(uint64_t frameId, VkLatencyMarkerNV marker) {
  {
    // The inner scope ends the lock before the driver is called, so a slow driver does not hold up
    // the other threads.
    std::lock_guard lock(m_mutex);
    if (!carriesMarkers(frameId))
      return;
  }
  m_control.setLatencyMarker(frameId, marker);
}

void VexaReflexLatencyTrackerNv::notifyCpuPresentBegin(uint64_t frameId) {
  std::lock_guard lock(m_mutex);
  // Left by the game's PRESENT_START marker; 0 means that the game sent none for this present.
  const uint64_t appId = m_pendingPresentAppId;
  if (appId) {
    const uint64_t expected = lookupFrameId(appId);
    if (expected != frameId) {
      Logger::warn(str::format("Reflex: Expected internal frame ID ", expected, " for ", appId, ", got ", frameId));
      if (expected) {
        // The presented frame and every later game frame move onto
        // consecutive ids from the one actually presented.
        std::vector<uint64_t> later;
        // The keys are collected first because mapFrameId can erase map entries, which would break
        // an iteration in progress.
        for (auto entry = m_appToFrameId.find(appId); entry != m_appToFrameId.end(); ++entry)
          later.push_back(entry->first);
        uint64_t next = frameId;
        // If application frames 10, 11 and 12 had ids 20, 21 and 22 but 10 is presented as 25,
        // they become 25, 26 and 27. The next new frame then gets 28, and markers count again from
        // 29.
        for (uint64_t app : later)
          mapFrameId(app, next++);
        m_nextFrameId = next;
        m_firstMarkerFrameId = next + 1;
      } else {
        m_nextFrameId = frameId;
        m_firstMarkerFrameId = frameId + 1;
      }
    }
    m_noMarkersMode = false;
  } else if (m_lowLatencyMode) {
    // The warning and the reset happen only on entering this mode. The reset also clears the
    // pending sleep, so the first such frame records a sleep of 0.
    if (!m_noMarkersMode) {
      Logger::warn("Reflex: No latency markers provided");
      m_noMarkersMode = true;
      reset();
    }
    // Without markers there is no simulation start to attach the sleep to, so it is booked on the
    // frame being presented.
    getFrameData(frameId).sleepDuration = m_pendingSleepDuration;
    m_pendingSleepDuration = 0;
  }
  // Cleared on every path, so that a later present without a marker is not matched with this
  // frame's application id.
  m_pendingPresentAppId = 0;
}

void VexaReflexLatencyTrackerNv::notifyCsRenderBegin(uint64_t frameId) {
  forwardMarker(frameId, VK_LATENCY_MARKER_RENDERSUBMIT_START_NV);
}

void VexaReflexLatencyTrackerNv::notifyCsRenderEnd(uint64_t frameId) {
  forwardMarker(frameId, VK_LATENCY_MARKER_RENDERSUBMIT_END_NV);
}

void VexaReflexLatencyTrackerNv::notifyCpuPresentEnd(uint64_t frameId) {
  std::lock_guard lock(m_mutex);
  // latencySleep compares this id with the last present the queue finished.
  m_lastCpuPresentEndId = frameId;
}

void VexaReflexLatencyTrackerNv::notifyQueueSubmit(uint64_t frameId) {
  std::lock_guard lock(m_mutex);
  VexaLatencyFrameData& data = getFrameData(frameId);
  // A frame may have several submissions; only the first one is stamped.
  if (!data.queueSubmit)
    data.queueSubmit = now();
}

void VexaReflexLatencyTrackerNv::notifyQueuePresentBegin(uint64_t frameId) {
  forwardMarker(frameId, VK_LATENCY_MARKER_PRESENT_START_NV);
}

void VexaReflexLatencyTrackerNv::notifyQueuePresentEnd(uint64_t frameId, VkResult status) {
  std::unique_lock lock(m_mutex);
  if (carriesMarkers(frameId)) {
    lock.unlock();
    const uint64_t t = m_control.setLatencyMarker(frameId, VK_LATENCY_MARKER_PRESENT_END_NV);
    lock.lock();
    // Looked up only after relocking, since the slot may have been recycled while the driver was
    // called.
    VexaLatencyFrameData& data = getFrameData(frameId);
    data.presentStatus = status;
    data.queuePresent = int64_t(t);
  }
  // Updated for frames without markers too, because the wait in latencySleep exists for exactly
  // that mode.
  m_lastQueuePresentEndId = frameId;
  m_cond.notify_all();
}

void VexaReflexLatencyTrackerNv::notifyGpuExecutionBegin(uint64_t frameId) {
  std::lock_guard lock(m_mutex);
  VexaLatencyFrameData& data = getFrameData(frameId);
  const int64_t t = now();
  data.gpuIdleEnd = t;
  if (!data.gpuExecStart)
    data.gpuExecStart = t;
  // Sums the gaps between submissions of a frame. Work from 100 to 200 and from 250 to 300 adds 50
  // of idle time, while gpuExecStart stays at 100.
  if (data.gpuIdleStart)
    data.gpuIdleTime += t - data.gpuIdleStart;
}

void VexaReflexLatencyTrackerNv::notifyGpuExecutionEnd(uint64_t frameId) {
  std::lock_guard lock(m_mutex);
  VexaLatencyFrameData& data = getFrameData(frameId);
  const int64_t t = now();
  data.gpuExecEnd = t;
  data.gpuIdleStart = t;
}

void VexaReflexLatencyTrackerNv::notifyGpuPresentEnd(uint64_t frameId) {
  std::lock_guard lock(m_mutex);
  getFrameData(frameId).frameEnd = now();
  m_lastGpuPresentEndId = frameId;
}

// Does not sleep and ignores the frame rate limit; pacing takes place in latencySleep, which the
// game calls itself.
void VexaReflexLatencyTrackerNv::sleepAndBeginFrame(uint64_t frameId, double) {
  std::lock_guard lock(m_mutex);
  m_lastBegunFrameId = frameId;
  if (m_lowLatencyMode)
    getFrameData(frameId).frameStart = now();
}

void VexaReflexLatencyTrackerNv::discardTimings() {
  std::lock_guard lock(m_mutex);
  reset();
}

VexaLatencyStats VexaReflexLatencyTrackerNv::getStatistics(uint64_t) {
  std::lock_guard lock(m_mutex);
  VexaLatencyStats stats;
  if (!m_lastGpuPresentEndId)
    return stats;
  // Reports the newest frame that reached the screen, whichever id was asked for. If its slot has
  // been reused since, the fresh record has no end time and the figures stay zero.
  const VexaLatencyFrameData& data = getFrameData(m_lastGpuPresentEndId);
  if (!data.frameEnd)
    return stats;
  // Takes the earliest stage that is known: input sample, then simulation start, then frame start.
  // From 14,000,000 ns to an end at 30,000,000 ns gives 16,000 us.
  const int64_t start = data.cpuInputSample ? data.cpuInputSample : data.cpuSimBegin ? data.cpuSimBegin : data.frameStart;
  if (!start)
    return stats;
  stats.frameLatency = uint64_t((data.frameEnd - start) / 1000);
  stats.sleepDuration = uint64_t(data.sleepDuration / 1000);
  return stats;
}

// Each call reaches the driver, even when the mode stays the same; only a change is logged. The
// interval is narrowed to the 32 bits of Vulkan's field.
void VexaReflexLatencyTrackerNv::setLatencySleepMode(bool lowLatencyMode, bool lowLatencyBoost,
                                                     uint64_t minimumIntervalUs) {
  if (lowLatencyMode != m_lowLatencyMode)
    Logger::info(std::string("Reflex: Low latency mode ") + (lowLatencyMode ? "enabled" : "disabled"));
  VkLatencySleepModeInfoNV mode = {};
  mode.sType = VK_STRUCTURE_TYPE_LATENCY_SLEEP_MODE_INFO_NV;
  mode.lowLatencyMode = lowLatencyMode;
  mode.lowLatencyBoost = lowLatencyBoost;
  mode.minimumIntervalUs = uint32_t(minimumIntervalUs);
  m_control.setLatencySleepMode(mode);
  m_lowLatencyMode = lowLatencyMode;
}

void VexaReflexLatencyTrackerNv::latencySleep() {
  {
    // Without markers the game first waits until the submit thread has
    // executed every present it queued; a lost device ends the wait at the
    // limit.
    std::unique_lock lock(m_mutex);
    if (m_noMarkersMode)
      waitForLatency(m_cond, lock, m_timing, [this] { return m_lastQueuePresentEndId >= m_lastCpuPresentEndId; });
  }
  // Called without the lock, as it may block for a long time while other threads deliver
  // notifications.
  const int64_t slept = int64_t(m_control.latencySleep());
  std::lock_guard lock(m_mutex);
  // The frame this sleep belongs to is not known yet. The next simulation start takes it, or the
  // next present when there are no markers.
  m_pendingSleepDuration = slept;
  // If the begun frame has not been presented yet, its start moves to after the sleep, so the wait
  // does not count as latency.
  if (m_noMarkersMode && m_lastCpuPresentEndId < m_lastBegunFrameId)
    getFrameData(m_lastBegunFrameId).frameStart = now();
}

void VexaReflexLatencyTrackerNv::setLatencyMarker(uint64_t appFrameId, VkLatencyMarkerNV marker) {
  std::unique_lock lock(m_mutex);
  uint64_t frameId = lookupFrameId(appFrameId);
  if (!frameId) {
    // Only these three markers may open a new frame. Others for an unknown id are dropped, since
    // they belong to a frame that was forgotten or never begun.
    if (marker != VK_LATENCY_MARKER_SIMULATION_START_NV && marker != VK_LATENCY_MARKER_RENDERSUBMIT_START_NV &&
        marker != VK_LATENCY_MARKER_INPUT_SAMPLE_NV)
      return;
    frameId = allocateFrameId(appFrameId);
  } else if (marker == VK_LATENCY_MARKER_PRESENT_START_NV) {
    m_pendingPresentAppId = appFrameId;
  }
  // The id stays mapped although the marker is ignored, so that the coming present can still be
  // checked against it.
  if (frameId < m_firstMarkerFrameId)
    return;

  int64_t t;
  // These four go to the driver at once, and its returned time is stored. Render and present
  // markers are only stamped here, because the notify methods send the driver those for the
  // internal threads.
  switch (marker) {
    case VK_LATENCY_MARKER_SIMULATION_START_NV:
    case VK_LATENCY_MARKER_SIMULATION_END_NV:
    case VK_LATENCY_MARKER_INPUT_SAMPLE_NV:
    case VK_LATENCY_MARKER_TRIGGER_FLASH_NV:
      lock.unlock();
      t = int64_t(m_control.setLatencyMarker(frameId, marker));
      lock.lock();
      break;
    default:
      t = now();
  }

  VexaLatencyFrameData& data = getFrameData(frameId);
  switch (marker) {
    case VK_LATENCY_MARKER_SIMULATION_START_NV:
      data.cpuSimBegin = t;
      // The first simulation start after a sleep takes the duration, and clearing it keeps a
      // second frame from counting it again.
      if (m_pendingSleepDuration) {
        data.sleepDuration = m_pendingSleepDuration;
        m_pendingSleepDuration = 0;
      }
      break;
    case VK_LATENCY_MARKER_SIMULATION_END_NV:
      data.cpuSimEnd = t;
      break;
    case VK_LATENCY_MARKER_RENDERSUBMIT_START_NV:
      data.cpuRenderBegin = t;
      break;
    case VK_LATENCY_MARKER_RENDERSUBMIT_END_NV:
      data.cpuRenderEnd = t;
      break;
    case VK_LATENCY_MARKER_PRESENT_START_NV:
      data.cpuPresentBegin = t;
      break;
    case VK_LATENCY_MARKER_PRESENT_END_NV:
      data.cpuPresentEnd = t;
      break;
    case VK_LATENCY_MARKER_INPUT_SAMPLE_NV:
      data.cpuInputSample = t;
      break;
    case VK_LATENCY_MARKER_TRIGGER_FLASH_NV:
      break;
    default:
      Logger::warn(str::format("Reflex: Unknown marker ", uint32_t(marker)));
  }
}

uint32_t VexaReflexLatencyTrackerNv::getLatencyTimings(uint32_t count, VexaLatencyFrameReport* reports) {
  VkLatencyTimingsFrameReportNV blank = {};
  blank.sType = VK_STRUCTURE_TYPE_LATENCY_TIMINGS_FRAME_REPORT_NV;
  small_vector<VkLatencyTimingsFrameReportNV, 64> driver;
  for (uint32_t i = 0; i < count; i++)
    driver.push_back(blank);
  const uint32_t written = m_control.getLatencyTimings(count, driver.data());

  std::lock_guard lock(m_mutex);
  for (uint32_t i = 0; i < written && i < count; i++) {
    VkLatencyTimingsFrameReportNV report = driver[i];
    const uint64_t frameId = report.presentID;
    // Reads the ring directly: getFrameData would replace a mismatched record instead of revealing
    // it.
    const VexaLatencyFrameData& r = m_frames[frameId % FrameCount];
    // One report without a matching record voids the whole answer, so the caller sees a count of 0
    // even if earlier entries were already filled.
    if (r.frameId != frameId || frameId < m_firstMarkerFrameId)
      return 0;
    report.presentID = r.appFrameId;
    // The driver saw render markers from the internal threads, so its render times become the
    // driver times. The render fields then receive the game's own stamps, converted to the
    // driver's clock.
    report.driverStartTimeUs = driver[i].renderSubmitStartTimeUs;
    report.driverEndTimeUs = driver[i].renderSubmitEndTimeUs;
    report.renderSubmitStartTimeUs = mapTimestamp(r, driver[i], r.cpuRenderBegin);
    report.renderSubmitEndTimeUs = mapTimestamp(r, driver[i], r.cpuRenderEnd);
    report.presentStartTimeUs = mapTimestamp(r, driver[i], r.cpuPresentBegin);
    report.presentEndTimeUs = mapTimestamp(r, driver[i], r.cpuPresentEnd);
    report.osRenderQueueStartTimeUs = mapTimestamp(r, driver[i], r.queueSubmit);
    report.osRenderQueueEndTimeUs = driver[i].gpuRenderEndTimeUs;
    reports[i].report = report;
    // Time from first start to last end, less the gaps: 300 - 100 - 50 leaves 150, then
    // nanoseconds become microseconds.
    reports[i].gpuActiveRenderTimeUs = uint64_t((r.gpuExecEnd - r.gpuExecStart - r.gpuIdleTime) / 1000);
  }
  return written;
}

}  // namespace vexa
