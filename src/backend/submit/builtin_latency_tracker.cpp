/*
 * Times the stages of recent frames and delays the start of the next one. Notifications write
 * timestamps into a ring of eight frame slots under one mutex; the two that a sleeper may wait for
 * also signal the condition variable. sleepAndBeginFrame reads the older slots to sleep, on the
 * CPU or through the driver, and then opens the new frame's slot. Notifications for ids outside
 * the valid range record nothing, so a late one cannot disturb a reused slot.
 */
#include "backend/submit/builtin_latency_tracker.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "backend/present/presenter.h"
#include "util/log.h"

namespace vexa {

namespace {

// Clamps c between the smaller and the larger of a and b: 5, 9, 2 gives max(5, min(9, 2)) = 5.
int64_t median3(int64_t a, int64_t b, int64_t c) {
  return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

// 0 for no limit: none given, or not a normal number.
uint64_t limitInterval(double maxFrameRate, double unitsPerSecond) {
  // The negated comparison also catches NaN, and isnormal rejects infinity and subnormals.
  if (!(maxFrameRate > 0.0) || !std::isnormal(maxFrameRate))
    return 0;
  return uint64_t(unitsPerSecond / maxFrameRate);
}

}  // namespace

VexaBuiltInLatencyTracker::VexaBuiltInLatencyTracker(Rc<Presenter>&& presenter, int32_t toleranceUs,
                                                     bool useLowLatency2)
    : VexaBuiltInLatencyTracker(*presenter, FpsLimiter::systemTiming(), toleranceUs, useLowLatency2) {
  // The delegated constructor bound m_control to the object, not to the Rc, so the reference
  // survives this move and the Rc keeps the presenter alive.
  m_presenter = std::move(presenter);
}

VexaBuiltInLatencyTracker::VexaBuiltInLatencyTracker(VexaLatencyControl& control, FpsLimiter::Timing& timing,
                                                     int32_t toleranceUs, bool useLowLatency2)
    : m_control(control),
      m_timing(timing),
      m_tolerance(int64_t(std::max(toleranceUs, 0)) * 1000),
      m_useLowLatency2(useLowLatency2) {
  m_frames.fill(VexaLatencyFrameData::fresh(0));
  Logger::info(std::string("Latency control enabled, using ") +
               (useLowLatency2 ? "VK_NV_low_latency2" : "built-in algorithm"));
}

VexaBuiltInLatencyTracker::~VexaBuiltInLatencyTracker() = default;

bool VexaBuiltInLatencyTracker::tracked(uint64_t frameId) {
  std::lock_guard lock(m_mutex);
  return isTracked(frameId);
}

void VexaBuiltInLatencyTracker::marker(uint64_t frameId, VkLatencyMarkerNV marker) {
  m_control.setLatencyMarker(frameId, marker);
}

void VexaBuiltInLatencyTracker::notifyCpuPresentBegin(uint64_t frameId) {
  std::lock_guard lock(m_mutex);
  if (isTracked(frameId))
    frame(frameId).cpuPresentBegin = now();
}

void VexaBuiltInLatencyTracker::notifyCsRenderBegin(uint64_t frameId) {
  if (!m_useLowLatency2 || !tracked(frameId))
    return;
  marker(frameId, VK_LATENCY_MARKER_SIMULATION_END_NV);
  marker(frameId, VK_LATENCY_MARKER_RENDERSUBMIT_START_NV);
}

void VexaBuiltInLatencyTracker::notifyCsRenderEnd(uint64_t frameId) {
  if (m_useLowLatency2 && tracked(frameId))
    marker(frameId, VK_LATENCY_MARKER_RENDERSUBMIT_END_NV);
}

void VexaBuiltInLatencyTracker::notifyCpuPresentEnd(uint64_t frameId) {
  std::lock_guard lock(m_mutex);
  if (isTracked(frameId))
    frame(frameId).cpuPresentEnd = now();
}

void VexaBuiltInLatencyTracker::notifyQueueSubmit(uint64_t frameId) {
  std::lock_guard lock(m_mutex);
  // Later submits of the frame are ignored: the first one ends the CPU span that sleepCpu
  // measures.
  if (isTracked(frameId) && !frame(frameId).queueSubmit)
    frame(frameId).queueSubmit = now();
}

void VexaBuiltInLatencyTracker::notifyQueuePresentBegin(uint64_t frameId) {
  if (m_useLowLatency2 && tracked(frameId))
    marker(frameId, VK_LATENCY_MARKER_PRESENT_START_NV);
}

void VexaBuiltInLatencyTracker::notifyQueuePresentEnd(uint64_t frameId, VkResult status) {
  {
    std::lock_guard lock(m_mutex);
    if (isTracked(frameId)) {
      frame(frameId).presentStatus = status;
      frame(frameId).queuePresent = now();
    }
    m_cond.notify_one();
  }
  if (m_useLowLatency2 && tracked(frameId))
    marker(frameId, VK_LATENCY_MARKER_PRESENT_END_NV);
}

void VexaBuiltInLatencyTracker::notifyGpuExecutionBegin(uint64_t frameId) {
  std::lock_guard lock(m_mutex);
  if (!isTracked(frameId))
    return;
  VexaLatencyFrameData& data = frame(frameId);
  const int64_t t = now();
  if (!data.gpuExecStart)
    data.gpuExecStart = t;
  // The gap since the last execution end counts as idle: work at 100 to 200 and 250 to 400 gives
  // 50 idle, leaving 300 - 50 = 250 as GPU time.
  if (data.gpuIdleStart) {
    data.gpuIdleTime += t - data.gpuIdleStart;
    data.gpuIdleEnd = t;
  }
}

void VexaBuiltInLatencyTracker::notifyGpuExecutionEnd(uint64_t frameId) {
  std::lock_guard lock(m_mutex);
  if (!isTracked(frameId))
    return;
  const int64_t t = now();
  frame(frameId).gpuExecEnd = t;
  frame(frameId).gpuIdleStart = t;
}

void VexaBuiltInLatencyTracker::notifyGpuPresentEnd(uint64_t frameId) {
  std::lock_guard lock(m_mutex);
  if (isTracked(frameId))
    frame(frameId).frameEnd = now();
  m_cond.notify_one();
}

void VexaBuiltInLatencyTracker::sleepAndBeginFrame(uint64_t frameId, double maxFrameRate) {
  // The sleep must come first: frame N reuses the slot of frame N - 8, which sleepCpu still reads.
  const int64_t slept = m_useLowLatency2 ? sleepLowLatency(frameId, maxFrameRate) : sleepCpu(frameId, maxFrameRate);
  beginFrame(frameId, slept);
}

void VexaBuiltInLatencyTracker::discardTimings() {
  std::lock_guard lock(m_mutex);
  // Empties the range: 3 to 10 becomes 11 to 10, and frame 11 then continues it as 11 to 11.
  m_validRangeBegin = m_validRangeEnd + 1;
}

int64_t VexaBuiltInLatencyTracker::estimate(const std::array<int64_t, 7>& values) {
  int64_t result = 0;
  // The values 4, 4, 20, 4, 4, 4, 4 yield 4, while 4, 4, 20, 20, 4, 4, 4 yield 20.
  for (size_t i = 0; i + 2 < values.size(); i++)
    result = std::max(result, median3(values[i], values[i + 1], values[i + 2]));
  return result;
}

int64_t VexaBuiltInLatencyTracker::sleepCpu(uint64_t frameId, double maxFrameRate) {
  std::unique_lock lock(m_mutex);
  // Pacing starts once the eight frames before this one are tracked. A wait
  // that times out (hung GPU, lost device) leaves the frame unpaced.
  for (uint64_t k = 2; k <= FrameCount; k++) {
    const uint64_t id = frameId - k;
    if (frameId < k || !isTracked(id) || !frame(id).cpuPresentEnd)
      return 0;
    if (!waitForLatency(m_cond, lock, m_timing, [&] { return frame(id).frameEnd != 0; }))
      return 0;
  }
  const uint64_t previous = frameId - 1;
  // The previous frame may still be on the GPU, so this waits for its present call to return, not
  // for its frameEnd.
  if (isTracked(previous) && frame(previous).cpuPresentEnd &&
      !waitForLatency(m_cond, lock, m_timing, [&] { return frame(previous).presentStatus != VK_NOT_READY; }))
    return 0;

  std::array<int64_t, 7> cpu, gpu;
  for (uint32_t k = 0; k < 7; k++) {
    // Waiting gives up the mutex, so discardTimings may have emptied the range meanwhile.
    if (!isTracked(frameId - 2 - k))
      return 0;
    const VexaLatencyFrameData& r = frame(frameId - 2 - k);
    cpu[k] = (r.queueSubmit - r.frameStart) + r.gpuIdleTime;
    gpu[k] = (r.gpuExecEnd - r.gpuExecStart) - r.gpuIdleTime;
  }
  const int64_t cpuTime = estimate(cpu);
  const int64_t gpuTime = estimate(gpu);
  // Two GPU times after frame N - 2 ended: one for frame N - 1, one for this frame.
  int64_t nextEnd = frame(frameId - 2).gpuExecEnd + 2 * gpuTime;

  const uint64_t interval = limitInterval(maxFrameRate, 1e9);
  if (interval) {
    const int64_t e0 = frame(frameId - 2).frameEnd;
    int64_t sum = 0;
    // Each frame projects this one's end from its own end plus the intervals between them, less
    // the tolerance. With even 16 ms spacing all seven projections are e0 + 32 ms less the
    // tolerance; otherwise the average evens out jitter.
    for (uint32_t k = 0; k < 7; k++)
      sum += frame(frameId - 2 - k).frameEnd + int64_t(k + 2) * int64_t(interval) - m_tolerance - e0;
    nextEnd = std::max(nextEnd, e0 + sum / 7);
  }
  // With frame N - 2 done at 100 ms, GPU time 10, CPU time 4 and tolerance 1, nextEnd is 120 and
  // the deadline 105. The CPU work then ends at 109, just before the GPU is free at 110.
  const int64_t deadline = nextEnd - gpuTime - cpuTime - m_tolerance;
  const perf_clock::time_point start = m_timing.now();
  // Notifications need the mutex to record their times while this thread sleeps.
  lock.unlock();

  const int64_t duration = deadline - start.time_since_epoch().count();
  m_timing.sleepFor(start, duration / 100);
  return std::max<int64_t>(duration, 0);
}

int64_t VexaBuiltInLatencyTracker::sleepLowLatency(uint64_t frameId, double maxFrameRate) {
  VkLatencySleepModeInfoNV mode = {};
  mode.sType = VK_STRUCTURE_TYPE_LATENCY_SLEEP_MODE_INFO_NV;
  mode.lowLatencyMode = VK_TRUE;
  mode.lowLatencyBoost = VK_TRUE;
  mode.minimumIntervalUs = uint32_t(limitInterval(maxFrameRate, 1e6));
  // Set before the early returns, so a changed limit reaches the driver even when this frame does
  // not sleep.
  m_control.setLatencySleepMode(mode);

  std::unique_lock lock(m_mutex);
  const uint64_t previous = frameId - 1;
  if (!isTracked(previous) || !frame(previous).cpuPresentEnd)
    return 0;
  if (!waitForLatency(m_cond, lock, m_timing, [&] { return frame(previous).presentStatus != VK_NOT_READY; }))
    return 0;
  const VkResult status = frame(previous).presentStatus;
  lock.unlock();
  // Errors are negative VkResult values and skip the driver's sleep; VK_SUBOPTIMAL_KHR is positive
  // and does not.
  return status < 0 ? 0 : int64_t(m_control.latencySleep());
}

void VexaBuiltInLatencyTracker::beginFrame(uint64_t frameId, int64_t slept) {
  {
    std::lock_guard lock(m_mutex);
    if (frameId != m_validRangeEnd + 1)
      m_validRangeBegin = frameId;
    // With 3 to 10 tracked, frame 11 moves the start to 4, because it takes over the slot of frame
    // 3.
    if (frameId >= m_validRangeBegin + FrameCount)
      m_validRangeBegin = frameId - (FrameCount - 1);
    m_validRangeEnd = frameId;
    VexaLatencyFrameData& data = frame(frameId);
    data = VexaLatencyFrameData::fresh(frameId);
    // Taken after the sleep, so sleeping counts neither as CPU time nor as latency.
    data.frameStart = now();
    data.sleepDuration = slept;
  }
  if (m_useLowLatency2) {
    marker(frameId, VK_LATENCY_MARKER_SIMULATION_START_NV);
    marker(frameId, VK_LATENCY_MARKER_INPUT_SAMPLE_NV);
  }
}

// Walks back to the newest frame whose end is known and returns default statistics if there is
// none. Stopping at id 1 keeps the unsigned counter from wrapping.
VexaLatencyStats VexaBuiltInLatencyTracker::getStatistics(uint64_t frameId) {
  std::lock_guard lock(m_mutex);
  VexaLatencyStats stats;
  // Ids above the range are skipped.
  for (uint64_t id = std::min(frameId, m_validRangeEnd); id >= 1; id--) {
    if (id < m_validRangeBegin)
      break;
    const VexaLatencyFrameData& data = frame(id);
    if (data.frameEnd) {
      stats.frameLatency = uint64_t((data.frameEnd - data.frameStart) / 1000);
      stats.sleepDuration = uint64_t(data.sleepDuration / 1000);
      break;
    }
  }
  return stats;
}

}  // namespace vexa
