/*
 * Holds the one active window-system driver and forwards the layer's free functions to it. init
 * picks the driver by name and counts starts, and quit deletes it when the count returns to zero.
 * The forwarding functions use g_driver without checking it, so they may be called only between a
 * successful init and its matching quit, or while exchangeDriver has put a driver in place.
 */
#include "wsi/wsi.h"

#include <array>
#include <string>

#include "util/env.h"
#include "util/error.h"
#include "wsi/win32/win32_wsi_driver.h"

namespace wsi {

namespace {

// A driver the layer can start: createDriver stores a new driver through
// its argument and reports whether it could.
struct DriverEntry {
  // Compared exactly, letter case included, with the name init looks for.
  std::string name;
  bool (*createDriver)(WsiDriver** driver);
};

// To add a driver, add an entry here and raise the array's size.
const std::array<DriverEntry, 1> g_drivers = {{
    {"Win32",
     [](WsiDriver** driver) {
       *driver = new Win32WsiDriver();
       return true;
     }},
}};

// Changed only by instance creation and destruction, which the system
// performs one at a time, so no lock.
WsiDriver* g_driver = nullptr;
// Successful init calls not yet matched by quit. With two inits, the first quit lowers it to 1 and
// keeps the driver; the second deletes it.
int32_t g_startCount = 0;

}  // namespace

void init() {
  // A repeated start keeps the running driver and does not read the environment variable again.
  if (g_startCount > 0) {
    g_startCount++;
    return;
  }

  std::string name = env::getEnvVar("VEXA_WSI_DRIVER");
  if (name.empty())
    name = "Win32";

  for (const DriverEntry& entry : g_drivers) {
    // An entry that matches but cannot create its driver is passed over, and the search goes on.
    if (entry.name == name && entry.createDriver(&g_driver)) {
      g_startCount = 1;
      return;
    }
  }
  // Reached for an unknown name as well as for a failed creation. The count is still 0, so a later
  // init starts afresh and no quit is due for this one.
  throw vexa::VexaError("Failed to initialize WSI.");
}

void quit() {
  // Without this check, an unmatched quit would take the count below zero.
  if (g_startCount == 0)
    return;
  if (--g_startCount == 0) {
    delete g_driver;
    // Cleared so that no pointer to the deleted driver remains.
    g_driver = nullptr;
  }
}

// Swaps the pointer only: nothing is deleted and the start count is unchanged. The caller takes
// charge of the returned driver, which may be null, and should put it back before the last quit,
// since quit deletes whichever driver is in place then.
WsiDriver* exchangeDriver(WsiDriver* driver) {
  WsiDriver* previous = g_driver;
  g_driver = driver;
  return previous;
}

std::vector<const char*> getInstanceExtensions() {
  return g_driver->getInstanceExtensions();
}

HMONITOR getDefaultMonitor() {
  return g_driver->getDefaultMonitor();
}

HMONITOR enumMonitors(uint32_t index) {
  return g_driver->enumMonitors(index);
}

HMONITOR enumMonitorsForAdapters(const LUID** adapterLuids, uint32_t adapterCount, uint32_t index) {
  return g_driver->enumMonitorsForAdapters(adapterLuids, adapterCount, index);
}

bool getDisplayName(HMONITOR monitor, WCHAR (&name)[32]) {
  return g_driver->getDisplayName(monitor, name);
}

bool getDesktopCoordinates(HMONITOR monitor, RECT* rect) {
  return g_driver->getDesktopCoordinates(monitor, rect);
}

bool getDisplayMode(HMONITOR monitor, uint32_t modeNumber, DisplayMode* mode) {
  return g_driver->getDisplayMode(monitor, modeNumber, mode);
}

bool getCurrentDisplayMode(HMONITOR monitor, DisplayMode* mode) {
  return g_driver->getCurrentDisplayMode(monitor, mode);
}

bool getDesktopDisplayMode(HMONITOR monitor, DisplayMode* mode) {
  return g_driver->getDesktopDisplayMode(monitor, mode);
}

std::vector<uint8_t> getMonitorEdid(HMONITOR monitor) {
  return g_driver->getMonitorEdid(monitor);
}

void getWindowSize(HWND window, uint32_t* width, uint32_t* height) {
  g_driver->getWindowSize(window, width, height);
}

void resizeWindow(HWND window, WindowState* state, uint32_t width, uint32_t height) {
  g_driver->resizeWindow(window, state, width, height);
}

void saveWindowState(HWND window, WindowState* state, bool saveStyle) {
  g_driver->saveWindowState(window, state, saveStyle);
}

void restoreWindowState(HWND window, WindowState* state, bool restoreCoordinates) {
  g_driver->restoreWindowState(window, state, restoreCoordinates);
}

bool setWindowMode(HMONITOR monitor, HWND window, WindowState* state, const DisplayMode& mode) {
  return g_driver->setWindowMode(monitor, window, state, mode);
}

bool enterFullscreenMode(HMONITOR monitor, HWND window, WindowState* state, bool modeSwitch) {
  return g_driver->enterFullscreenMode(monitor, window, state, modeSwitch);
}

bool leaveFullscreenMode(HWND window, WindowState* state) {
  return g_driver->leaveFullscreenMode(window, state);
}

bool restoreDisplayModes() {
  return g_driver->restoreDisplayModes();
}

HMONITOR getWindowMonitor(HWND window) {
  return g_driver->getWindowMonitor(window);
}

bool isWindow(HWND window) {
  return g_driver->isWindow(window);
}

bool isMinimized(HWND window) {
  return g_driver->isMinimized(window);
}

bool isOccluded(HWND window) {
  return g_driver->isOccluded(window);
}

bool updateFullscreenWindow(HMONITOR monitor, HWND window, bool forceTopmost) {
  return g_driver->updateFullscreenWindow(monitor, window, forceTopmost);
}

VkResult createSurface(HWND window, PFN_vkGetInstanceProcAddr getInstanceProcAddr, VkInstance instance,
                       VkSurfaceKHR* surface) {
  return g_driver->createSurface(window, getInstanceProcAddr, instance, surface);
}

}  // namespace wsi
