/*
 * Drives the driver's low-latency extension for the current swap chain: sleep mode, per-frame
 * sleep, markers and timing reports. Requests are recorded under m_surfaceMutex and take effect
 * later: the first one sets m_dirty so that a new swap chain is built with low latency enabled,
 * and later changes set m_latencySleepModeDirty for the next acquisition to apply. Until such a
 * swap chain exists m_lowLatencyEnabled is false, and sleeps and reports return 0.
 */
#include "backend/device/device.h"
#include "backend/present/presenter.h"
#include "backend/present/vk_structure.h"
#include "util/format.h"
#include "util/log.h"
#include "util/sleep.h"

namespace vexa {

namespace {

uint64_t clockNanoseconds() {
  return uint64_t(perf_clock::now().time_since_epoch().count());
}

bool sameMode(const VkLatencySleepModeInfoNV& a, const VkLatencySleepModeInfoNV& b) {
  return a.lowLatencyMode == b.lowLatencyMode && a.lowLatencyBoost == b.lowLatencyBoost &&
         a.minimumIntervalUs == b.minimumIntervalUs;
}

}  // namespace

void Presenter::setLatencySleepMode(const VkLatencySleepModeInfoNV& info) {
  std::lock_guard lock(m_surfaceMutex);
  if (info.sType != VK_STRUCTURE_TYPE_LATENCY_SLEEP_MODE_INFO_NV)
    return;
  if (info.pNext)
    Logger::warn("Presenter: Extended sleep mode info not supported");
  const bool allZero = !info.lowLatencyMode && !info.lowLatencyBoost && !info.minimumIntervalUs;
  // Only the first non-zero request forces a rebuild. Once set, the flag is not cleared here, so a
  // later all-zero request goes to the driver as a mode change and the swap chain is kept.
  if (!m_latencySleepModeSet) {
    if (allZero)
      return;
    // Low-latency mode is fixed at swap-chain creation.
    m_latencySleepModeSet = true;
    m_dirty = true;
  } else if (!sameMode(info, m_latencySleepModeInfo)) {
    m_latencySleepModeDirty = true;
  }
  m_latencySleepModeInfo = info;
  // The record outlives this call, so it must not keep a pointer into the caller's chain.
  m_latencySleepModeInfo.pNext = nullptr;
}

uint64_t Presenter::latencySleep() {
  uint64_t value;
  {
    std::lock_guard lock(m_surfaceMutex);
    if (!m_lowLatencyEnabled)
      return 0;
    if (!m_latencySemaphore && createLatencySemaphore() != VK_SUCCESS)
      return 0;
    // Each sleep waits for its own, strictly higher timeline value. A refused sleep leaves a gap,
    // which a timeline semaphore allows.
    value = ++m_latencySemaphoreValue;
    VkLatencySleepInfoNV info = vkStructure<VkLatencySleepInfoNV>(VK_STRUCTURE_TYPE_LATENCY_SLEEP_INFO_NV);
    info.signalSemaphore = m_latencySemaphore;
    info.value = value;
    // A sleep the driver refused never signals its value; waiting for it
    // would hang the game's thread for good.
    if (m_vkd->vkLatencySleepNV(m_vkd->device(), m_swapchain, &info) != VK_SUCCESS)
      return 0;
  }
  // The wait runs outside m_surfaceMutex, so acquisition and markers on other threads go on while
  // this one sleeps.
  VkSemaphoreWaitInfo wait = vkStructure<VkSemaphoreWaitInfo>(VK_STRUCTURE_TYPE_SEMAPHORE_WAIT_INFO);
  wait.semaphoreCount = 1;
  wait.pSemaphores = &m_latencySemaphore;
  wait.pValues = &value;
  const uint64_t start = clockNanoseconds();
  // A driver that accepted the sleep but never ends it (a hung GPU, a lost
  // device) must not keep the game's thread forever.
  m_vkd->vkWaitSemaphores(m_vkd->device(), &wait, uint64_t(LatencyWaitLimitNs));
  return clockNanoseconds() - start;
}

VkResult Presenter::createLatencySemaphore() {
  VkSemaphoreTypeCreateInfo type = vkStructure<VkSemaphoreTypeCreateInfo>(VK_STRUCTURE_TYPE_SEMAPHORE_TYPE_CREATE_INFO);
  type.semaphoreType = VK_SEMAPHORE_TYPE_TIMELINE;
  VkSemaphoreCreateInfo info = vkStructure<VkSemaphoreCreateInfo>(VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO);
  info.pNext = &type;
  VkResult result = m_vkd->vkCreateSemaphore(m_vkd->device(), &info, nullptr, &m_latencySemaphore);
  if (result != VK_SUCCESS) {
    // A null handle makes the next latencySleep try the creation again.
    m_latencySemaphore = VK_NULL_HANDLE;
    Logger::err(str::format("Presenter: Failed to create latency semaphore: ", result));
  }
  return result;
}

void Presenter::destroyLatencySemaphore() {
  if (m_latencySemaphore)
    m_vkd->vkDestroySemaphore(m_vkd->device(), m_latencySemaphore, nullptr);
  m_latencySemaphore = VK_NULL_HANDLE;
}

uint64_t Presenter::setLatencyMarker(uint64_t frameId, VkLatencyMarkerNV marker) {
  std::lock_guard lock(m_surfaceMutex);
  if (!m_latencySleepModeSet) {
    // The trackers' markers alone switch the next swap chain to low latency.
    m_latencySleepModeInfo = vkStructure<VkLatencySleepModeInfoNV>(VK_STRUCTURE_TYPE_LATENCY_SLEEP_MODE_INFO_NV);
    m_latencySleepModeSet = true;
    m_dirty = true;
    // This first marker is not sent to the driver, but the caller still gets a usable timestamp.
    return clockNanoseconds();
  }
  const int64_t t0 = int64_t(clockNanoseconds());
  if (m_lowLatencyEnabled) {
    VkSetLatencyMarkerInfoNV info = vkStructure<VkSetLatencyMarkerInfoNV>(VK_STRUCTURE_TYPE_SET_LATENCY_MARKER_INFO_NV);
    info.presentID = frameId;
    info.marker = marker;
    m_vkd->vkSetLatencyMarkerNV(m_vkd->device(), m_swapchain, &info);
  }
  const int64_t t1 = int64_t(clockNanoseconds());
  // The midpoint approximates when the driver took the marker: with t0 = 1000 and t1 = 1040 it is
  // 1020. Without low latency the two reads nearly coincide.
  return uint64_t(t0 + (t1 - t0) / 2);
}

uint32_t Presenter::getLatencyTimings(uint32_t count, VkLatencyTimingsFrameReportNV* reports) {
  std::lock_guard lock(m_surfaceMutex);
  if (!m_lowLatencyEnabled)
    return 0;
  VkGetLatencyMarkerInfoNV info = vkStructure<VkGetLatencyMarkerInfoNV>(VK_STRUCTURE_TYPE_GET_LATENCY_MARKER_INFO_NV);
  // In: the capacity of reports. Out: the number of reports, which is returned.
  info.timingCount = count;
  info.pTimings = reports;
  m_vkd->vkGetLatencyTimingsNV(m_vkd->device(), m_swapchain, &info);
  return info.timingCount;
}

}  // namespace vexa
