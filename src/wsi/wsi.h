#pragma once

#include "wsi/wsi_driver.h"

// The process's window-system layer: one driver, started by the first init
// and stopped by the matching last quit. The forwarding functions below call
// the current driver and are used only between init and quit.
namespace wsi {

// Starts the driver named by VEXA_WSI_DRIVER ("Win32" when unset or empty)
// on the first call and only counts later ones. Throws vexa::VexaError
// "Failed to initialize WSI." when no driver of that name starts.
void init();

// Undoes one init; the last one destroys the driver.
void quit();

// Puts a driver in place of the current one, between init and quit, and
// returns the one it replaced, which the caller puts back; tests wrap the
// real driver so they see what the callers ask of it.
WsiDriver* exchangeDriver(WsiDriver* driver);

std::vector<const char*> getInstanceExtensions();
HMONITOR getDefaultMonitor();
HMONITOR enumMonitors(uint32_t index);
HMONITOR enumMonitorsForAdapters(const LUID** adapterLuids, uint32_t adapterCount, uint32_t index);
bool getDisplayName(HMONITOR monitor, WCHAR (&name)[32]);
bool getDesktopCoordinates(HMONITOR monitor, RECT* rect);
bool getDisplayMode(HMONITOR monitor, uint32_t modeNumber, DisplayMode* mode);
bool getCurrentDisplayMode(HMONITOR monitor, DisplayMode* mode);
bool getDesktopDisplayMode(HMONITOR monitor, DisplayMode* mode);
std::vector<uint8_t> getMonitorEdid(HMONITOR monitor);
void getWindowSize(HWND window, uint32_t* width, uint32_t* height);
void resizeWindow(HWND window, WindowState* state, uint32_t width, uint32_t height);
void saveWindowState(HWND window, WindowState* state, bool saveStyle);
void restoreWindowState(HWND window, WindowState* state, bool restoreCoordinates);
bool setWindowMode(HMONITOR monitor, HWND window, WindowState* state, const DisplayMode& mode);
bool enterFullscreenMode(HMONITOR monitor, HWND window, WindowState* state, bool modeSwitch);
bool leaveFullscreenMode(HWND window, WindowState* state);
bool restoreDisplayModes();
HMONITOR getWindowMonitor(HWND window);
bool isWindow(HWND window);
bool isMinimized(HWND window);
bool isOccluded(HWND window);
bool updateFullscreenWindow(HMONITOR monitor, HWND window, bool forceTopmost);
VkResult createSurface(HWND window, PFN_vkGetInstanceProcAddr getInstanceProcAddr, VkInstance instance,
                       VkSurfaceKHR* surface);

}  // namespace wsi
