#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

#include <vulkan/vulkan.h>

namespace wsi {

// A rate in hertz as numerator over denominator; a numerator of 0 means
// that no rate is given.
struct RefreshRate {
  uint32_t numerator = 0;
  uint32_t denominator = 0;
};

// A display mode as the driver reports and accepts it.
struct DisplayMode {
  uint32_t width = 0;
  uint32_t height = 0;
  RefreshRate refreshRate = {};
  uint32_t bitsPerPixel = 0;
  bool interlaced = false;
};

// A window's saved placement, owned by the caller of the window operations.
struct WindowState {
  LONG style = 0;
  LONG exStyle = 0;
  RECT rect = {};
};

// The platform's windowing behind one object per process. Callers reach it
// through the forwarding functions of wsi.h.
class WsiDriver {
public:
  virtual ~WsiDriver() = default;

  virtual std::vector<const char*> getInstanceExtensions() = 0;

  virtual HMONITOR getDefaultMonitor() = 0;

  // The monitor at that position of the platform's enumeration, or null.
  virtual HMONITOR enumMonitors(uint32_t index) = 0;

  // Like enumMonitors, counting only monitors driven by one of the adapters.
  virtual HMONITOR enumMonitorsForAdapters(const LUID** adapterLuids, uint32_t adapterCount, uint32_t index) = 0;

  virtual bool getDisplayName(HMONITOR monitor, WCHAR (&name)[32]) = 0;

  virtual bool getDesktopCoordinates(HMONITOR monitor, RECT* rect) = 0;

  virtual bool getDisplayMode(HMONITOR monitor, uint32_t modeNumber, DisplayMode* mode) = 0;

  virtual bool getCurrentDisplayMode(HMONITOR monitor, DisplayMode* mode) = 0;

  // The mode stored in the registry: what the monitor returns to.
  virtual bool getDesktopDisplayMode(HMONITOR monitor, DisplayMode* mode) = 0;

  // The raw EDID bytes, or nothing.
  virtual std::vector<uint8_t> getMonitorEdid(HMONITOR monitor) = 0;

  virtual void getWindowSize(HWND window, uint32_t* width, uint32_t* height) = 0;

  virtual void resizeWindow(HWND window, WindowState* state, uint32_t width, uint32_t height) = 0;

  virtual void saveWindowState(HWND window, WindowState* state, bool saveStyle) = 0;

  virtual void restoreWindowState(HWND window, WindowState* state, bool restoreCoordinates) = 0;

  virtual bool setWindowMode(HMONITOR monitor, HWND window, WindowState* state, const DisplayMode& mode) = 0;

  virtual bool enterFullscreenMode(HMONITOR monitor, HWND window, WindowState* state, bool modeSwitch) = 0;

  virtual bool leaveFullscreenMode(HWND window, WindowState* state) = 0;

  // Gives back their registry mode to the monitors whose mode this driver changed.
  virtual bool restoreDisplayModes() = 0;

  virtual HMONITOR getWindowMonitor(HWND window) = 0;

  virtual bool isWindow(HWND window) = 0;

  virtual bool isMinimized(HWND window) = 0;

  virtual bool isOccluded(HWND window) = 0;

  virtual bool updateFullscreenWindow(HMONITOR monitor, HWND window, bool forceTopmost) = 0;

  virtual VkResult createSurface(HWND window, PFN_vkGetInstanceProcAddr getInstanceProcAddr, VkInstance instance,
                                 VkSurfaceKHR* surface) = 0;
};

}  // namespace wsi
