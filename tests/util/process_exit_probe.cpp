// Ends its process one way while a worker thread of its own still runs,
// having asked to hear of the end first; what it heard goes to standard
// output, which the test reads. With exit-on-two-threads a second thread
// that owns a window calls exit() while the callback runs, and the
// callback sends its window a message; exit-on-two-threads-hooked hooks
// the C runtime's ExitProcess entry first, as another module would.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/eventually.h"
#include "util/exit_process_imports.h"
#include "util/process_exit.h"
#include "util/thread.h"

namespace {

std::atomic<uint64_t> g_turns = 0;
std::atomic<bool> g_stop = false;
// Never destroyed: exit() runs the program's destructors before it reaches
// ExitProcess.
vexa::thread* g_worker = nullptr;

void Say(const std::string& line) {
  const std::string text = line + "\n";
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), DWORD(text.size()), &written, nullptr);
}

// The second end: its thread's window, set going by the callback, and
// whether it is about to call exit().
constexpr UINT kAnswerMessage = WM_APP + 1;
HWND g_secondWindow = nullptr;
HANDLE g_secondGo = nullptr;
std::atomic<bool> g_secondEnds = false;

LRESULT CALLBACK SecondWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kAnswerMessage) {
    Say("the second end answered a message");
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

DWORD WINAPI EndSecond(void* ready) {
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = SecondWindowProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = L"process exit probe";
  RegisterClassW(&windowClass);
  g_secondWindow = CreateWindowExW(0, windowClass.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                   windowClass.hInstance, nullptr);
  SetEvent(static_cast<HANDLE>(ready));
  WaitForSingleObject(g_secondGo, INFINITE);
  g_secondEnds = true;
  std::exit(0);
}

// Sets the second end going from inside the callback. Once it is about to
// call exit(), the pause gives it time to reach ExitProcess, which would
// cut this callback off; a second end that waits answers the message.
void EndOnSecondThread() {
  SetEvent(g_secondGo);
  while (!g_secondEnds.load())
    SwitchToThread();
  Sleep(200);
  SendMessageW(g_secondWindow, kAnswerMessage, 0, 0);
}

// The worker must still be turning: the callback comes before the system
// ends the process's other threads. On a loaded machine the worker may wait
// a while for a core; one that never turns again was ended.
void BeforeExit(void* context) {
  Say(static_cast<const char*>(context));
  if (g_secondGo)
    EndOnSecondThread();
  const uint64_t turns = g_turns.load();
  if (vexa::test::eventually([turns] { return g_turns.load() != turns; }, std::chrono::seconds(10)))
    Say("the worker still runs");
  else
    Say("the worker stood still for ten seconds");
  g_stop = true;
  g_worker->join();
  Say("the worker joined");
}

// Another module's hook on the C runtime's entry, which the library's hook
// goes on to after its callback. It takes a while, as a hook that writes a
// file does: long enough for a second ending thread to come through too,
// unless it waits. It sends the second end's window a message, which a
// second end still waiting answers.
using ExitProcessFn = void(WINAPI*)(UINT);
ExitProcessFn g_foreignNext = nullptr;

void WINAPI ForeignHook(UINT code) {
  Say("a foreign hook ran");
  Sleep(200);
  DWORD_PTR answer = 0;
  if (GetCurrentThreadId() != GetWindowThreadProcessId(g_secondWindow, nullptr))
    SendMessageTimeoutW(g_secondWindow, kAnswerMessage, 0, 0, SMTO_NORMAL, 5000, &answer);
  g_foreignNext(code);
}

bool HookRuntimeEntry() {
#ifdef _UCRT
  const HMODULE runtime = GetModuleHandleW(L"ucrtbase.dll");
#else
  const HMODULE runtime = GetModuleHandleW(L"msvcrt.dll");
#endif
  const std::vector<vexa::ExitProcessImport> entries =
      runtime ? vexa::exitProcessImports(runtime, vexa::exitProcessAddresses()) : std::vector<vexa::ExitProcessImport>{};
  DWORD protection = 0;
  if (entries.empty() || !VirtualProtect(entries[0].slot, sizeof(uintptr_t), PAGE_READWRITE, &protection))
    return false;
  g_foreignNext = reinterpret_cast<ExitProcessFn>(entries[0].held);
  *entries[0].slot = reinterpret_cast<uintptr_t>(&ForeignHook);
  VirtualProtect(entries[0].slot, sizeof(uintptr_t), protection, &protection);
  return true;
}

// A thread of the program's own that ends the process.
DWORD WINAPI ExitFromThread(void*) {
  std::exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string ending = argc > 1 ? argv[1] : "";
  g_worker = new vexa::thread([] {
    while (!g_stop.load())
      g_turns.fetch_add(1);
  });
  const bool hooked = ending == "exit-on-two-threads-hooked";
  if (hooked && !HookRuntimeEntry())
    return 4;
  static char context[] = "heard before the exit";
  if (vexa::callBeforeProcessExit(BeforeExit, context, std::chrono::seconds(20)))
    Say("entries taken");
  if (!vexa::callBeforeProcessExit(BeforeExit, nullptr, std::chrono::seconds(20)))
    Say("a second callback is ignored");
  if (ending == "exit")
    std::exit(0);
  if (ending == "exit-process")
    ExitProcess(0);
  if (ending == "exit-on-other-thread") {
    CloseHandle(CreateThread(nullptr, 0, ExitFromThread, nullptr, 0, nullptr));
    Sleep(INFINITE);
  }
  if (ending == "exit-on-two-threads" || hooked) {
    g_secondGo = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    CloseHandle(CreateThread(nullptr, 0, EndSecond, ready, 0, nullptr));
    WaitForSingleObject(ready, INFINITE);
    std::exit(0);
  }
  if (ending == "exit-on-library-thread") {
    g_stop = true;
    g_worker->join();
    new vexa::thread([] { std::exit(0); });
    Sleep(INFINITE);
  }
  if (ending == "terminate")
    std::terminate();
  return ending == "return" ? 0 : 2;
}
