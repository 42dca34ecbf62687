// A game whose window procedure ends the process while grGlideShutdown
// waits for a thread inside the device to leave (glide.multithread on,
// glide.deviceReset off): a thread is held inside grGet (see HeldStay); once
// the library has no device, another thread sends the main thread's window
// a message, and the procedure releases the held thread and calls exit(0).
// The end must release the device the shutdown took, on this thread; the
// test reads that in the library's log.
// Exit code 0 from the end, 2 on a start-up error, 3 when the window
// procedure never ran.
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <thread>

#include "glide3x_entry.h"
#include "glide3x_held_stay.h"
#include "support/win32_test_window.h"

namespace {

using namespace vexa::test;

constexpr UINT kEndMessage = WM_APP + 1;

HeldStay* g_held = nullptr;

LRESULT CALLBACK EndWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kEndMessage && g_held) {
    g_held->Release();
    std::exit(0);
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

int main() {
  if (!Glide3x().loaded())
    return 2;
  HeldStay held;
  if (!held.ready())
    return 2;
  g_held = &held;
  TestWindow window;
  SetWindowLongPtrW(window.handle(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(EndWindowProc));
  Entry<VoidFn>("grGlideInit")();
  if (!Entry<WinOpenFn>("grSstWinOpen")(uintptr_t(window.handle()), 7, 0, 0, 0, 2, 1))
    return 2;
  std::atomic<uint32_t> answered = 0;
  std::thread inside = held.Hold(answered);
  std::thread watcher = HeldStay::SendOnceDeviceGone(window.handle(), kEndMessage);
  Entry<VoidFn>("grGlideShutdown")();
  // A shutdown that did not wait: the message ends the process from here.
  const HANDLE release = held.ReleaseEvent();
  MsgWaitForMultipleObjects(1, &release, FALSE, INFINITE, QS_SENDMESSAGE);
  MSG message;
  PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
  inside.join();
  watcher.join();
  return 3;
}
