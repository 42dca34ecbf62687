#include "util/process_exit.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <utility>

#include "util/exit_process_imports.h"
#include "util/sent_messages.h"
#include "util/thread.h"

namespace vexa {

namespace {

using ExitProcessFn = void(WINAPI*)(UINT);

std::atomic<void (*)(void*)> g_callback = nullptr;
void* g_context = nullptr;
// How long a second ending thread waits for the first one's callback.
DWORD g_longestCallback = 0;

// The thread that took the end first, once one did, and an event set when
// its callback has returned (or was not to run).
std::atomic<uint32_t> g_endingThread = 0;
HANDLE g_calledBack = nullptr;
// Set by an end that cannot wait for anything.
thread_local bool t_waitsForNothing = false;

// One hook per taken entry, each going on to what its own entry held:
// ExitProcess, or the hook of a module that took the entry earlier (which
// calls its callback and goes on the same way). An end thus reaches every
// hook it met before, through whichever entry it came.
constexpr size_t kHooks = 32;
std::array<std::atomic<ExitProcessFn>, kHooks> g_next{};
std::atomic<size_t> g_hooksUsed = 0;

// A second thread that ends the process while the first one's callback
// runs (two exit() at once, or exit() while main returns) must not reach
// ExitProcess yet: that would cut the callback off with every other thread.
// It waits, bounded, and answers the messages sent to its windows
// meanwhile, which the callback's release may send. This cannot hang with
// the callback's own waits, which are bounded too: a waiting thread that
// is inside the device, or holds the slot, makes the callback give up on
// the device after its wait and return; one parked in an export the end
// reached is not waited for; its window procedure may run here and park in
// an export, and then the first thread's ExitProcess ends it. A thread of
// the library's own does not wait, as the callback may wait for it, nor
// does the callback's own thread, which ends the process again from inside
// it (its window procedure on a message the release sent).
// Once the callback has returned, the second thread waits on, within the
// same bound, for the first one's ExitProcess to end it: going on, it
// would run the hooks of other modules beside the first thread's end,
// which cuts it off inside them, in a file read, say; under Wine the host
// process was then killed before it could end (status 137). Whatever
// holds the second thread there held it on its way into ExitProcess as
// well, where the first thread's end cut it off just the same.
void waitForTheFirstEnd(uint32_t first) {
  if (first == ::GetCurrentThreadId() || isLibraryThread() || t_waitsForNothing)
    return;
  const ULONGLONG deadline = ::GetTickCount64() + g_longestCallback;
  // A thread that ended without ending the process (a hook that left it)
  // is waited for no longer; one that cannot be opened goes unwaited.
  const HANDLE firstThread = ::OpenThread(SYNCHRONIZE, FALSE, first);
  HANDLE awaited = g_calledBack;
  for (ULONGLONG now = ::GetTickCount64(); awaited && now < deadline; now = ::GetTickCount64()) {
    if (waitTakingSentMessages(awaited, uint32_t(deadline - now)))
      awaited = awaited == g_calledBack ? firstThread : nullptr;
  }
  if (firstThread)
    ::CloseHandle(firstThread);
}

void callBackOnce() {
  uint32_t first = 0;
  if (!g_endingThread.compare_exchange_strong(first, ::GetCurrentThreadId(), std::memory_order_acq_rel)) {
    waitForTheFirstEnd(first);
    return;
  }
  void (*callback)(void*) = g_callback.exchange(nullptr, std::memory_order_acq_rel);
  if (callback && !isLibraryThread()) {
    try {
      callback(g_context);
    } catch (...) {
    }
  }
  ::SetEvent(g_calledBack);
}

template <size_t Index>
void WINAPI exitProcessHook(UINT code) {
  callBackOnce();
  g_next[Index].load(std::memory_order_acquire)(code);
}

template <size_t... Index>
constexpr std::array<ExitProcessFn, kHooks> hookTable(std::index_sequence<Index...>) {
  return {&exitProcessHook<Index>...};
}

constexpr std::array<ExitProcessFn, kHooks> kHookTable = hookTable(std::make_index_sequence<kHooks>());

bool isOwnHook(uintptr_t address) {
  return std::find(kHookTable.begin(), kHookTable.end(), reinterpret_cast<ExitProcessFn>(address)) !=
         kHookTable.end();
}

// The C runtimes a program may end through; their exit() calls ExitProcess
// through their own imports, not the program's.
constexpr const wchar_t* kRuntimes[] = {
    L"msvcrt.dll",   L"ucrtbase.dll",  L"crtdll.dll",    L"msvcrt20.dll",  L"msvcrt40.dll",  L"msvcr70.dll",
    L"msvcr71.dll",  L"msvcr80.dll",   L"msvcr90.dll",   L"msvcr100.dll",  L"msvcr110.dll",  L"msvcr120.dll",
};

// Takes the module's entries that lead to ExitProcess, each with a hook of
// its own while hooks last; answers how many. Past the last hook an entry
// stays as it is: its end goes unheard, but loses nobody's hook.
int takeEntries(HMODULE module, const ExitProcessAddresses& addresses) {
  int taken = 0;
  for (const ExitProcessImport& entry : exitProcessImports(module, addresses)) {
    if (!isOwnHook(entry.held) && takeExitProcessEntry(entry))
      taken++;
  }
  return taken;
}

}  // namespace

// Points the entry to the next hook, which goes on to what the entry held;
// a hook another thread wrote meanwhile becomes that continuation instead.
bool takeExitProcessEntry(const ExitProcessImport& entry) noexcept {
  const size_t index = g_hooksUsed.fetch_add(1, std::memory_order_relaxed);
  DWORD protection = 0;
  if (index >= kHooks || !::VirtualProtect(entry.slot, sizeof(*entry.slot), PAGE_READWRITE, &protection))
    return false;
  std::atomic_ref<uintptr_t> slot(*entry.slot);
  uintptr_t held = entry.held;
  do
    g_next[index].store(reinterpret_cast<ExitProcessFn>(held), std::memory_order_release);
  while (!slot.compare_exchange_weak(held, reinterpret_cast<uintptr_t>(kHookTable[index]), std::memory_order_acq_rel));
  ::VirtualProtect(entry.slot, sizeof(*entry.slot), protection, &protection);
  return true;
}

void forgoProcessExitCallback() noexcept {
  t_waitsForNothing = true;
  g_callback.store(nullptr, std::memory_order_release);
}

bool callBeforeProcessExit(void (*callback)(void*), void* context, std::chrono::milliseconds longest) noexcept {
  static std::atomic<bool> installed = false;
  if (installed.exchange(true, std::memory_order_acq_rel))
    return false;
  const ExitProcessAddresses addresses = exitProcessAddresses();
  g_calledBack = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!addresses[0] || !g_calledBack)
    return false;
  g_context = context;
  g_longestCallback = DWORD(longest.count());
  g_callback.store(callback, std::memory_order_release);
  pinOwnModule();
  int taken = takeEntries(::GetModuleHandleW(nullptr), addresses);
  for (const wchar_t* runtime : kRuntimes) {
    if (const HMODULE module = ::GetModuleHandleW(runtime))
      taken += takeEntries(module, addresses);
  }
  return taken > 0;
}

}  // namespace vexa
