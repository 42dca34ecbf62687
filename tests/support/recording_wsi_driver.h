/*
 * Puts itself in as the process's window-system driver when it is made, through
 * wsi::exchangeDriver, and puts the earlier one back when it dies. In between, calls go on to the
 * driver it displaced with the same arguments, and its answers come back unchanged. Two overrides
 * also append to public vectors before they forward, and createSurface can answer with
 * surfaceResult instead of forwarding. Two of these objects alive at once must die in the reverse
 * order of their making, or the later one would put back a driver that is gone.
 */
#pragma once

// Stands in front of the process's window-system driver while it lives:
// every call reaches the real driver, and the display-mode switches and
// fullscreen requests are kept for the test to read. Surface creation
// can be made to fail.

#include <vector>

#include "wsi/wsi.h"

namespace vexa::test {

class RecordingWsiDriver final : public wsi::WsiDriver {
public:
  struct FullscreenRequest {
    HWND window;
    bool modeSwitch;
  };

  // Members are initialised in declaration order and m_real comes last, so both vectors and
  // surfaceResult are ready by the time exchangeDriver makes this object reachable.
  RecordingWsiDriver() : m_real(wsi::exchangeDriver(this)) {}
  // The body runs before the members are destroyed, so the vectors still exist until the real
  // driver is back in place.
  ~RecordingWsiDriver() override { wsi::exchangeDriver(m_real); }

  // A copy would put m_real back a second time when it died.
  RecordingWsiDriver(const RecordingWsiDriver&) = delete;
  RecordingWsiDriver& operator=(const RecordingWsiDriver&) = delete;

  // One entry for each setWindowMode call, in call order and without a lock.
  std::vector<wsi::DisplayMode> modes;
  std::vector<FullscreenRequest> fullscreen;
  // Anything but VK_SUCCESS is what createSurface answers without a surface.
  VkResult surfaceResult = VK_SUCCESS;

  std::vector<const char*> getInstanceExtensions() override { return m_real->getInstanceExtensions(); }
  HMONITOR getDefaultMonitor() override { return m_real->getDefaultMonitor(); }
  HMONITOR enumMonitors(uint32_t index) override { return m_real->enumMonitors(index); }
  HMONITOR enumMonitorsForAdapters(const LUID** luids, uint32_t count, uint32_t index) override {
    return m_real->enumMonitorsForAdapters(luids, count, index);
  }
  bool getDisplayName(HMONITOR monitor, WCHAR (&name)[32]) override { return m_real->getDisplayName(monitor, name); }
  bool getDesktopCoordinates(HMONITOR monitor, RECT* rect) override {
    return m_real->getDesktopCoordinates(monitor, rect);
  }
  bool getDisplayMode(HMONITOR monitor, uint32_t number, wsi::DisplayMode* mode) override {
    return m_real->getDisplayMode(monitor, number, mode);
  }
  bool getCurrentDisplayMode(HMONITOR monitor, wsi::DisplayMode* mode) override {
    return m_real->getCurrentDisplayMode(monitor, mode);
  }
  bool getDesktopDisplayMode(HMONITOR monitor, wsi::DisplayMode* mode) override {
    return m_real->getDesktopDisplayMode(monitor, mode);
  }
  std::vector<uint8_t> getMonitorEdid(HMONITOR monitor) override { return m_real->getMonitorEdid(monitor); }
  void getWindowSize(HWND window, uint32_t* width, uint32_t* height) override {
    m_real->getWindowSize(window, width, height);
  }
  void resizeWindow(HWND window, wsi::WindowState* state, uint32_t width, uint32_t height) override {
    m_real->resizeWindow(window, state, width, height);
  }
  void saveWindowState(HWND window, wsi::WindowState* state, bool saveStyle) override {
    m_real->saveWindowState(window, state, saveStyle);
  }
  void restoreWindowState(HWND window, wsi::WindowState* state, bool restoreCoordinates) override {
    m_real->restoreWindowState(window, state, restoreCoordinates);
  }
  bool setWindowMode(HMONITOR monitor, HWND window, wsi::WindowState* state, const wsi::DisplayMode& mode) override {
    // Kept before the call goes on, so a switch the real driver turns down is in the list too.
    modes.push_back(mode);
    return m_real->setWindowMode(monitor, window, state, mode);
  }
  bool enterFullscreenMode(HMONITOR monitor, HWND window, wsi::WindowState* state, bool modeSwitch) override {
    // Leaving fullscreen adds nothing here, so the list alone does not tell whether a window is
    // still fullscreen.
    fullscreen.push_back({window, modeSwitch});
    return m_real->enterFullscreenMode(monitor, window, state, modeSwitch);
  }
  bool leaveFullscreenMode(HWND window, wsi::WindowState* state) override {
    return m_real->leaveFullscreenMode(window, state);
  }
  bool restoreDisplayModes() override { return m_real->restoreDisplayModes(); }
  HMONITOR getWindowMonitor(HWND window) override { return m_real->getWindowMonitor(window); }
  bool isWindow(HWND window) override { return m_real->isWindow(window); }
  bool isMinimized(HWND window) override { return m_real->isMinimized(window); }
  bool isOccluded(HWND window) override { return m_real->isOccluded(window); }
  bool updateFullscreenWindow(HMONITOR monitor, HWND window, bool forceTopmost) override {
    return m_real->updateFullscreenWindow(monitor, window, forceTopmost);
  }
  VkResult createSurface(HWND window, PFN_vkGetInstanceProcAddr getProcAddr, VkInstance instance,
                         VkSurfaceKHR* surface) override {
    // On this path the caller's surface is left unwritten and the real driver is not asked.
    if (surfaceResult != VK_SUCCESS)
      return surfaceResult;
    return m_real->createSurface(window, getProcAddr, instance, surface);
  }

private:
  // Not deleted here; it has to outlive this object.
  wsi::WsiDriver* m_real;
};

}  // namespace vexa::test
