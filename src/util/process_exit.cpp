#include "util/process_exit.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <utility>

#include "util/exit_process_imports.h"
#include "util/thread.h"

namespace vexa {

namespace {

using ExitProcessFn = void(WINAPI*)(UINT);

std::atomic<void (*)(void*)> g_callback = nullptr;
void* g_context = nullptr;

// One hook per taken entry, each going on to what its own entry held:
// ExitProcess, or the hook of a module that took the entry earlier (which
// calls its callback and goes on the same way). An end thus reaches every
// hook it met before, through whichever entry it came.
constexpr size_t kHooks = 32;
std::array<std::atomic<ExitProcessFn>, kHooks> g_next{};

void callBackOnce() {
  void (*callback)(void*) = g_callback.exchange(nullptr, std::memory_order_acq_rel);
  if (callback && !isLibraryThread()) {
    try {
      callback(g_context);
    } catch (...) {
    }
  }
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

// Points the entry to hook `index`, which goes on to what the entry held;
// a hook another thread wrote meanwhile becomes that continuation instead.
bool takeEntry(const ExitProcessImport& entry, size_t index) {
  DWORD protection = 0;
  if (!::VirtualProtect(entry.slot, sizeof(*entry.slot), PAGE_READWRITE, &protection))
    return false;
  std::atomic_ref<uintptr_t> slot(*entry.slot);
  uintptr_t held = entry.held;
  do
    g_next[index].store(reinterpret_cast<ExitProcessFn>(held), std::memory_order_release);
  while (!slot.compare_exchange_weak(held, reinterpret_cast<uintptr_t>(kHookTable[index]), std::memory_order_acq_rel));
  ::VirtualProtect(entry.slot, sizeof(*entry.slot), protection, &protection);
  return true;
}

// Takes the module's entries that lead to ExitProcess, each with a hook of
// its own while hooks last; answers how many. Past the last hook an entry
// stays as it is: its end goes unheard, but loses nobody's hook.
int takeEntries(HMODULE module, const ExitProcessAddresses& addresses, size_t& used) {
  int taken = 0;
  for (const ExitProcessImport& entry : exitProcessImports(module, addresses)) {
    if (used == kHooks)
      break;
    if (isOwnHook(entry.held))
      continue;
    if (takeEntry(entry, used++))
      taken++;
  }
  return taken;
}

}  // namespace

void forgoProcessExitCallback() noexcept { g_callback.store(nullptr, std::memory_order_release); }

bool callBeforeProcessExit(void (*callback)(void*), void* context) noexcept {
  static std::atomic<bool> installed = false;
  if (installed.exchange(true, std::memory_order_acq_rel))
    return false;
  const ExitProcessAddresses addresses = exitProcessAddresses();
  if (!addresses[0])
    return false;
  g_context = context;
  g_callback.store(callback, std::memory_order_release);
  pinOwnModule();
  size_t used = 0;
  int taken = takeEntries(::GetModuleHandleW(nullptr), addresses, used);
  for (const wchar_t* runtime : kRuntimes) {
    if (const HMODULE module = ::GetModuleHandleW(runtime))
      taken += takeEntries(module, addresses, used);
  }
  return taken > 0;
}

}  // namespace vexa
