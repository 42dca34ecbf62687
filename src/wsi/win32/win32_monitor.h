#pragma once

#include "wsi/wsi_driver.h"

// Monitor helpers shared by the Win32 driver's files.
namespace wsi {

using MonitorInfoQuery = BOOL(WINAPI*)(HMONITOR monitor, LPMONITORINFO info);

// The monitor's information with its GDI device name; a failed query is
// asked again six times within 630 ms before it counts.
bool getMonitorInfo(HMONITOR monitor, MONITORINFOEXW* info, MonitorInfoQuery query = &GetMonitorInfoW);

// Reads the display mode with that number, or ENUM_CURRENT_SETTINGS, or
// ENUM_REGISTRY_SETTINGS, of the monitor.
bool retrieveDisplayMode(HMONITOR monitor, DWORD modeNumber, DisplayMode* mode);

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
