// Ends its process one way while a worker thread of its own still runs,
// having asked to hear of the end first; what it heard goes to standard
// output, which the test reads.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "support/eventually.h"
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

// The worker must still be turning: the callback comes before the system
// ends the process's other threads. On a loaded machine the worker may wait
// a while for a core; one that never turns again was ended.
void BeforeExit(void* context) {
  Say(static_cast<const char*>(context));
  const uint64_t turns = g_turns.load();
  if (vexa::test::eventually([turns] { return g_turns.load() != turns; }, std::chrono::seconds(10)))
    Say("the worker still runs");
  else
    Say("the worker stood still for ten seconds");
  g_stop = true;
  g_worker->join();
  Say("the worker joined");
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
  static char context[] = "heard before the exit";
  if (vexa::callBeforeProcessExit(BeforeExit, context))
    Say("entries taken");
  if (!vexa::callBeforeProcessExit(BeforeExit, nullptr))
    Say("a second callback is ignored");
  if (ending == "exit")
    std::exit(0);
  if (ending == "exit-process")
    ExitProcess(0);
  if (ending == "exit-on-other-thread") {
    CloseHandle(CreateThread(nullptr, 0, ExitFromThread, nullptr, 0, nullptr));
    Sleep(INFINITE);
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
