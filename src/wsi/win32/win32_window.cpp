#include "wsi/win32/win32_wsi_driver.h"

namespace {

// The graphics kernel's escape record (d3dkmthk.h, which mingw lacks).
struct KmtEscape {
  UINT adapter;
  UINT device;
  UINT type;
  UINT flags;
  void* privateData;
  UINT privateDataSize;
  UINT context;
};

#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(KmtEscape) == 28);
#endif

}  // namespace

extern "C" __declspec(dllimport) LONG WINAPI D3DKMTEscape(const KmtEscape* escape);

namespace wsi {

namespace {

constexpr UINT PresentRectEscape = 0x80000001;

// Tells the graphics kernel interface which rectangle of the monitor the
// window presents to, or clears it with an all-zero rectangle. Wine uses it
// to keep a fullscreen window's presentation unscaled.
void setPresentRect(HWND window, RECT rect) {
  KmtEscape escape = {};
  escape.type = PresentRectEscape;
  escape.privateData = &rect;
  escape.privateDataSize = sizeof(rect);
  // Window handles carry 32 significant bits on every Win32 target.
  escape.context = static_cast<UINT>(reinterpret_cast<UINT_PTR>(window));
  D3DKMTEscape(&escape);
}

constexpr LONG FullscreenStyleMask = LONG(WS_OVERLAPPEDWINDOW);
constexpr LONG FullscreenExStyleMask = LONG(WS_EX_OVERLAPPEDWINDOW);

}  // namespace

void Win32WsiDriver::getWindowSize(HWND window, uint32_t* width, uint32_t* height) {
  RECT rect = {};
  GetClientRect(window, &rect);
  if (width)
    *width = uint32_t(rect.right - rect.left);
  if (height)
    *height = uint32_t(rect.bottom - rect.top);
}

void Win32WsiDriver::resizeWindow(HWND window, WindowState* state, uint32_t width, uint32_t height) {
  RECT windowRect = {};
  GetWindowRect(window, &windowRect);

  RECT rect = {0, 0, LONG(width), LONG(height)};
  AdjustWindowRectEx(&rect, DWORD(GetWindowLongW(window, GWL_STYLE)), FALSE,
                     DWORD(GetWindowLongW(window, GWL_EXSTYLE)));
  OffsetRect(&rect, windowRect.left - rect.left, windowRect.top - rect.top);
  MoveWindow(window, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, TRUE);
}

void Win32WsiDriver::saveWindowState(HWND window, WindowState* state, bool saveStyle) {
  if (saveStyle) {
    state->style = GetWindowLongW(window, GWL_STYLE);
    state->exStyle = GetWindowLongW(window, GWL_EXSTYLE);
  }
  GetWindowRect(window, &state->rect);
}

void Win32WsiDriver::restoreWindowState(HWND window, WindowState* state, bool restoreCoordinates) {
  const HWND insertAfter = (state->exStyle & WS_EX_TOPMOST) ? HWND_TOPMOST : HWND_NOTOPMOST;
  UINT flags = SWP_FRAMECHANGED | SWP_NOACTIVATE;
  if (!restoreCoordinates)
    flags |= SWP_NOSIZE | SWP_NOMOVE;
  const RECT& rect = state->rect;
  SetWindowPos(window, insertAfter, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, flags);
}

bool Win32WsiDriver::enterFullscreenMode(HMONITOR monitor, HWND window, WindowState* state, bool modeSwitch) {
  // Without the monitor's rectangle there is nothing to cover: the window
  // keeps its frame and place rather than shrinking to nothing.
  RECT rect = {};
  if (!getDesktopCoordinates(monitor, &rect))
    return false;

  setPresentRect(window, rect);
  GetWindowRect(window, &state->rect);

  SetWindowLongW(window, GWL_STYLE, GetWindowLongW(window, GWL_STYLE) & ~FullscreenStyleMask);
  SetWindowLongW(window, GWL_EXSTYLE, GetWindowLongW(window, GWL_EXSTYLE) & ~FullscreenExStyleMask);
  SetWindowPos(window, HWND_TOPMOST, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
               SWP_SHOWWINDOW | SWP_FRAMECHANGED | SWP_NOACTIVATE);

  m_lastForegroundTime = 0;
  return true;
}

bool Win32WsiDriver::leaveFullscreenMode(HWND window, WindowState* state) {
  const LONG style = GetWindowLongW(window, GWL_STYLE);
  const LONG exStyle = GetWindowLongW(window, GWL_EXSTYLE);

  // Only give the saved styles back while the window still has exactly what
  // entering fullscreen gave it; styles the game set since then stay.
  const bool styleUnchanged = (style & ~LONG(WS_VISIBLE)) == (state->style & ~LONG(WS_VISIBLE) & ~FullscreenStyleMask);
  const bool exStyleUnchanged =
      (exStyle & ~LONG(WS_EX_TOPMOST)) == (state->exStyle & ~LONG(WS_EX_TOPMOST) & ~FullscreenExStyleMask);
  if (styleUnchanged && exStyleUnchanged) {
    SetWindowLongW(window, GWL_STYLE, state->style);
    SetWindowLongW(window, GWL_EXSTYLE, state->exStyle);
  }

  setPresentRect(window, {});
  return true;
}

bool Win32WsiDriver::updateFullscreenWindow(HMONITOR monitor, HWND window, bool forceTopmost) {
  RECT rect = {};
  if (!getDesktopCoordinates(monitor, &rect))
    return false;

  setPresentRect(window, rect);
  if (forceTopmost)
    return SetWindowPos(window, HWND_TOPMOST, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                        SWP_SHOWWINDOW | SWP_FRAMECHANGED | SWP_NOACTIVATE);
  return MoveWindow(window, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, TRUE);
}

HMONITOR Win32WsiDriver::getWindowMonitor(HWND window) {
  RECT rect = {};
  GetWindowRect(window, &rect);
  const POINT centre = {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
  return MonitorFromPoint(centre, MONITOR_DEFAULTTOPRIMARY);
}

bool Win32WsiDriver::isWindow(HWND window) {
  return IsWindow(window);
}

bool Win32WsiDriver::isMinimized(HWND window) {
  return (GetWindowLongW(window, GWL_STYLE) & WS_MINIMIZE) != 0;
}

bool Win32WsiDriver::isOccluded(HWND window) {
  if (m_hooks.foregroundWindow() == window) {
    m_lastForegroundTime = m_hooks.tickCount();
    return false;
  }
  // Never seen in the foreground since fullscreen was entered: a window that
  // has not been shown yet is not hidden.
  if (m_lastForegroundTime == 0)
    return false;
  return m_hooks.tickCount() - m_lastForegroundTime > 100;
}

VkResult Win32WsiDriver::createSurface(HWND window, PFN_vkGetInstanceProcAddr getInstanceProcAddr,
                                       VkInstance instance, VkSurfaceKHR* surface) {
  const auto moduleInstance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(window, GWLP_HINSTANCE));

  const auto createWin32Surface = reinterpret_cast<PFN_vkCreateWin32SurfaceKHR>(
      getInstanceProcAddr(instance, "vkCreateWin32SurfaceKHR"));
  if (!createWin32Surface)
    return VK_ERROR_FEATURE_NOT_PRESENT;

  VkWin32SurfaceCreateInfoKHR info = {};
  info.sType = VK_STRUCTURE_TYPE_WIN32_SURFACE_CREATE_INFO_KHR;
  info.hinstance = moduleInstance;
  info.hwnd = window;
  return createWin32Surface(instance, &info, nullptr, surface);
}

}  // namespace wsi
