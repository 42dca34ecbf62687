/*
 * Lists monitors, reads their names, places and display modes, and changes and restores those
 * modes. Queries go from a monitor handle through readMonitorInfo to a GDI device name, which the
 * mode calls take. setWindowMode builds a request, applyDisplayMode carries it out, and a real
 * change is recorded by device name in m_changedMonitors under m_changedMutex. restoreDisplayModes
 * later walks the monitors and gives the recorded ones their registry mode back through the same
 * applyDisplayMode.
 */
#include "wsi/win32/win32_wsi_driver.h"

#include <cwchar>
#include <iterator>
#include <mutex>

#include "util/format.h"
#include "util/log.h"
#include "wsi/win32/win32_monitor.h"

namespace wsi {

using vexa::Logger;

static_assert(sizeof(DEVMODEW) == 220, "DEVMODEW has the same layout on every Win32 target");

namespace {

// EnumDisplaySettingsW needs dmSize set before the call, so records start here rather than as
// plain zeroed structures.
DEVMODEW emptyDevMode() {
  DEVMODEW devMode = {};
  devMode.dmSize = sizeof(devMode);
  return devMode;
}

// The monitor's mode record of that number, for applying and restoring modes.
bool readDevMode(HMONITOR monitor, DWORD modeNumber, DEVMODEW* devMode, const MonitorQueries& queries) {
  // The caller passes a record from emptyDevMode, as dmSize is not set here.
  MONITORINFOEXW info;
  if (!readMonitorInfo(monitor, &info, "Failed to query monitor info", queries))
    return false;
  return EnumDisplaySettingsW(info.szDevice, modeNumber, devMode);
}

std::string describeMode(const DEVMODEW& devMode) {
  return str::format(devMode.dmPelsWidth, "x", devMode.dmPelsHeight, "@", devMode.dmDisplayFrequency);
}

// Whether the current mode already has every field the request sets.
bool isModeSet(const DEVMODEW& current, const DEVMODEW& request) {
  // Size and depth are compared whatever dmFields says, so a request must carry all three; the
  // fields below count only when their flag is set.
  if (current.dmPelsWidth != request.dmPelsWidth || current.dmPelsHeight != request.dmPelsHeight ||
      current.dmBitsPerPel != request.dmBitsPerPel)
    return false;
  // A rate of 0 or 1 is the display's default, as displays that do not
  // know their rate report it (Xvfb's modes under Wine): asking for a rate
  // there would switch to the mode in place, and Wine rebuilds every
  // process's monitor data on a switch.
  const bool defaultRate = current.dmDisplayFrequency <= 1;
  // With the same size and depth, a request for 60 Hz does not match a current 144 Hz, but it does
  // match a current rate of 1.
  if ((request.dmFields & DM_DISPLAYFREQUENCY) && !defaultRate &&
      current.dmDisplayFrequency != request.dmDisplayFrequency)
    return false;
  if ((request.dmFields & DM_DISPLAYFLAGS) && current.dmDisplayFlags != request.dmDisplayFlags)
    return false;
  if ((request.dmFields & DM_DISPLAYORIENTATION) && current.dmDisplayOrientation != request.dmDisplayOrientation)
    return false;
  if ((request.dmFields & DM_POSITION) && (current.dmPosition.x != request.dmPosition.x ||
                                           current.dmPosition.y != request.dmPosition.y))
    return false;
  return true;
}

}  // namespace

bool retrieveDisplayMode(HMONITOR monitor, DWORD modeNumber, DisplayMode* mode, const MonitorQueries& queries) {
  MONITORINFOEXW info;
  if (!readMonitorInfo(monitor, &info, "Win32 WSI: retrieveDisplayMode: Failed to query monitor info", queries))
    return false;

  DEVMODEW devMode = emptyDevMode();
  if (!EnumDisplaySettingsW(info.szDevice, modeNumber, &devMode))
    return false;

  // Written only once both queries have succeeded, so a false return leaves the caller's mode as
  // it was.
  mode->width = devMode.dmPelsWidth;
  mode->height = devMode.dmPelsHeight;
  // The whole-number rate becomes a fraction in thousandths: 60 Hz is stored as 60000/1000, which
  // setWindowMode divides back to 60.
  mode->refreshRate = {devMode.dmDisplayFrequency * 1000, 1000};
  mode->bitsPerPixel = devMode.dmBitsPerPel;
  mode->interlaced = (devMode.dmDisplayFlags & DM_INTERLACED) != 0;
  return true;
}

std::vector<const char*> Win32WsiDriver::getInstanceExtensions() {
  return {VK_KHR_WIN32_SURFACE_EXTENSION_NAME};
}

HMONITOR Win32WsiDriver::getDefaultMonitor() {
  return MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY);
}

// Counts monitors in enumeration order and returns null for an index past the last. For index 1
// the first monitor is compared as 0 and passed over; the second is kept and ends the walk.
HMONITOR Win32WsiDriver::enumMonitors(uint32_t index) {
  HMONITOR found = nullptr;
  uint32_t position = 0;
  forEachMonitor([&](HMONITOR monitor) {
    if (position++ != index)
      return true;
    found = monitor;
    return false;
  });
  return found;
}

bool Win32WsiDriver::getDisplayName(HMONITOR monitor, WCHAR (&name)[32]) {
  MONITORINFOEXW info;
  if (!readMonitorInfo(monitor, &info, "Win32 WSI: getDisplayName: Failed to query monitor info",
                       m_hooks.monitor))
    return false;
  // The copy takes the full array, terminator included, so both arrays must have the same size.
  static_assert(sizeof(name) == sizeof(info.szDevice));
  std::wmemcpy(name, info.szDevice, std::size(name));
  return true;
}

bool Win32WsiDriver::getDesktopCoordinates(HMONITOR monitor, RECT* rect) {
  MONITORINFOEXW info;
  if (!readMonitorInfo(monitor, &info, "Win32 WSI: getDesktopCoordinates: Failed to query monitor info",
                       m_hooks.monitor))
    return false;
  *rect = info.rcMonitor;
  return true;
}

bool Win32WsiDriver::getDisplayMode(HMONITOR monitor, uint32_t modeNumber, DisplayMode* mode) {
  return retrieveDisplayMode(monitor, modeNumber, mode, m_hooks.monitor);
}

bool Win32WsiDriver::getCurrentDisplayMode(HMONITOR monitor, DisplayMode* mode) {
  return retrieveDisplayMode(monitor, ENUM_CURRENT_SETTINGS, mode, m_hooks.monitor);
}

bool Win32WsiDriver::getDesktopDisplayMode(HMONITOR monitor, DisplayMode* mode) {
  return retrieveDisplayMode(monitor, ENUM_REGISTRY_SETTINGS, mode, m_hooks.monitor);
}

// May clear the rate flag in the caller's devMode. AlreadySet is kept apart from Changed so that
// setWindowMode does not record a monitor whose mode was left alone.
Win32WsiDriver::ModeChange Win32WsiDriver::applyDisplayMode(HMONITOR monitor, DEVMODEW& devMode) {
  MONITORINFOEXW info;
  if (!readMonitorInfo(monitor, &info, "Failed to query monitor info", m_hooks.monitor))
    return ModeChange::Failed;

  Logger::info(str::format("Setting display mode: ", describeMode(devMode)));

  DEVMODEW current = emptyDevMode();
  // If the current mode cannot be read, the change is attempted anyway.
  if (readDevMode(monitor, ENUM_CURRENT_SETTINGS, &current, m_hooks.monitor) && isModeSet(current, devMode))
    return ModeChange::AlreadySet;

  // CDS_FULLSCREEN makes the change temporary: the registry keeps the desktop's mode, which is
  // what restoreDisplayModes reads back.
  if (m_hooks.changeDisplaySettings(info.szDevice, &devMode, nullptr, CDS_FULLSCREEN, nullptr) ==
      DISP_CHANGE_SUCCESSFUL)
    return ModeChange::Changed;

  // Drivers list some modes only at rates other than the one asked for;
  // the resolution matters more than the rate.
  devMode.dmFields &= ~DM_DISPLAYFREQUENCY;
  // The rate is still in the record but is ignored now that its flag is cleared.
  if (m_hooks.changeDisplaySettings(info.szDevice, &devMode, nullptr, CDS_FULLSCREEN, nullptr) ==
      DISP_CHANGE_SUCCESSFUL)
    return ModeChange::Changed;
  return ModeChange::Failed;
}

bool Win32WsiDriver::setWindowMode(HMONITOR monitor, HWND window, WindowState* state, const DisplayMode& mode) {
  MONITORINFOEXW info;
  if (!readMonitorInfo(monitor, &info, "Win32 WSI: setWindowMode: Failed to query monitor info",
                       m_hooks.monitor))
    return false;

  DEVMODEW devMode = emptyDevMode();
  // Only flagged fields are requested, so position and orientation are not part of the change.
  devMode.dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT;
  devMode.dmPelsWidth = mode.width;
  devMode.dmPelsHeight = mode.height;
  devMode.dmBitsPerPel = mode.bitsPerPixel;
  // A denominator of 0 with a rate would divide by zero: such a rate is
  // left to the platform like a missing one.
  if (mode.refreshRate.numerator != 0 && mode.refreshRate.denominator != 0) {
    devMode.dmFields |= DM_DISPLAYFREQUENCY;
    // Integer division drops the fraction: 59940/1000 asks for 59, and 60000/1000 for 60.
    devMode.dmDisplayFrequency = mode.refreshRate.numerator / mode.refreshRate.denominator;
  }

  Logger::info(str::format("Setting display mode: ", describeMode(devMode)));

  const ModeChange change = applyDisplayMode(monitor, devMode);
  if (change == ModeChange::Changed) {
    // The lock is taken only after the mode change, not held across it. Recording the same monitor
    // twice has no effect, as the names form a set.
    std::lock_guard lock(m_changedMutex);
    m_changedMonitors.insert(info.szDevice);
  }
  return change != ModeChange::Failed;
}

bool Win32WsiDriver::restoreDisplayModes() {
  // Held for the whole walk, which is possible because applyDisplayMode does not take this mutex
  // itself.
  std::lock_guard lock(m_changedMutex);
  bool result = true;

  const bool enumerated = forEachMonitor([&](HMONITOR monitor) {
    MONITORINFOEXW info;
    if (!readMonitorInfo(monitor, &info, "Failed to query monitor info", m_hooks.monitor)) {
      // Returning false from the visitor ends the walk, so after a failure the remaining monitors
      // are not tried in this call.
      result = false;
      return false;
    }
    auto changed = m_changedMonitors.find(info.szDevice);
    if (changed == m_changedMonitors.end())
      return true;

    DEVMODEW devMode = emptyDevMode();
    if (!readDevMode(monitor, ENUM_REGISTRY_SETTINGS, &devMode, m_hooks.monitor)) {
      result = false;
      return false;
    }

    Logger::info(str::format("Restoring display mode: ", describeMode(devMode)));
    // AlreadySet counts as restored: the monitor is back in its registry mode, whoever put it
    // there.
    if (applyDisplayMode(monitor, devMode) == ModeChange::Failed) {
      result = false;
      return false;
    }
    // Erased only after success, so a monitor that failed keeps its entry and a later call tries
    // it again.
    m_changedMonitors.erase(changed);
    return true;
  });

  // A recorded monitor that is no longer enumerated keeps its entry and does not make the result
  // false.
  return enumerated && result;
}

}  // namespace wsi
