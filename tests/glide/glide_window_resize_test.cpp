// A game whose window a third thread resizes while its render thread
// draws, through glide2x.dll and glide3x.dll with glide.multithread on: the
// main thread owns the window and takes its messages, the render thread
// opens on it, swaps and shuts down, and meanwhile a third thread sets the
// window to 648x488 and back to 640x480 again and again; in one case the
// game's window procedure calls Glide on each WM_SIZE, as games that
// follow their window's size do. Every swap chain the library makes must
// have the size its surface has at its creation: the validation layer, on
// for the run, reports any other. Forty rounds a case.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "glide/glide_probe_library.h"
#include "support/log_watch.h"
#include "support/win32_env.h"
#include "support/win32_test_window.h"

namespace vexa {
namespace {

using namespace test;

using IntFn = void __stdcall(int32_t);

constexpr int kRounds = 40;
constexpr int kSwaps = 12;
// How long each size stays: a few frames, as a player dragging the
// window's edge gives them.
constexpr DWORD kSizeMs = 50;

struct Case {
  const wchar_t* library;
  const char* name;
  const char* log;
  bool sizeCallsGlide;
};

// The setter the window procedure calls on WM_SIZE, or null.
std::atomic<IntFn*> g_onSize = nullptr;

LRESULT CALLBACK GameProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_SIZE)
    if (IntFn* setter = g_onSize.load())
      setter(1);
  return DefWindowProcW(window, message, wParam, lParam);
}

class GlideWindowResize : public testing::TestWithParam<Case> {};

TEST_P(GlideWindowResize, SwapChainsTakeTheSurfacesSize) {
  const Case& c = GetParam();
  LogWatch log{c.log};
  ASSERT_TRUE(log.available()) << "run through tools/wine-test";
  const GlideProbeLibrary glide(LoadLibraryW(c.library), c.name);
  ASSERT_TRUE(glide.Loaded());
  const HWND window = createGameWindow(L"tesk resized game", GameProcedure);
  ASSERT_NE(nullptr, window);
  g_onSize = c.sizeCallsGlide ? glide.Entry<IntFn>("grDepthMask") : nullptr;

  // From the first round's third swap on, the resizer sets the window to
  // 648x488 and back to 640x480, each size for a few frames, until the
  // render thread's last round ends.
  std::atomic<int> opened = 0;
  std::atomic<bool> rendering = true;
  std::atomic<bool> resizing = true;
  const HANDLE started = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  const HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::thread resizer([&] {
    WaitForSingleObject(started, INFINITE);
    while (rendering.load()) {
      SetWindowPos(window, nullptr, 0, 0, 648, 488, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
      Sleep(kSizeMs);
      SetWindowPos(window, nullptr, 0, 0, 640, 480, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
      Sleep(kSizeMs);
    }
    resizing = false;
  });
  std::thread render([&] {
    for (int round = 0; round < kRounds; round++) {
      glide.Entry<GlideVoidFn>("grGlideInit")();
      const bool open = glide.Open(window);
      opened += open ? 1 : 0;
      for (int swap = 0; open && swap < kSwaps; swap++) {
        glide.Entry<IntFn>("grBufferSwap")(1);
        if (swap == 2)
          SetEvent(started);
      }
      glide.Entry<GlideVoidFn>("grGlideShutdown")();
    }
    rendering = false;
    SetEvent(started);
    SetEvent(done);
  });
  while (MsgWaitForMultipleObjectsEx(1, &done, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE) != WAIT_OBJECT_0)
    TestWindow::pumpMessages();
  render.join();
  // The resizer's last SetWindowPos waits for this thread to take it.
  while (resizing.load()) {
    TestWindow::pumpMessages();
    Sleep(1);
  }
  resizer.join();
  CloseHandle(done);
  CloseHandle(started);
  g_onSize = nullptr;
  DestroyWindow(window);
  TestWindow::pumpMessages();

  EXPECT_EQ(kRounds, opened.load());
  for (const std::string& line : log.lines())
    EXPECT_EQ(std::string::npos, line.find("VUID")) << line;
}

INSTANTIATE_TEST_SUITE_P(Libraries, GlideWindowResize,
                         testing::Values(Case{L"glide2x.dll", "glide2x.dll", "glide2x.log", false},
                                         Case{L"glide3x.dll", "glide3x.dll", "glide3x.log", false},
                                         Case{L"glide2x.dll", "glide2x.dll", "glide2x.log", true},
                                         Case{L"glide3x.dll", "glide3x.dll", "glide3x.log", true}),
                         [](const testing::TestParamInfo<Case>& info) {
                           const std::string name = info.param.name;
                           return name.substr(0, name.find('.')) + (info.param.sizeCallsGlide ? "_size_calls" : "");
                         });

// Read once, by each library's first device.
class ResizeEnvironment : public testing::Environment {
public:
  void SetUp() override {
    m_config = std::make_unique<ScopedEnv>("VEXA_CONFIG", "glide.multithread=true");
    m_debug = std::make_unique<ScopedEnv>("VEXA_DEBUG", "validation");
  }

private:
  std::unique_ptr<ScopedEnv> m_config;
  std::unique_ptr<ScopedEnv> m_debug;
};

const testing::Environment* const g_environment = testing::AddGlobalTestEnvironment(new ResizeEnvironment);

}  // namespace
}  // namespace vexa
