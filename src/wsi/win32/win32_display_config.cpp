/*
 * Lists the active display paths of Windows and uses them to pick the n-th monitor that belongs to
 * a given set of adapters. Paths are filtered by adapter LUID, their sources are turned into GDI
 * device names, and monitors are then matched by that name. If the paths or a source name cannot
 * be read, the choice falls back to enumeration without a filter.
 */
#include "wsi/win32/win32_display_config.h"

#include <set>
#include <string>
#include <utility>

#include "util/format.h"
#include "util/log.h"
#include "wsi/win32/win32_monitor.h"
#include "wsi/win32/win32_wsi_driver.h"

namespace wsi {

using vexa::Logger;

static_assert(sizeof(DISPLAYCONFIG_SOURCE_DEVICE_NAME) == 84);
// The header takes 20 bytes, the flags, technology, EDID ids and connector 16, and the two wide
// strings 128 and 256, which makes 420.
static_assert(sizeof(DISPLAYCONFIG_TARGET_DEVICE_NAME) == 420);

ActiveDisplayPaths queryActiveDisplayPaths() {
  ActiveDisplayPaths result;
  std::vector<DISPLAYCONFIG_MODE_INFO> modes;
  LONG status;
  // The display setup can change between the two calls, so a buffer that has become too small
  // starts again with fresh sizes.
  do {
    UINT32 pathCount = 0;
    UINT32 modeCount = 0;
    status = GetDisplayConfigBufferSizes(QDC_ONLY_ACTIVE_PATHS, &pathCount, &modeCount);
    if (status != ERROR_SUCCESS) {
      result.status = status;
      result.sizeQueryFailed = true;
      result.paths.clear();
      return result;
    }
    result.paths.resize(pathCount);
    modes.resize(modeCount);
    status = QueryDisplayConfig(QDC_ONLY_ACTIVE_PATHS, &pathCount, result.paths.data(), &modeCount, modes.data(),
                                nullptr);
    // The query may fill fewer paths than were allocated; the unused tail is cut off so that
    // callers do not read blank entries.
    if (status == ERROR_SUCCESS)
      result.paths.resize(pathCount);
  } while (status == ERROR_INSUFFICIENT_BUFFER);

  if (status != ERROR_SUCCESS) {
    result.status = status;
    result.paths.clear();
  }
  return result;
}

LONG getSourceName(const DISPLAYCONFIG_PATH_INFO& path, DISPLAYCONFIG_SOURCE_DEVICE_NAME* name) {
  *name = {};
  name->header.type = DISPLAYCONFIG_DEVICE_INFO_GET_SOURCE_NAME;
  name->header.size = sizeof(*name);
  name->header.adapterId = path.sourceInfo.adapterId;
  name->header.id = path.sourceInfo.id;
  return DisplayConfigGetDeviceInfo(&name->header);
}

LONG getTargetName(const DISPLAYCONFIG_PATH_INFO& path, DISPLAYCONFIG_TARGET_DEVICE_NAME* name) {
  *name = {};
  name->header.type = DISPLAYCONFIG_DEVICE_INFO_GET_TARGET_NAME;
  name->header.size = sizeof(*name);
  name->header.adapterId = path.targetInfo.adapterId;
  name->header.id = path.targetInfo.id;
  return DisplayConfigGetDeviceInfo(&name->header);
}

HMONITOR Win32WsiDriver::enumMonitorsForAdapters(const LUID** adapterLuids, uint32_t adapterCount,
                                                 uint32_t index) {
  if (adapterCount == 0)
    return enumMonitors(index);

  const ActiveDisplayPaths active = queryActiveDisplayPaths();
  if (active.status != ERROR_SUCCESS) {
    Logger::err(str::format(active.sizeQueryFailed ? "GetDisplayConfigBufferSizes" : "QueryDisplayConfig",
                            " failed, result ", active.status));
    return enumMonitors(index);
  }

  // Source ids are unique only within one adapter, so the key pairs the id with the adapter's
  // index.
  std::set<std::pair<uint32_t, UINT32>> sources;
  std::set<std::wstring> displayNames;
  for (const DISPLAYCONFIG_PATH_INFO& path : active.paths) {
    const LUID& luid = path.sourceInfo.adapterId;
    uint32_t adapter = 0;
    while (adapter < adapterCount &&
           (adapterLuids[adapter]->LowPart != luid.LowPart || adapterLuids[adapter]->HighPart != luid.HighPart))
      adapter++;
    if (adapter == adapterCount)
      continue;
    // Cloned outputs share a source; it names one display.
    if (!sources.emplace(adapter, path.sourceInfo.id).second)
      continue;

    DISPLAYCONFIG_SOURCE_DEVICE_NAME sourceName;
    if (LONG status = getSourceName(path, &sourceName); status != ERROR_SUCCESS) {
      Logger::err(str::format("DisplayConfigGetDeviceInfo failed, result ", status));
      return enumMonitors(index);
    }
    displayNames.insert(sourceName.viewGdiDeviceName);
  }

  // A monitor whose information cannot be read has no name to match, so it
  // does not count.
  HMONITOR found = nullptr;
  uint32_t position = 0;
  forEachMonitor([&](HMONITOR monitor) {
    MONITORINFOEXW info;
    if (!getMonitorInfo(monitor, &info) || !displayNames.contains(info.szDevice))
      return true;
    // Only matching monitors advance the position. With index 1 and monitors A, B and C, of which
    // B and C match, B takes position 0 and C is chosen.
    if (position++ != index)
      return true;
    found = monitor;
    return false;
  });
  // Still null when index is not below the number of matching monitors.
  return found;
}

}  // namespace wsi
