#pragma once

#include <set>
#include <string>

#include "util/thread.h"
#include "wsi/win32/win32_monitor.h"
#include "wsi/wsi_driver.h"

namespace wsi {

// The window-system driver on Win32 and under Wine.
class Win32WsiDriver final : public WsiDriver {
public:
  // The platform calls whose results tests need to choose: the clock of
  // the occlusion test, the display-mode change and the monitor query.
  struct Hooks {
    ULONGLONG(WINAPI* tickCount)() = &GetTickCount64;
    HWND(WINAPI* foregroundWindow)() = &GetForegroundWindow;
    LONG(WINAPI* changeDisplaySettings)(LPCWSTR device, DEVMODEW* mode, HWND window, DWORD flags,
                                        void* parameter) = &ChangeDisplaySettingsExW;
    MonitorQueries monitor = {};
  };

  Win32WsiDriver() = default;
  explicit Win32WsiDriver(const Hooks& hooks) : m_hooks(hooks) {}

  std::vector<const char*> getInstanceExtensions() override;
  HMONITOR getDefaultMonitor() override;
  HMONITOR enumMonitors(uint32_t index) override;
  HMONITOR enumMonitorsForAdapters(const LUID** adapterLuids, uint32_t adapterCount, uint32_t index) override;
  bool getDisplayName(HMONITOR monitor, WCHAR (&name)[32]) override;
  bool getDesktopCoordinates(HMONITOR monitor, RECT* rect) override;
  bool getDisplayMode(HMONITOR monitor, uint32_t modeNumber, DisplayMode* mode) override;
  bool getCurrentDisplayMode(HMONITOR monitor, DisplayMode* mode) override;
  bool getDesktopDisplayMode(HMONITOR monitor, DisplayMode* mode) override;
  std::vector<uint8_t> getMonitorEdid(HMONITOR monitor) override;

  void getWindowSize(HWND window, uint32_t* width, uint32_t* height) override;
  void resizeWindow(HWND window, WindowState* state, uint32_t width, uint32_t height) override;
  void saveWindowState(HWND window, WindowState* state, bool saveStyle) override;
  void restoreWindowState(HWND window, WindowState* state, bool restoreCoordinates) override;

  bool setWindowMode(HMONITOR monitor, HWND window, WindowState* state, const DisplayMode& mode) override;
  bool enterFullscreenMode(HMONITOR monitor, HWND window, WindowState* state, bool modeSwitch) override;
  bool leaveFullscreenMode(HWND window, WindowState* state) override;
  bool restoreDisplayModes() override;

  HMONITOR getWindowMonitor(HWND window) override;
  bool isWindow(HWND window) override;
  bool isMinimized(HWND window) override;
  bool isOccluded(HWND window) override;
  bool updateFullscreenWindow(HMONITOR monitor, HWND window, bool forceTopmost) override;

  VkResult createSurface(HWND window, PFN_vkGetInstanceProcAddr getInstanceProcAddr, VkInstance instance,
                         VkSurfaceKHR* surface) override;

private:
  enum class ModeChange { Failed, AlreadySet, Changed };

  ModeChange applyDisplayMode(HMONITOR monitor, DEVMODEW& devMode);

  Hooks m_hooks;
  // Milliseconds of the tick count when the occlusion test last found the
  // window in the foreground; 0 since the last fullscreen entry.
  uint64_t m_lastForegroundTime = 0;

  // GDI device names of the monitors whose mode this driver changed: only
  // those get their registry mode back, so a desktop the user set up
  // differently on other monitors is left alone.
  vexa::mutex m_changedMutex;
  std::set<std::wstring> m_changedMonitors;
};

}  // namespace wsi
