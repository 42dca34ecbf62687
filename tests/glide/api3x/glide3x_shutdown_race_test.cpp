// grGlideShutdown through glide3x.dll while other game threads are inside
// the device, with glide.multithread on and glide.deviceReset off, so that
// the shutdown destroys the device. One thread is held inside an export on
// purpose: grGet writes its answer into a page the game cannot write, and
// a vectored exception handler keeps the thread there until the main
// thread, inside the shutdown, answers a message a third thread sends it
// once the device is gone from the library. The shutdown must not return,
// nor delete the device, while that thread is inside; another thread draws
// all along. Many rounds, then a later open draws. A program of its own:
// the options are read once, by the process's first device.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>

#include "glide3x_entry.h"
#include "support/win32_env.h"
#include "support/win32_test_window.h"

namespace vexa {
namespace {

using namespace test;

using GetFn = uint32_t __stdcall(uint32_t, uint32_t, int32_t*);
using GetStringFn = const char* __stdcall(uint32_t);

constexpr uint32_t kNumBoards = 15;
constexpr uint32_t kHardware = 0xA1;
constexpr uint32_t kParamXY = 0x01;
constexpr uint32_t kEnable = 1;
constexpr uint32_t kTriangles = 6;
constexpr uint32_t kBackBuffer = 1;
constexpr uint16_t kRed565 = 0xF800;
// Sent by the watching thread once the library has no device.
constexpr UINT kReleaseMessage = WM_APP + 1;

// The page grGet writes into, and the thread held there until released.
struct Hold {
  uint8_t* page = nullptr;
  DWORD pageSize = 0;
  HANDLE held = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // Whether the main thread was inside grGlideShutdown when it released it.
  std::atomic<bool> inShutdown = false;
  std::atomic<bool> releasedInShutdown = false;
};

Hold* g_hold = nullptr;

LONG CALLBACK HoldOnWrite(EXCEPTION_POINTERS* info) {
  const EXCEPTION_RECORD& record = *info->ExceptionRecord;
  if (!g_hold || record.ExceptionCode != EXCEPTION_ACCESS_VIOLATION || record.NumberParameters < 2)
    return EXCEPTION_CONTINUE_SEARCH;
  const auto* address = reinterpret_cast<const uint8_t*>(record.ExceptionInformation[1]);
  if (address < g_hold->page || address >= g_hold->page + g_hold->pageSize)
    return EXCEPTION_CONTINUE_SEARCH;
  SetEvent(g_hold->held);
  WaitForSingleObject(g_hold->release, INFINITE);
  DWORD previous = 0;
  VirtualProtect(g_hold->page, g_hold->pageSize, PAGE_READWRITE, &previous);
  return EXCEPTION_CONTINUE_EXECUTION;
}

LRESULT CALLBACK ReleaseWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kReleaseMessage && g_hold) {
    g_hold->releasedInShutdown = g_hold->inShutdown.load();
    SetEvent(g_hold->release);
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

bool LibraryHasDevice() { return std::strcmp(Entry<GetStringFn>("grGetString")(kHardware), "TESK") != 0; }

class Glide3xShutdownRace : public testing::Test {
protected:
  Glide3xShutdownRace() : m_config("VEXA_CONFIG", "glide.multithread=true;glide.deviceReset=false") {}

  void SetUp() override {
    ASSERT_TRUE(Glide3x().loaded());
    SetWindowLongPtrW(m_window.handle(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ReleaseWindowProc));
    SYSTEM_INFO system = {};
    GetSystemInfo(&system);
    m_hold.pageSize = system.dwPageSize;
    m_hold.page = static_cast<uint8_t*>(VirtualAlloc(nullptr, m_hold.pageSize, MEM_COMMIT | MEM_RESERVE,
                                                     PAGE_READWRITE));
    ASSERT_NE(nullptr, m_hold.page);
    g_hold = &m_hold;
    m_handler = AddVectoredExceptionHandler(1, HoldOnWrite);
    ASSERT_NE(nullptr, m_handler);
  }

  void TearDown() override {
    g_hold = nullptr;
    RemoveVectoredExceptionHandler(m_handler);
    VirtualFree(m_hold.page, 0, MEM_RELEASE);
    CloseHandle(m_hold.held);
    CloseHandle(m_hold.release);
  }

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
  Hold m_hold;
  void* m_handler = nullptr;
};

TEST_F(Glide3xShutdownRace, ShutdownWaitsForTheThreadsInside) {
  constexpr int kRounds = 20;
  for (int round = 0; round < kRounds; round++) {
    Open();
    ResetEvent(m_hold.held);
    ResetEvent(m_hold.release);
    m_hold.releasedInShutdown = false;
    DWORD previous = 0;
    ASSERT_TRUE(VirtualProtect(m_hold.page, m_hold.pageSize, PAGE_NOACCESS, &previous));

    std::atomic<uint32_t> answered = 0;
    std::thread held([&] {
      answered = Entry<GetFn>("grGet")(kNumBoards, 4, reinterpret_cast<int32_t*>(m_hold.page));
    });
    std::atomic<bool> stop = false;
    std::thread drawer([&] {
      for (int i = 0; !stop.load(); i++)
        DrawTriangle(float(i % 400), 100, 100);
    });
    WaitForSingleObject(m_hold.held, INFINITE);
    std::thread watcher([&] {
      while (LibraryHasDevice())
        SwitchToThread();
      SendMessageW(m_window.handle(), kReleaseMessage, 0, 0);
    });

    m_hold.inShutdown = true;
    Entry<VoidFn>("grGlideShutdown")();
    m_hold.inShutdown = false;
    // A shutdown that returned early leaves the release to the message
    // taken here.
    while (WaitForSingleObject(m_hold.release, 0) != WAIT_OBJECT_0) {
      MsgWaitForMultipleObjects(1, &m_hold.release, FALSE, INFINITE, QS_SENDMESSAGE);
      MSG message;
      PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
    watcher.join();
    held.join();
    stop = true;
    drawer.join();
    ASSERT_TRUE(m_hold.releasedInShutdown) << "round " << round
                                           << ": grGlideShutdown returned while a thread was inside the device";
    EXPECT_EQ(4u, answered.load());
    EXPECT_EQ(1, *reinterpret_cast<int32_t*>(m_hold.page));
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

}  // namespace
}  // namespace vexa
