// A game whose render thread is not its window's thread, through
// glide2x.dll and glide3x.dll with glide.multithread on: the render thread
// opens, draws, closes, opens again and shuts down on a window the main
// thread made, while the main thread calls Glide between its message loops,
// or only takes its messages with a window procedure that calls Glide on
// each of them (as games do on activation and size messages), or while a
// thread without a message queue calls Glide all along. The main thread
// opening on its own window, its window procedure calling Glide, shows the
// single-thread layout unchanged, with glide.multithread off too
// (glide_window_thread_test_off). On a virtual desktop of its own
// (glide_window_thread_desktop_test) the display mode changes for real.
// And window procedures that shut down or close on a message a third
// thread sends while the render thread opens, or on the 3.x open's focus
// messages (glide_window_thread_messages_test, with shutdowns that destroy
// the device). A hang ends the program with a failure long before ctest's
// limit.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "glide/glide_probe_library.h"
#include "support/log_watch.h"
#include "support/win32_env.h"
#include "support/win32_test_window.h"
#include "support/wine_virtual_desktop.h"

namespace vexa {
namespace {

using namespace test;

using Int1Fn = void __stdcall(int32_t);
using Close2xFn = void __stdcall();
using Close3xFn = int32_t __stdcall(uint32_t);
using SwapFn = void __stdcall(int32_t);
using ScreenSizeFn = uint32_t __stdcall();
using ControlFn = int32_t __stdcall(uint32_t);
using GetFn = uint32_t __stdcall(uint32_t, uint32_t, int32_t*);

constexpr DWORD kHangMs = 60000;
constexpr uint32_t kViewport = 38;

// Ends the program with a failure when a case has not finished after
// kHangMs: a deadlock between the threads would otherwise last until
// ctest's limit and say nothing about where.
class Watchdog {
public:
  explicit Watchdog(std::string what) : m_what(std::move(what)), m_done(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    m_thread = std::thread([this] {
      if (WaitForSingleObject(m_done, kHangMs) == WAIT_OBJECT_0)
        return;
      std::fprintf(stderr, "HANG: %s has not finished after %lu s\n", m_what.c_str(), kHangMs / 1000);
      std::fflush(stderr);
      TerminateProcess(GetCurrentProcess(), 3);
    });
  }
  ~Watchdog() {
    SetEvent(m_done);
    m_thread.join();
    CloseHandle(m_done);
  }

  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

private:
  std::string m_what;
  HANDLE m_done;
  std::thread m_thread;
};

// What the main thread does while the render thread works.
enum class Layout {
  // Takes its messages, then calls setters, again and again.
  SettersBetweenLoops,
  // Only takes its messages; its window procedure calls Glide on each.
  ProcCallsGlide,
  // Both.
  SettersAndProcCallsGlide,
  // Only takes its messages; a third thread, which never made a message
  // queue, calls setters all along.
  QueuelessThreadCallsSetters,
  // As ProcCallsGlide, with the render thread's input joined to the main
  // thread's (AttachThreadInput), as games that move focus from their
  // render thread do, and the focus on another window of the main thread:
  // there the 3.x open's focus change reaches the game's window and sends
  // it its focus messages.
  AttachedInputProcCallsGlide,
  // Opens on its own window itself; its window procedure calls Glide on
  // the messages the open, the close and the shutdown send it.
  OwnThread,
};

const char* LayoutName(Layout layout) {
  switch (layout) {
    case Layout::SettersBetweenLoops: return "SettersBetweenLoops";
    case Layout::ProcCallsGlide: return "ProcCallsGlide";
    case Layout::SettersAndProcCallsGlide: return "SettersAndProcCallsGlide";
    case Layout::QueuelessThreadCallsSetters: return "QueuelessThreadCallsSetters";
    case Layout::AttachedInputProcCallsGlide: return "AttachedInputProcCallsGlide";
    case Layout::OwnThread: return "OwnThread";
  }
  return "?";
}

bool ProcCalls(Layout layout) {
  return layout == Layout::ProcCallsGlide || layout == Layout::SettersAndProcCallsGlide ||
         layout == Layout::AttachedInputProcCallsGlide || layout == Layout::OwnThread;
}

const GlideProbeLibrary& Library(bool glide3x) {
  // Loaded once and kept, as a game keeps its library.
  static const GlideProbeLibrary* glide2xLibrary = new GlideProbeLibrary(LoadLibraryW(L"glide2x.dll"), "glide2x.dll");
  static const GlideProbeLibrary* glide3xLibrary = new GlideProbeLibrary(LoadLibraryW(L"glide3x.dll"), "glide3x.dll");
  return glide3x ? *glide3xLibrary : *glide2xLibrary;
}

// Setters whose values are the defaults, so that the render thread's
// picture stays as it draws it, and each takes the device lock.
void CallSetters(const GlideProbeLibrary& glide) {
  glide.Entry<Int1Fn>("grCullMode")(0);
  glide.Entry<Int1Fn>("grFogMode")(0);
  glide.Entry<Int1Fn>("grChromakeyMode")(0);
  glide.Entry<Int1Fn>("grDepthMask")(0);
}

// What a window procedure asks on activation or a size change: setters,
// the screen size and, in 2.x, grSstControl.
void CallFromWindowProc(const GlideProbeLibrary& glide) {
  CallSetters(glide);
  if (ControlFn* control = glide.Entry<ControlFn>("grSstControl"))
    control(1);
  if (ScreenSizeFn* width = glide.Entry<ScreenSizeFn>("grSstScreenWidth"))
    width();
  if (GetFn* get = glide.Entry<GetFn>("grGet")) {
    int32_t viewport[4] = {};
    get(kViewport, sizeof(viewport), viewport);
  }
}

// The window procedure's Glide calls, and how many came while an open, a
// close or a shutdown was under way.
struct GameWindow {
  const GlideProbeLibrary* glide = nullptr;
  std::atomic<bool> procCalls = false;
  std::atomic<bool> outputChanging = false;
  std::atomic<uint32_t> callsWhileChanging = 0;
};

GameWindow g_game;
// The game's desktop, when it has one of its own (see GameEnvironment).
HDESK g_desktop = nullptr;

LRESULT CALLBACK GameWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (g_game.procCalls.load()) {
    const bool changing = g_game.outputChanging.load();
    CallFromWindowProc(*g_game.glide);
    if (changing)
      g_game.callsWhileChanging++;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// What the game's drawing thread does with the output.
struct RenderResults {
  bool opened = false;
  bool reopened = false;
  bool laterOpenDraws = false;
};

RenderResults Render(const GlideProbeLibrary& glide, bool glide3x, HWND window) {
  const auto changing = [](auto&& step) {
    g_game.outputChanging = true;
    const auto result = step();
    g_game.outputChanging = false;
    return result;
  };
  const auto close = [&] {
    if (glide3x)
      glide.Entry<Close3xFn>("grSstWinClose")(1);
    else
      glide.Entry<Close2xFn>("grSstWinClose")();
    return true;
  };
  const auto swaps = [&] {
    for (int i = 0; i < 3; i++)
      glide.Entry<SwapFn>("grBufferSwap")(1);
  };
  RenderResults results;
  glide.Entry<GlideVoidFn>("grGlideInit")();
  results.opened = changing([&] { return glide.Open(window); });
  swaps();
  changing(close);
  results.reopened = changing([&] { return glide.Open(window); });
  swaps();
  changing([&] {
    glide.Entry<GlideVoidFn>("grGlideShutdown")();
    return true;
  });
  // Init, open, a triangle read back, shutdown.
  results.laterOpenDraws = changing([&] { return glide.ReopenDrawsAndReadsBack(window); });
  return results;
}

struct Case {
  const char* library;
  Layout layout;
};

class GlideWindowThread : public testing::TestWithParam<Case> {};

TEST_P(GlideWindowThread, OutputOnTheMainThreadsWindow) {
  const Case& c = GetParam();
  const Watchdog watchdog(std::string(c.library) + " " + LayoutName(c.layout));
  const bool glide3x = std::string(c.library) == "glide3x.dll";
  const GlideProbeLibrary& glide = Library(glide3x);
  ASSERT_TRUE(glide.Loaded());
  const HWND window = createGameWindow(L"tesk game", GameWindowProc);
  ASSERT_NE(nullptr, window);
  g_game.glide = &glide;
  g_game.callsWhileChanging = 0;
  g_game.procCalls = ProcCalls(c.layout);

  RenderResults results;
  if (c.layout == Layout::OwnThread) {
    results = Render(glide, glide3x, window);
  } else {
    const HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const HANDLE queued = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const HANDLE attached = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const bool attach = c.layout == Layout::AttachedInputProcCallsGlide;
    std::atomic<DWORD> renderThread = 0;
    std::thread render([&] {
      if (g_desktop)
        SetThreadDesktop(g_desktop);
      if (attach) {
        // A thread's input joins another's only once it has a queue.
        MSG message;
        PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
        renderThread = GetCurrentThreadId();
        SetEvent(queued);
        WaitForSingleObject(attached, INFINITE);
      }
      results = Render(glide, glide3x, window);
      SetEvent(done);
    });
    HWND elsewhere = nullptr;
    if (attach) {
      WaitForSingleObject(queued, INFINITE);
      EXPECT_TRUE(AttachThreadInput(renderThread.load(), GetCurrentThreadId(), TRUE));
      elsewhere = GlideProbeWindow(L"tesk other window");
      SetFocus(elsewhere);
      EXPECT_EQ(elsewhere, GetFocus());
      SetEvent(attached);
    }
    std::thread queueless;
    if (c.layout == Layout::QueuelessThreadCallsSetters) {
      queueless = std::thread([&] {
        while (WaitForSingleObject(done, 0) == WAIT_TIMEOUT)
          CallSetters(glide);
      });
    }
    const bool setters = c.layout == Layout::SettersBetweenLoops || c.layout == Layout::SettersAndProcCallsGlide;
    while (MsgWaitForMultipleObjectsEx(1, &done, 1, QS_ALLINPUT, MWMO_INPUTAVAILABLE) != WAIT_OBJECT_0) {
      TestWindow::pumpMessages();
      if (setters)
        CallSetters(glide);
    }
    render.join();
    if (queueless.joinable())
      queueless.join();
    if (attach) {
      AttachThreadInput(renderThread.load(), GetCurrentThreadId(), FALSE);
      DestroyWindow(elsewhere);
    }
    CloseHandle(attached);
    CloseHandle(queued);
    CloseHandle(done);
  }
  g_game.procCalls = false;
  DestroyWindow(window);
  TestWindow::pumpMessages();

  EXPECT_TRUE(results.opened);
  EXPECT_TRUE(results.reopened);
  EXPECT_TRUE(results.laterOpenDraws);
  // The case is what it says: the window procedure did call Glide while
  // the output was being changed.
  if (ProcCalls(c.layout)) {
    EXPECT_LT(0u, g_game.callsWhileChanging.load());
  }
}

std::string CaseName(const testing::TestParamInfo<Case>& info) {
  std::string library = info.param.library;
  return library.substr(0, library.find('.')) + "_" + LayoutName(info.param.layout);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, GlideWindowThread,
    testing::Values(Case{"glide2x.dll", Layout::SettersBetweenLoops}, Case{"glide3x.dll", Layout::SettersBetweenLoops},
                    Case{"glide2x.dll", Layout::ProcCallsGlide}, Case{"glide3x.dll", Layout::ProcCallsGlide},
                    Case{"glide2x.dll", Layout::SettersAndProcCallsGlide},
                    Case{"glide3x.dll", Layout::SettersAndProcCallsGlide},
                    Case{"glide2x.dll", Layout::QueuelessThreadCallsSetters},
                    Case{"glide3x.dll", Layout::QueuelessThreadCallsSetters},
                    Case{"glide2x.dll", Layout::AttachedInputProcCallsGlide},
                    Case{"glide3x.dll", Layout::AttachedInputProcCallsGlide},
                    Case{"glide2x.dll", Layout::OwnThread}, Case{"glide3x.dll", Layout::OwnThread}),
    CaseName);

// A message a third thread sends the main thread's window while the render
// thread changes the output: the window procedure's Glide call is not part
// of the render thread's call, and waits for it.
constexpr UINT kThirdThreadMessage = WM_APP + 7;

// What the window procedures of the cases below do, and saw.
struct MessageCase {
  const GlideProbeLibrary* glide = nullptr;
  bool glide3x = false;
  std::atomic<uint32_t> shutdowns = 0;
  // Set by the render thread once its open returned.
  std::atomic<bool> openEnded = false;
  // The main thread's procedure is inside its call.
  std::atomic<bool> calling = false;
  std::atomic<bool> closed = false;
  std::atomic<int32_t> closeAnswer = -1;
  std::atomic<bool> closedAfterTheOpen = false;
  // The render thread's own window, during its open: the third thread sends
  // once the open moves the window.
  std::atomic<bool> opening = false;
  HANDLE send = nullptr;
};

MessageCase g_message;

void CloseOutput(const GlideProbeLibrary& glide, bool glide3x) {
  if (glide3x)
    g_message.closeAnswer = glide.Entry<Close3xFn>("grSstWinClose")(1);
  else
    glide.Entry<Close2xFn>("grSstWinClose")();
}

LRESULT CALLBACK ShutdownOnMessageProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kThirdThreadMessage) {
    g_message.glide->Entry<GlideVoidFn>("grGlideShutdown")();
    g_message.shutdowns++;
    return 1;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT CALLBACK CloseOnMessageProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kThirdThreadMessage) {
    g_message.calling = true;
    CloseOutput(*g_message.glide, g_message.glide3x);
    g_message.closedAfterTheOpen = g_message.openEnded.load();
    g_message.closed = true;
    return 1;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT CALLBACK RenderWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_WINDOWPOSCHANGING && g_message.opening.exchange(false)) {
    SetEvent(g_message.send);
    while (!g_message.calling.load())
      SwitchToThread();
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// Takes the main thread's messages until `done` is set.
void PumpUntil(HANDLE done) {
  while (MsgWaitForMultipleObjectsEx(1, &done, 1, QS_ALLINPUT, MWMO_INPUTAVAILABLE) != WAIT_OBJECT_0)
    TestWindow::pumpMessages();
}

bool MultithreadOff() {
  const char* multithread = std::getenv("TESK_GLIDE_MULTITHREAD");
  return multithread && std::string(multithread) == "false";
}

const char* LogName(bool glide3x) { return glide3x ? "glide3x.log" : "glide2x.log"; }

class GlideThirdThreadMessage : public testing::TestWithParam<const char*> {
protected:
  void SetUp() override {
    if (MultithreadOff())
      GTEST_SKIP() << "threads that call Glide at once need glide.multithread";
    m_glide3x = std::string(GetParam()) == "glide3x.dll";
    g_message.glide = &Library(m_glide3x);
    g_message.glide3x = m_glide3x;
    ASSERT_TRUE(g_message.glide->Loaded());
  }

  bool m_glide3x = false;
};

// The main thread's window procedure shuts Glide down on a message a third
// thread sends again and again, while the render thread opens the output on
// that window again and again, right after a buffer swap, and two more
// threads read the frame back again and again, so that the shutdown often
// waits for the lock with the open: each shutdown either waits for the
// open and closes the output after it, or, when it comes inside the open's
// window call, is ignored; none pulls the output from under the open.
TEST_P(GlideThirdThreadMessage, ShutdownOnTheMainThreadsWindowWhileTheRenderThreadReopens) {
  const Watchdog watchdog(std::string(GetParam()) + " shutdown on a third thread's message");
  const GlideProbeLibrary& glide = *g_message.glide;
  const test::LogWatch log(LogName(m_glide3x));
  ASSERT_TRUE(log.available()) << "run through tools/wine-test, which sets TESK_LOG_PATH";
  const HWND window = createGameWindow(L"tesk shutdown on message", ShutdownOnMessageProc);
  ASSERT_NE(nullptr, window);
  g_message.shutdowns = 0;
  constexpr int kOpens = 100;
  const HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::atomic<int> opened = 0;
  std::thread render([&] {
    if (g_desktop)
      SetThreadDesktop(g_desktop);
    glide.Entry<GlideVoidFn>("grGlideInit")();
    for (int i = 0; i < kOpens; i++) {
      // A shutdown took the device: the game starts again.
      if (!glide.Open(window)) {
        glide.Entry<GlideVoidFn>("grGlideInit")();
        continue;
      }
      opened++;
      glide.Entry<SwapFn>("grBufferSwap")(1);
    }
    SetEvent(done);
  });
  const HANDLE thirdDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::thread third([&] {
    while (WaitForSingleObject(done, 0) == WAIT_TIMEOUT) {
      DWORD_PTR answer = 0;
      SendMessageTimeoutW(window, kThirdThreadMessage, 0, 0, SMTO_NORMAL, kHangMs, &answer);
    }
    SetEvent(thirdDone);
  });
  const auto readBack = [&] {
    using ReadRegionFn = int32_t __stdcall(int32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, void*);
    std::vector<uint16_t> pixels(640 * 480);
    while (WaitForSingleObject(done, 0) == WAIT_TIMEOUT)
      glide.Entry<ReadRegionFn>("grLfbReadRegion")(1, 0, 0, 640, 480, 640 * 2, pixels.data());
  };
  std::thread readers[2] = {std::thread(readBack), std::thread(readBack)};
  PumpUntil(done);
  // The third thread's last burst waits for the main thread's answers.
  PumpUntil(thirdDone);
  render.join();
  third.join();
  for (std::thread& reader : readers)
    reader.join();
  glide.Entry<GlideVoidFn>("grGlideShutdown")();
  DestroyWindow(window);
  TestWindow::pumpMessages();
  CloseHandle(thirdDone);
  CloseHandle(done);

  EXPECT_EQ(0u, log.count("grSstWinOpen: the output was closed while it opened")) << log.text();
  const size_t ignored = log.count("grGlideShutdown inside another thread's Glide call that opens or closes the "
                                   "output is ignored");
  EXPECT_LT(0, opened.load());
  EXPECT_LT(ignored, size_t(g_message.shutdowns.load())) << "no shutdown was done";
}

// A thread answers a third thread's message with a close while the render
// thread opens the output on a window of its own: the close waits for the
// open, then closes.
TEST_P(GlideThirdThreadMessage, CloseOnAThirdThreadsMessageWaitsForTheOpen) {
  const Watchdog watchdog(std::string(GetParam()) + " close on a third thread's message");
  const GlideProbeLibrary& glide = *g_message.glide;
  g_message.openEnded = false;
  g_message.calling = false;
  g_message.closed = false;
  g_message.closeAnswer = -1;
  g_message.closedAfterTheOpen = false;
  g_message.send = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  const HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  bool opened = false;
  bool hookedAfterTheOpen = false;
  bool unhookedAfterTheClose = false;
  std::thread render([&] {
    if (g_desktop)
      SetThreadDesktop(g_desktop);
    const HWND window = createGameWindow(L"tesk render thread window", RenderWindowProc);
    const LONG_PTR procedure = GetWindowLongPtrW(window, GWLP_WNDPROC);
    glide.Entry<GlideVoidFn>("grGlideInit")();
    g_message.opening = true;
    opened = glide.Open(window);
    g_message.openEnded = true;
    hookedAfterTheOpen = GetWindowLongPtrW(window, GWLP_WNDPROC) != procedure;
    while (!g_message.closed.load())
      TestWindow::pumpMessages();
    unhookedAfterTheClose = GetWindowLongPtrW(window, GWLP_WNDPROC) == procedure;
    glide.Entry<GlideVoidFn>("grGlideShutdown")();
    DestroyWindow(window);
    SetEvent(done);
  });
  // A thread of its own, with no window but a message-only one: no window
  // call of the open nor its display-mode change can wait on it.
  const HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HWND messages = nullptr;
  std::thread answering([&] {
    messages = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    SetWindowLongPtrW(messages, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(CloseOnMessageProc));
    SetEvent(ready);
    PumpUntil(done);
    DestroyWindow(messages);
  });
  WaitForSingleObject(ready, INFINITE);
  std::thread third([&] {
    WaitForSingleObject(g_message.send, INFINITE);
    DWORD_PTR answer = 0;
    SendMessageTimeoutW(messages, kThirdThreadMessage, 0, 0, SMTO_NORMAL, kHangMs, &answer);
  });
  PumpUntil(done);
  render.join();
  third.join();
  answering.join();
  CloseHandle(ready);
  CloseHandle(done);
  CloseHandle(g_message.send);

  EXPECT_TRUE(opened);
  EXPECT_TRUE(hookedAfterTheOpen);
  EXPECT_TRUE(g_message.closedAfterTheOpen.load());
  EXPECT_TRUE(unhookedAfterTheClose);
  if (m_glide3x) {
    EXPECT_EQ(1, g_message.closeAnswer.load());
  }
}

INSTANTIATE_TEST_SUITE_P(Libraries, GlideThirdThreadMessage, testing::Values("glide2x.dll", "glide3x.dll"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param).substr(0, 7);
                         });

// With the render thread's input joined to the main thread's, the 3.x
// open's focus change sends the main thread's windows WM_KILLFOCUS and
// WM_SETFOCUS; their procedure shuts Glide down and closes the output
// there. Both are ignored as inside the open, which goes on at once and
// gives its context. Only the messages another thread sent count: the
// activation Wine carries out later on the main thread's own queue sends
// them too, from this thread, when the open may be long over.
LRESULT CALLBACK ShutdownOnFocusProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  const bool sent = (InSendMessageEx(nullptr) & (ISMEX_SEND | ISMEX_REPLIED)) == ISMEX_SEND;
  if ((message == WM_KILLFOCUS || message == WM_SETFOCUS) && sent && g_message.opening.load()) {
    g_message.glide->Entry<GlideVoidFn>("grGlideShutdown")();
    CloseOutput(*g_message.glide, true);
    g_message.shutdowns++;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

TEST(GlideFocusMessage, ShutdownAndCloseOnTheFocusMessagesOfTheOpenAreIgnored) {
  const Watchdog watchdog("glide3x.dll shutdown on the focus messages");
  const GlideProbeLibrary& glide = Library(true);
  ASSERT_TRUE(glide.Loaded());
  const test::LogWatch log(LogName(true));
  ASSERT_TRUE(log.available()) << "run through tools/wine-test, which sets TESK_LOG_PATH";
  g_message.glide = &glide;
  g_message.shutdowns = 0;
  g_message.closeAnswer = -1;
  const HWND window = createGameWindow(L"tesk focus game", ShutdownOnFocusProc);
  ASSERT_NE(nullptr, window);
  const HWND elsewhere = createGameWindow(L"tesk focus elsewhere", ShutdownOnFocusProc);
  ASSERT_NE(nullptr, elsewhere);
  const HANDLE queued = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  const HANDLE attached = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  const HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::atomic<DWORD> renderThread = 0;
  bool opened = false;
  std::thread render([&] {
    if (g_desktop)
      SetThreadDesktop(g_desktop);
    MSG message;
    PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
    renderThread = GetCurrentThreadId();
    SetEvent(queued);
    WaitForSingleObject(attached, INFINITE);
    glide.Entry<GlideVoidFn>("grGlideInit")();
    g_message.opening = true;
    opened = glide.Open(window);
    g_message.opening = false;
    glide.Entry<SwapFn>("grBufferSwap")(1);
    glide.Entry<GlideVoidFn>("grGlideShutdown")();
    SetEvent(done);
  });
  WaitForSingleObject(queued, INFINITE);
  EXPECT_TRUE(AttachThreadInput(renderThread.load(), GetCurrentThreadId(), TRUE));
  SetFocus(elsewhere);
  EXPECT_EQ(elsewhere, GetFocus());
  SetEvent(attached);
  PumpUntil(done);
  render.join();
  AttachThreadInput(renderThread.load(), GetCurrentThreadId(), FALSE);
  DestroyWindow(elsewhere);
  DestroyWindow(window);
  TestWindow::pumpMessages();
  CloseHandle(done);
  CloseHandle(attached);
  CloseHandle(queued);

  EXPECT_TRUE(opened);
  EXPECT_LT(0u, g_message.shutdowns.load()) << "the open's focus change sent the game's windows nothing";
  EXPECT_EQ(0, g_message.closeAnswer.load());
  const std::string text = log.text();
  EXPECT_EQ(g_message.shutdowns.load(),
            log.count("grGlideShutdown inside another thread's Glide call that opens or closes the output is ignored"))
      << text;
  EXPECT_EQ(g_message.shutdowns.load(),
            log.count("A Glide output close inside another call that opens or closes the output is ignored"))
      << text;
  // A shutdown that had waited for the open would have given up after 2 s.
  EXPECT_EQ(0u, log.count("A game thread is still inside the Glide device at grGlideShutdown")) << text;
}

// The options are read once, by each library's first device, before the
// first case runs. With TESK_GLIDE_VIRTUAL_DESKTOP set the game's threads
// move, before they have a window, onto a virtual desktop of their own:
// there the close and the shutdown, giving the mode back, send the main
// thread's window WM_DISPLAYCHANGE.
class GameEnvironment : public testing::Environment {
public:
  void SetUp() override {
    const char* multithread = std::getenv("TESK_GLIDE_MULTITHREAD");
    const char* deviceReset = std::getenv("TESK_GLIDE_DEVICE_RESET");
    m_config = std::make_unique<ScopedEnv>("VEXA_CONFIG", std::string("glide.multithread=") +
                                                              (multithread ? multithread : "true") +
                                                              ";glide.deviceReset=" +
                                                              (deviceReset ? deviceReset : "true"));
    if (!std::getenv("TESK_GLIDE_VIRTUAL_DESKTOP"))
      return;
    g_desktop = createVirtualDesktop(L"glide window thread test");
    ASSERT_NE(nullptr, g_desktop);
    ASSERT_TRUE(SetThreadDesktop(g_desktop));
  }

private:
  std::unique_ptr<ScopedEnv> m_config;
};

const testing::Environment* const g_environment = testing::AddGlobalTestEnvironment(new GameEnvironment);

}  // namespace
}  // namespace vexa
