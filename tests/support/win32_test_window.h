#pragma once

// A real top-level window of the test program, visible, on Wine's X
// display, for tests of the window-system layer and of presentation.

#include <windows.h>

namespace vexa::test {

class TestWindow {
public:
  static constexpr RECT kDefaultRect = {100, 80, 500, 380};

  // An inactive window is shown without being activated, as a game's
  // window is between its ShowWindow and the activation that follows.
  enum class Show { Activated, Inactive };

  explicit TestWindow(DWORD style = WS_OVERLAPPEDWINDOW, DWORD exStyle = 0, RECT rect = kDefaultRect,
                      Show show = Show::Activated) {
    static const ATOM windowClass = [] {
      WNDCLASSEXW info = {};
      info.cbSize = sizeof(info);
      info.lpfnWndProc = DefWindowProcW;
      info.hInstance = GetModuleHandleW(nullptr);
      info.lpszClassName = L"tesk-test-window";
      return RegisterClassExW(&info);
    }();
    const DWORD visible = show == Show::Activated ? WS_VISIBLE : 0;
    m_window = CreateWindowExW(exStyle, MAKEINTATOM(windowClass), L"tesk test", style | visible, rect.left,
                               rect.top, rect.right - rect.left, rect.bottom - rect.top, nullptr, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
    if (show == Show::Inactive)
      ShowWindow(m_window, SW_SHOWNOACTIVATE);
    pumpMessages();
  }

  ~TestWindow() { DestroyWindow(m_window); }

  TestWindow(const TestWindow&) = delete;
  TestWindow& operator=(const TestWindow&) = delete;

  HWND handle() const { return m_window; }

  RECT windowRect() const {
    RECT rect = {};
    GetWindowRect(m_window, &rect);
    return rect;
  }

  RECT clientRect() const {
    RECT rect = {};
    GetClientRect(m_window, &rect);
    return rect;
  }

  LONG style() const { return GetWindowLongW(m_window, GWL_STYLE); }
  LONG exStyle() const { return GetWindowLongW(m_window, GWL_EXSTYLE); }

  static void pumpMessages() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }

private:
  HWND m_window = nullptr;
};

// A visible 640x480 top-level window at the origin of a class the program
// registered, or of a system class, as a game makes its own; made active.
inline HWND showGameWindow(const wchar_t* className, const wchar_t* title) {
  const HWND window = CreateWindowExW(0, className, title, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 640, 480,
                                      nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (window)
    SetActiveWindow(window);
  return window;
}

// The same with the game's own window procedure, in a class named after
// the title, registered by the first such window.
inline HWND createGameWindow(const wchar_t* title, WNDPROC procedure) {
  WNDCLASSW windowClass = {};
  windowClass.lpfnWndProc = procedure;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = title;
  if (!RegisterClassW(&windowClass) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    return nullptr;
  return showGameWindow(title, title);
}

}  // namespace vexa::test
