// A game's open while the platform answers no query of a monitor, through
// glide2x.dll and glide3x.dll: Wine has answered every query of a window's
// monitor as unknown for seconds on a loaded machine while the display
// devices and their modes were still answered. Each library's import of
// GetMonitorInfoW is bound to a query that always fails; the open must
// still cover the display, draw and read back, and the log must name what
// stood in for the monitor.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "glide/glide_probe_library.h"
#include "support/log_watch.h"
#include "support/win32_test_window.h"

namespace vexa {
namespace {

using namespace test;

std::atomic<uint32_t> g_monitorQueries = 0;

BOOL WINAPI UnknownMonitor(HMONITOR, LPMONITORINFO) {
  g_monitorQueries++;
  SetLastError(ERROR_INVALID_MONITOR_HANDLE);
  return FALSE;
}

// Binds the module's import of GetMonitorInfoW to UnknownMonitor, found by
// the value the loader bound it to.
bool BindUnknownMonitor(HMODULE module) {
  auto* base = reinterpret_cast<uint8_t*>(module);
  const auto real = reinterpret_cast<uintptr_t>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetMonitorInfoW"));
  const auto* headers =
      reinterpret_cast<const IMAGE_NT_HEADERS*>(base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
  const DWORD imports = headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress;
  for (auto* library = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports); library->Name; library++) {
    for (auto* entry = reinterpret_cast<uintptr_t*>(base + library->FirstThunk); *entry; entry++) {
      if (*entry != real)
        continue;
      DWORD protection = 0;
      if (!VirtualProtect(entry, sizeof(*entry), PAGE_READWRITE, &protection))
        return false;
      *entry = reinterpret_cast<uintptr_t>(&UnknownMonitor);
      VirtualProtect(entry, sizeof(*entry), protection, &protection);
      return true;
    }
  }
  return false;
}

struct Case {
  const wchar_t* library;
  const char* name;
  const char* log;
};

class GlideMonitorQuery : public testing::TestWithParam<Case> {};

TEST_P(GlideMonitorQuery, OpenCoversThePrimaryDisplayAndDraws) {
  const Case& c = GetParam();
  LogWatch log{c.log};
  ASSERT_TRUE(log.available()) << "run through tools/wine-test";
  const HMODULE module = LoadLibraryW(c.library);
  ASSERT_NE(nullptr, module);
  ASSERT_TRUE(BindUnknownMonitor(module));
  const GlideProbeLibrary glide(module, c.name);

  MONITORINFO primary = {};
  primary.cbSize = sizeof(primary);
  ASSERT_TRUE(GetMonitorInfoW(MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY), &primary));
  const HWND window = GlideProbeWindow(L"tesk unknown monitor");
  ASSERT_NE(nullptr, window);
  g_monitorQueries = 0;

  glide.Entry<GlideVoidFn>("grGlideInit")();
  ASSERT_TRUE(glide.Open(window));
  TestWindow::pumpMessages();
  RECT covered = {};
  GetWindowRect(window, &covered);
  EXPECT_TRUE(EqualRect(&primary.rcMonitor, &covered))
      << covered.left << "," << covered.top << " " << covered.right << "," << covered.bottom;
  // Shut down, opened again, a triangle drawn and read back, shut down.
  EXPECT_TRUE(glide.ReopenDrawsAndReadsBack(window));
  DestroyWindow(window);
  TestWindow::pumpMessages();
  EXPECT_LT(0u, g_monitorQueries.load());

  const std::string used = "warn:  Win32 WSI: getDesktopCoordinates: Failed to query monitor info; using the "
                           "primary display ";
  uint32_t covers = 0;
  for (const std::string& line : log.lines()) {
    EXPECT_EQ(std::string::npos, line.find("err:   ")) << line;
    if (line.rfind(used, 0) == 0)
      covers++;
  }
  // The first open and the one after the shutdown.
  EXPECT_EQ(2u, covers) << log.text();
}

INSTANTIATE_TEST_SUITE_P(Libraries, GlideMonitorQuery,
                         testing::Values(Case{L"glide2x.dll", "glide2x.dll", "glide2x.log"},
                                         Case{L"glide3x.dll", "glide3x.dll", "glide3x.log"}),
                         [](const testing::TestParamInfo<Case>& info) {
                           const std::string name = info.param.name;
                           return name.substr(0, name.find('.'));
                         });

}  // namespace
}  // namespace vexa
