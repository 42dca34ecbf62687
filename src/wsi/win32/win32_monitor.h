#pragma once

#include "wsi/wsi_driver.h"

// Monitor helpers shared by the Win32 driver's files.
namespace wsi {

using MonitorInfoQuery = BOOL(WINAPI*)(HMONITOR monitor, LPMONITORINFO info);
using DisplayDevicesQuery = BOOL(WINAPI*)(LPCWSTR device, DWORD index, PDISPLAY_DEVICEW record, DWORD flags);

// The platform calls that answer for a monitor; tests choose their answers.
struct MonitorQueries {
  MonitorInfoQuery monitorInfo = &GetMonitorInfoW;
  DisplayDevicesQuery displayDevices = &EnumDisplayDevicesW;
};

// The monitor's information with its GDI device name; a failed query is
// asked again six times within 630 ms before it counts.
bool getMonitorInfo(HMONITOR monitor, MONITORINFOEXW* info, MonitorInfoQuery query = &GetMonitorInfoW);

// getMonitorInfo, and when the monitor stays unknown the primary display's
// device name, place and size from its current mode, logged as a warning
// that begins with failure and names what was used. Logs failure at error
// level and returns false when neither answers.
bool readMonitorInfo(HMONITOR monitor, MONITORINFOEXW* info, const char* failure,
                     const MonitorQueries& queries = {});

// Reads the display mode with that number, or ENUM_CURRENT_SETTINGS, or
// ENUM_REGISTRY_SETTINGS, of the monitor.
bool retrieveDisplayMode(HMONITOR monitor, DWORD modeNumber, DisplayMode* mode,
                         const MonitorQueries& queries = {});

namespace detail {

template <typename Visit>
BOOL CALLBACK visitMonitor(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
  return (*reinterpret_cast<Visit*>(data))(monitor) ? TRUE : FALSE;
}

}  // namespace detail

// Calls visit(monitor) for each monitor of the virtual screen until it
// returns false. Returns what EnumDisplayMonitors reports.
template <typename Visit>
bool forEachMonitor(Visit visit) {
  return EnumDisplayMonitors(nullptr, nullptr, &detail::visitMonitor<Visit>, reinterpret_cast<LPARAM>(&visit));
}

}  // namespace wsi
