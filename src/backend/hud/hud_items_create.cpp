/*
 * Fills the HUD column with the items whose keys are enabled. The configuration must be parsed
 * into m_items first, because each test reads it. Most counter items share one statistics source,
 * while the frame-time and allocation items take the device itself.
 */
#include "backend/device/device.h"
#include "backend/hud/hud.h"
#include "backend/hud/hud_basic_items.h"
#include "backend/hud/hud_counter_items.h"
#include "backend/hud/hud_device_stats.h"
#include "backend/hud/hud_frame_time_item.h"
#include "backend/hud/hud_memory_details_item.h"
#include "backend/hud/hud_memory_stats_item.h"
#include "util/sleep.h"

namespace vexa::hud {

namespace {

Rc<HudItem> makeDeviceInfoItem(const VexaDevice& device) {
  const VexaDeviceProperties& properties = device.properties();
  return new HudDeviceInfoItem(properties.core.properties.deviceName, properties.vk12.driverName,
                               properties.vk12.driverInfo, properties.driverVersion.value());
}

}  // namespace

void Hud::createItems() {
  const int64_t now = perf_clock::now().time_since_epoch().count();
  // The source is reference counted because it must outlive this function: HudMemoryStatsItem, for
  // one, keeps its own reference and queries it on later updates.
  const Rc<HudStatsSource> stats = new HudDeviceStats(m_device);
  // The order of the column whatever the order of the configuration.
  if (m_items.isEnabled("version"))
    m_items.insertItem(SIZE_MAX, new HudVersionItem());
  // insertItem clamps SIZE_MAX to the list size, so each new item goes last. Moving one of these
  // tests moves the item on screen.
  if (m_items.isEnabled("devinfo"))
    m_items.insertItem(SIZE_MAX, makeDeviceInfoItem(*m_device));
  // The key "1" reaches this test and the one for "devinfo", since parseText adds both names for
  // it.
  if (m_items.isEnabled("fps"))
    m_items.insertItem(SIZE_MAX, new HudFpsItem(now));
  if (m_items.isEnabled("frametimes"))
    m_items.insertItem(SIZE_MAX, new HudFrameTimeItem(m_device));
  if (m_items.isEnabled("submissions"))
    m_items.insertItem(SIZE_MAX, new HudSubmissionStatsItem(stats, now));
  if (m_items.isEnabled("drawcalls"))
    m_items.insertItem(SIZE_MAX, new HudDrawCallStatsItem(stats, now));
  if (m_items.isEnabled("pipelines"))
    m_items.insertItem(SIZE_MAX, new HudPipelineStatsItem(stats));
  if (m_items.isEnabled("descriptors"))
    m_items.insertItem(SIZE_MAX, new HudDescriptorStatsItem(stats));
  if (m_items.isEnabled("memory"))
    m_items.insertItem(SIZE_MAX, new HudMemoryStatsItem(stats));
  // This item draws in the bottom-right corner and returns its position unchanged, so it leaves no
  // gap between its neighbours in the column.
  if (m_items.isEnabled("allocations"))
    m_items.insertItem(SIZE_MAX, new HudMemoryDetailsItem(m_device));
  if (m_items.isEnabled("cs"))
    m_items.insertItem(SIZE_MAX, new HudCsThreadItem(stats, now));
  if (m_items.isEnabled("gpuload"))
    m_items.insertItem(SIZE_MAX, new HudGpuLoadItem(stats, now));
  if (m_items.isEnabled("compiler"))
    m_items.insertItem(SIZE_MAX, new HudCompilerActivityItem(stats, now));
}

}  // namespace vexa::hud
