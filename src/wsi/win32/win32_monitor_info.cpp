#include <cwchar>
#include <iterator>

#include "util/format.h"
#include "util/log.h"
#include "util/utf.h"
#include "wsi/win32/win32_monitor.h"

namespace wsi {

using vexa::Logger;

namespace {

// The primary display as its device and current mode describe it, for a
// monitor the platform no longer answers for.
bool readPrimaryDisplay(MONITORINFOEXW* info, DisplayDevicesQuery displayDevices) {
  DISPLAY_DEVICEW device = {};
  device.cb = sizeof(device);
  for (DWORD index = 0; displayDevices(nullptr, index, &device, 0); index++) {
    if (!(device.StateFlags & DISPLAY_DEVICE_PRIMARY_DEVICE)) {
      device = {};
      device.cb = sizeof(device);
      continue;
    }
    DEVMODEW mode = {};
    mode.dmSize = sizeof(mode);
    if (!EnumDisplaySettingsW(device.DeviceName, ENUM_CURRENT_SETTINGS, &mode) || !mode.dmPelsWidth ||
        !mode.dmPelsHeight)
      return false;
    const POINT origin = (mode.dmFields & DM_POSITION) ? POINT{mode.dmPosition.x, mode.dmPosition.y} : POINT{0, 0};
    *info = {};
    info->cbSize = sizeof(*info);
    info->rcMonitor = {origin.x, origin.y, origin.x + LONG(mode.dmPelsWidth), origin.y + LONG(mode.dmPelsHeight)};
    info->rcWork = info->rcMonitor;
    info->dwFlags = MONITORINFOF_PRIMARY;
    static_assert(sizeof(info->szDevice) == sizeof(device.DeviceName));
    std::wmemcpy(info->szDevice, device.DeviceName, std::size(info->szDevice));
    return true;
  }
  return false;
}

}  // namespace

bool getMonitorInfo(HMONITOR monitor, MONITORINFOEXW* info, MonitorInfoQuery query) {
  // Under Wine the monitor of a window has been seen to be unknown for a
  // moment right after a display mode was set, for longer than 30 ms on a
  // busy machine: ask again, waiting twice as long each time, before taking
  // it for gone, so a game's window does not lose its place for a passing
  // state of the display.
  constexpr DWORD waitsMs[] = {10, 20, 40, 80, 160, 320};
  for (size_t attempt = 0;; ++attempt) {
    *info = {};
    info->cbSize = sizeof(*info);
    if (query(monitor, info))
      return true;
    if (attempt == std::size(waitsMs))
      return false;
    Sleep(waitsMs[attempt]);
  }
}

bool readMonitorInfo(HMONITOR monitor, MONITORINFOEXW* info, const char* failure, const MonitorQueries& queries) {
  if (getMonitorInfo(monitor, info, queries.monitorInfo))
    return true;
  // Wine has answered every query of a monitor as unknown for seconds on a
  // loaded machine while the display devices and modes were still
  // answered: the game's window then takes the primary display rather
  // than no place and no mode at all.
  if (readPrimaryDisplay(info, queries.displayDevices)) {
    const RECT& rect = info->rcMonitor;
    Logger::warn(str::format(failure, "; using the primary display ", str::fromws(info->szDevice), " at ",
                             rect.left, ",", rect.top, " ", rect.right - rect.left, "x", rect.bottom - rect.top));
    return true;
  }
  Logger::err(failure);
  return false;
}

}  // namespace wsi
