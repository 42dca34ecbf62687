// grGlideShutdown through glide3x.dll while other game threads are inside
// the device, with glide.multithread on and glide.deviceReset off, so that
// the shutdown destroys the device. One thread is held inside an export on
// purpose: grGet writes its answer into a page the game cannot write, and
// a vectored exception handler keeps the thread there until the main
// thread, inside the shutdown, answers a message a third thread sends it
// once the device is gone from the library. The shutdown must not return,
// nor delete the device, while that thread is inside; another thread draws
// all along. Many rounds, then a later open draws. A program of its own:
// the options are read once, by the process's first device. And an end
// from the window procedure while the shutdown waits, in a probe process.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>

#include "glide3x_entry.h"
#include "glide3x_held_stay.h"
#include "support/library_log.h"
#include "support/log_watch.h"
#include "support/win32_env.h"
#include "support/win32_process.h"
#include "support/win32_test_window.h"

namespace vexa {
namespace {

using namespace test;

constexpr uint32_t kParamXY = 0x01;
constexpr uint32_t kEnable = 1;
constexpr uint32_t kTriangles = 6;
constexpr uint32_t kBackBuffer = 1;
constexpr uint16_t kRed565 = 0xF800;
// Sent once the library has no device; its answer releases the held thread.
constexpr UINT kReleaseMessage = WM_APP + 1;

HeldStay* g_held = nullptr;
// Whether the main thread is inside grGlideShutdown, and was when it
// released the held thread.
std::atomic<bool> g_inShutdown = false;
std::atomic<bool> g_releasedInShutdown = false;

LRESULT CALLBACK ReleaseWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kReleaseMessage && g_held) {
    g_releasedInShutdown = g_inShutdown.load();
    g_held->Release();
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// A triangle pointing down from the top of a square of `size` at (x, y).
void DrawTriangle(float x, float y, float size) {
  struct Vertex {
    float x, y;
  };
  const Vertex triangle[3] = {{x, y}, {x + size, y}, {x + size / 2, y + size}};
  Entry<ArrayFn>("grDrawVertexArrayContiguous")(kTriangles, 3, triangle, sizeof(Vertex));
}

class Glide3xShutdownRace : public testing::Test {
protected:
  Glide3xShutdownRace() : m_config("VEXA_CONFIG", "glide.multithread=true;glide.deviceReset=false") {}

  void SetUp() override {
    ASSERT_TRUE(Glide3x().loaded());
    ASSERT_TRUE(m_held.ready());
    g_held = &m_held;
    SetWindowLongPtrW(m_window.handle(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ReleaseWindowProc));
  }

  void TearDown() override { g_held = nullptr; }

  // Starts Glide with its output on the window, red constant colour.
  void Open() {
    Entry<VoidFn>("grGlideInit")();
    ASSERT_NE(0u, Entry<WinOpenFn>("grSstWinOpen")(uintptr_t(m_window.handle()), 7, 0, 0, 0, 2, 1));
    Entry<LayoutFn>("grVertexLayout")(kParamXY, 0, kEnable);
    Entry<Int5Fn>("grColorCombine")(3, 8, 1, 2, 0);
    Entry<ColorFn>("grConstantColorValue")(0xFFFF0000);
  }

  test::ScopedEnv m_config;
  // The main thread's, answering the release message.
  test::TestWindow m_window;
  HeldStay m_held;
};

TEST_F(Glide3xShutdownRace, ShutdownWaitsForTheThreadsInside) {
  constexpr int kRounds = 20;
  for (int round = 0; round < kRounds; round++) {
    Open();
    g_releasedInShutdown = false;
    std::atomic<uint32_t> answered = 0;
    std::thread held = m_held.Hold(answered);
    std::atomic<bool> stop = false;
    std::thread drawer([&] {
      for (int i = 0; !stop.load(); i++)
        DrawTriangle(float(i % 400), 100, 100);
    });
    std::thread watcher = HeldStay::SendOnceDeviceGone(m_window.handle(), kReleaseMessage);

    g_inShutdown = true;
    Entry<VoidFn>("grGlideShutdown")();
    g_inShutdown = false;
    // A shutdown that returned early leaves the release to the message
    // taken here.
    const HANDLE release = m_held.ReleaseEvent();
    while (WaitForSingleObject(release, 0) != WAIT_OBJECT_0) {
      MsgWaitForMultipleObjects(1, &release, FALSE, INFINITE, QS_SENDMESSAGE);
      MSG message;
      PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
    watcher.join();
    held.join();
    stop = true;
    drawer.join();
    ASSERT_TRUE(g_releasedInShutdown) << "round " << round
                                      << ": grGlideShutdown returned while a thread was inside the device";
    EXPECT_EQ(4u, answered.load());
    EXPECT_EQ(1, m_held.Written());
  }

  // The game goes on: a later start draws.
  Open();
  Entry<ClearFn>("grBufferClear")(0x00404040, 0, 0);
  DrawTriangle(100, 100, 200);
  uint16_t pixel = 0;
  EXPECT_NE(0, Entry<ReadRegionFn>("grLfbReadRegion")(kBackBuffer, 200, 180, 1, 1, 2, &pixel));
  EXPECT_EQ(kRed565, pixel);
  Entry<VoidFn>("grGlideShutdown")();
}

// A thread that never comes back out of the device, as one unwound past
// its export by a game's longjmp or a structured exception it catches: the
// shutdown of the device it stayed in waits for it once and leaves that
// device to the process's end; every later device is released by its own
// shutdown, which does not wait for the stay again.
TEST_F(Glide3xShutdownRace, AStayThatNeverEndsCostsOneWait) {
  const test::LogWatch log("glide3x.log");
  ASSERT_TRUE(log.available()) << "run through tools/wine-test, which sets TESK_LOG_PATH";
  Open();
  std::atomic<uint32_t> answered = 0;
  std::thread held = m_held.Hold(answered);
  constexpr int kRounds = 5;
  for (int round = 0; round < kRounds; round++) {
    Entry<VoidFn>("grGlideShutdown")();
    Open();
  }
  Entry<VoidFn>("grGlideShutdown")();
  EXPECT_EQ(1u, log.count("A game thread is still inside the Glide device at grGlideShutdown")) << log.text();
  EXPECT_EQ(0u, log.count("is ignored")) << log.text();
  // Only so that the program can end with its threads joined.
  m_held.Release();
  held.join();
}

// The game ends the process from its window procedure while the shutdown
// waits for the held thread (glide3x_shutdown_exit_probe): the end releases
// the device the shutdown took from the library, on the ending thread.
TEST(Glide3xShutdownExit, EndInsideTheShutdownsWaitReleasesItsDevice) {
  ASSERT_FALSE(test::logFolder().empty()) << "run through tools/wine-test, which sets TESK_LOG_PATH";
  const std::string logPath = test::logFolder() + "glide3x_shutdown_exit_probe_glide3x.log";
  std::remove(logPath.c_str());
  const test::ScopedEnv config("VEXA_CONFIG", "glide.multithread=true;glide.deviceReset=false");
  const test::ScopedEnv logLevel("TESK_LOG_LEVEL", "debug");
  ASSERT_EQ(0u, test::runHelperProgram(L"glide3x_shutdown_exit_probe", L""));
  const test::LibraryLog log = test::readLibraryLog(logPath);
  EXPECT_EQ("", log.fault);
  EXPECT_NE(std::string::npos,
            log.text.find("The Glide device was released at the process's end, which came from inside a Glide call"))
      << log.text;
}

}  // namespace
}  // namespace vexa
