#pragma once

// A desktop of the program's own that Wine shows as a virtual desktop (the
// flag is Wine's): there a mode switch takes effect, and giving the mode
// back sends the program's windows WM_DISPLAYCHANGE, as on Windows. A
// thread moves onto it before it has a window.

#include <windows.h>

#include <string>

namespace vexa::test {

// 1280x1024; one of its own, named after the process and `purpose`: a
// desktop and its mode are shared by name. Null when it cannot be made.
inline HDESK createVirtualDesktop(const std::wstring& purpose) {
  constexpr DWORD kWineVirtualDesktop = 0x80000000u;
  DEVMODEW mode = {};
  mode.dmSize = sizeof(mode);
  mode.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT;
  mode.dmPelsWidth = 1280;
  mode.dmPelsHeight = 1024;
  const std::wstring name = purpose + L" " + std::to_wstring(GetCurrentProcessId());
  return CreateDesktopW(name.c_str(), nullptr, &mode, kWineVirtualDesktop, GENERIC_ALL, nullptr);
}

}  // namespace vexa::test
