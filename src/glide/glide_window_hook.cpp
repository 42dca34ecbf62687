#include "glide/glide_window_hook.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "backend/device/device.h"

namespace vexa::GlideWindowHook {

namespace {

struct Shared {
  std::mutex mutex;
  HWND window = nullptr;
  WNDPROC previous = nullptr;
  Rc<hud::Hud> hud;
  Rc<VexaSwapchainBlitter> blitter;
};

Shared& Get() {
  static Shared shared;
  return shared;
}

// The HUD hotkeys with Shift held; false for every message they leave to
// the game. Called with the lock held: the game's thread may be replacing
// the HUD and blitter.
bool HandleHotkey(const Shared& shared, UINT message, WPARAM key) {
  hud::Hud* hud = shared.hud.ptr();
  constexpr float step = 0.1f;
  if (message == WM_SYSKEYDOWN && key == VK_F10 && hud) {
    hud->setOpacity(std::max(hud->opacity() - step, 0.0f));
    return true;
  }
  if (message == WM_KEYDOWN && key == VK_F11 && hud) {
    hud->setOpacity(std::min(hud->opacity() + step, 1.0f));
    return true;
  }
  if (message == WM_KEYDOWN && key == VK_F12) {
    // Showing a HUD faded out completely would show nothing.
    if (hud && hud->opacity() == 0.0f)
      hud->setOpacity(step);
    shared.blitter->setShowHud(!shared.blitter->showHud());
    return true;
  }
  return false;
}

// Whether the change a WM_WINDOWPOSCHANGING announces can change the
// client area's size, which the surface takes: a new size, or a new frame
// (the style the full-screen window gets). A move alone cannot.
bool ChangesSize(HWND window, const WINDOWPOS& pos) {
  if (pos.flags & SWP_FRAMECHANGED)
    return true;
  if (pos.flags & SWP_NOSIZE)
    return false;
  RECT rect;
  return !GetWindowRect(window, &rect) || rect.right - rect.left != pos.cx || rect.bottom - rect.top != pos.cy;
}

LRESULT CallPrevious(WNDPROC previous, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!previous)
    return DefWindowProcW(window, message, wParam, lParam);
  return CallWindowProcW(previous, window, message, wParam, lParam);
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  const bool shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
  WNDPROC previous;
  {
    std::lock_guard lock(Get().mutex);
    if (shift && Get().blitter && HandleHotkey(Get(), message, wParam))
      return 0;
    previous = Get().previous;
  }
  // The game's procedure may send further messages to this window; no lock
  // is held while it runs. Nor is the size gate: the resize is held from
  // after the game's answer to the change (which may alter it) to before
  // its answer to the change done.
  if (message == WM_WINDOWPOSCHANGED)
    SizeGate().endResize();
  const LRESULT result = CallPrevious(previous, window, message, wParam, lParam);
  if (message == WM_WINDOWPOSCHANGING && ChangesSize(window, *reinterpret_cast<const WINDOWPOS*>(lParam)))
    SizeGate().beginResize();
  return result;
}

}  // namespace

void Hook(HWND window) {
  if (!window)
    return;
  Shared& shared = Get();
  std::lock_guard lock(shared.mutex);
  if (shared.window)
    return;
  // The pointer-sized call: the 32-bit one would cut a 64-bit procedure.
  shared.previous = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&WindowProc)));
  shared.window = window;
}

void Unhook() {
  Shared& shared = Get();
  std::lock_guard lock(shared.mutex);
  if (!shared.window)
    return;
  SetWindowLongPtrW(shared.window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(shared.previous));
  shared.window = nullptr;
  shared.previous = nullptr;
  SizeGate().forgetResize();
}

SurfaceSizeGate& SizeGate() {
  static SurfaceSizeGate gate;
  return gate;
}

HWND HookedWindow() {
  std::lock_guard lock(Get().mutex);
  return Get().window;
}

void PublishHud(const Rc<hud::Hud>& hud) {
  std::lock_guard lock(Get().mutex);
  Get().hud = hud;
}

void PublishBlitter(const Rc<VexaSwapchainBlitter>& blitter) {
  std::lock_guard lock(Get().mutex);
  Get().blitter = blitter;
}

void ClearPublished() {
  Rc<hud::Hud> hud;
  Rc<VexaSwapchainBlitter> blitter;
  {
    std::lock_guard lock(Get().mutex);
    hud = std::move(Get().hud);
    blitter = std::move(Get().blitter);
  }
  // The last references may go here, outside the lock.
}

}  // namespace vexa::GlideWindowHook
