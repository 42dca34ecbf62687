// A game whose window procedure calls Glide on a message that an open or a
// reopen of the output sends it: the procedure closes, opens, shuts down or
// sets state once, on the first style change the outer call makes.
//   glide_window_nested_probe LIBRARY INNER OUTER THREAD FILE
// INNER is close, open, shutdown or set (state setters, which go ahead);
// OUTER is open (the first open) or reopen (a second open on the same
// window); THREAD is same (the window is the calling thread's) or other
// (the main thread owns the window and takes its messages while a render
// thread makes the Glide calls). After the outer call the output is
// cleared to red and read back; then closed where the library can, opened
// again, cleared to green and read back, and Glide shut down. Writes to
// FILE six words: whether the inner call ran, its result (-1 where it has
// none), the outer call's, the red pixel, the later open's result and the
// green pixel.
// Exit code 0 when every call answered, 2 on a usage or loading error.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "glide/glide_library.h"
#include "support/win32_test_window.h"

namespace {

using VoidFn = void __stdcall();
using WinOpenFn = int32_t __stdcall(uintptr_t, uint32_t, uint32_t, int32_t, int32_t, int32_t, int32_t);
using SstOpenFn = int32_t __stdcall(uint32_t, uint32_t, int32_t, int32_t, int32_t, int32_t);
using Close3xFn = int32_t __stdcall(uint32_t);
using ClearFn = void __stdcall(uint32_t, uint32_t, uint32_t);
using Int1Fn = void __stdcall(int32_t);
using Uint1Fn = int32_t __stdcall(uint32_t);
using ReadRegionFn = int32_t __stdcall(int32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, void*);
using FbReadRegionFn = void __stdcall(int32_t, int32_t, int32_t, int32_t, void*, int32_t);

// The three generations' forms of the calls the scenario makes.
class Calls {
public:
  explicit Calls(const vexa::test::GlideLibrary& glide)
  : m_glide(glide),
    m_sstOpen(glide.get<SstOpenFn>("grSstOpen")),
    m_has3xClose(glide.get<void>("grGet") != nullptr) {}

  void Init() const { m_glide.get<VoidFn>("grGlideInit")(); }
  // A state setter, and where the library has it the activation call games
  // make on a message of their window.
  void Set() const {
    m_glide.get<Int1Fn>("grCullMode")(0);
    if (Uint1Fn* control = m_glide.get<Uint1Fn>("grSstControl"))
      control(1);
  }
  void Shutdown() const { m_glide.get<VoidFn>("grGlideShutdown")(); }

  // 640x480 at 60 Hz, two colour buffers and an aux buffer (none in 1.x,
  // which opens on the thread's active window).
  int32_t Open(HWND window) const {
    if (m_sstOpen)
      return m_sstOpen(7, 0, 0, 0, 0, 2);
    return m_glide.get<WinOpenFn>("grSstWinOpen")(reinterpret_cast<uintptr_t>(window), 7, 0, 0, 0, 2, 1);
  }

  // -1 where the close answers nothing; 1.x has none and closes nothing.
  int32_t Close() const {
    if (m_has3xClose)
      return m_glide.get<Close3xFn>("grSstWinClose")(1);
    if (VoidFn* close = m_glide.get<VoidFn>("grSstWinClose"))
      close();
    return -1;
  }

  // The back buffer cleared to the colour and read back at its middle.
  int32_t ClearAndRead(uint32_t color) const {
    m_glide.get<ClearFn>("grBufferClear")(color, 0xFF, 0xFFFF);
    uint16_t pixel = 0;
    if (ReadRegionFn* read = m_glide.get<ReadRegionFn>("grLfbReadRegion"))
      read(1, 320, 240, 1, 1, 2, &pixel);
    else
      m_glide.get<FbReadRegionFn>("guFbReadRegion")(320, 240, 1, 1, &pixel, 2);
    return pixel;
  }

private:
  const vexa::test::GlideLibrary& m_glide;
  SstOpenFn* const m_sstOpen;
  const bool m_has3xClose;
};

struct Scenario {
  std::string inner;
  std::string outer;
  bool otherThread = false;
};

const Calls* g_calls = nullptr;
const Scenario* g_scenario = nullptr;
HWND g_window = nullptr;
// Set while the outer call runs; the first style change then runs the inner
// call.
volatile LONG g_armed = 0;
int32_t g_innerRan = 0;
int32_t g_innerResult = -1;

LRESULT CALLBACK ProbeWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // The style change the output makes on the window: the 3.x open's focus
  // change comes before the output changes, and so does an activation
  // that another program's window took meanwhile.
  if (message == WM_STYLECHANGING && InterlockedExchange(&g_armed, 0)) {
    g_innerRan = 1;
    if (g_scenario->inner == "close")
      g_innerResult = g_calls->Close();
    else if (g_scenario->inner == "open")
      g_innerResult = g_calls->Open(window);
    else if (g_scenario->inner == "shutdown")
      g_calls->Shutdown();
    else
      g_calls->Set();
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// The Glide side of the scenario, on the thread that makes the calls.
void RunCalls(int32_t (&results)[6]) {
  const Calls& calls = *g_calls;
  calls.Init();
  if (g_scenario->outer == "reopen" && !calls.Open(g_window))
    return;
  InterlockedExchange(&g_armed, 1);
  results[2] = calls.Open(g_window);
  InterlockedExchange(&g_armed, 0);
  results[3] = calls.ClearAndRead(0xFFFF0000u);
  calls.Close();
  results[4] = calls.Open(g_window);
  results[5] = calls.ClearAndRead(0xFF00FF00u);
  calls.Close();
  calls.Shutdown();
}

struct RenderThread {
  int32_t (*results)[6];
};

DWORD WINAPI RenderThreadMain(void* parameter) {
  RunCalls(*static_cast<RenderThread*>(parameter)->results);
  return 0;
}

// The main thread answers its window's messages until the render thread
// is done.
bool RunOnRenderThread(int32_t (&results)[6]) {
  RenderThread render{&results};
  const HANDLE thread = CreateThread(nullptr, 0, RenderThreadMain, &render, 0, nullptr);
  if (!thread)
    return false;
  while (MsgWaitForMultipleObjects(1, &thread, FALSE, INFINITE, QS_ALLINPUT) != WAIT_OBJECT_0) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
      DispatchMessageW(&message);
  }
  CloseHandle(thread);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6)
    return 2;
  const Scenario scenario{.inner = argv[2], .outer = argv[3], .otherThread = std::string(argv[4]) == "other"};
  const std::wstring library(argv[1], argv[1] + std::string(argv[1]).size());
  const vexa::test::GlideLibrary glide(library.c_str());
  if (!glide.loaded())
    return 2;
  const Calls calls(glide);
  g_calls = &calls;
  g_scenario = &scenario;

  g_window = vexa::test::createGameWindow(L"glide window nested probe", ProbeWindowProc);
  if (!g_window)
    return 2;
  SetForegroundWindow(g_window);

  int32_t results[6] = {0, -1, -1, 0, 0, 0};
  if (scenario.otherThread) {
    if (!RunOnRenderThread(results))
      return 2;
  } else {
    RunCalls(results);
  }
  results[0] = g_innerRan;
  results[1] = g_innerResult;
  DestroyWindow(g_window);

  FILE* file = std::fopen(argv[5], "wb");
  if (!file)
    return 2;
  std::fwrite(results, sizeof(results), 1, file);
  std::fclose(file);
  return 0;
}
