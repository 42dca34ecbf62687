#include "util/process_exit.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>

#include "util/thread.h"

namespace vexa {

namespace {

using ExitProcessFn = void(WINAPI*)(UINT);

std::atomic<void (*)(void*)> g_callback = nullptr;
void* g_context = nullptr;
// What the entries lead to after the callback: ExitProcess itself, or the
// hook of the module that took them first, which calls its own callback
// and then goes on the same way.
std::atomic<ExitProcessFn> g_next = nullptr;

void WINAPI exitProcessHook(UINT code) {
  void (*callback)(void*) = g_callback.exchange(nullptr, std::memory_order_acq_rel);
  if (callback && !isLibraryThread()) {
    try {
      callback(g_context);
    } catch (...) {
    }
  }
  g_next.load(std::memory_order_acquire)(code);
}

// The C runtimes a program may end through; their exit() calls ExitProcess
// through their own imports, not the program's.
constexpr const wchar_t* kRuntimes[] = {
    L"msvcrt.dll",   L"ucrtbase.dll",  L"crtdll.dll",    L"msvcrt20.dll",  L"msvcrt40.dll",  L"msvcr70.dll",
    L"msvcr71.dll",  L"msvcr80.dll",   L"msvcr90.dll",   L"msvcr100.dll",  L"msvcr110.dll",  L"msvcr120.dll",
};

// Every address an import of ExitProcess may have been bound to: the
// export itself, or what it forwards to.
std::array<uintptr_t, 3> exitProcessAddresses() {
  const auto address = [](const wchar_t* module, const char* name) {
    const HMODULE handle = ::GetModuleHandleW(module);
    return handle ? reinterpret_cast<uintptr_t>(::GetProcAddress(handle, name)) : uintptr_t(0);
  };
  return {address(L"kernel32.dll", "ExitProcess"), address(L"kernelbase.dll", "ExitProcess"),
          address(L"ntdll.dll", "RtlExitUserProcess")};
}

bool takeEntry(uintptr_t* slot, uintptr_t hook) {
  DWORD protection = 0;
  if (!::VirtualProtect(slot, sizeof(*slot), PAGE_READWRITE, &protection))
    return false;
  std::atomic_ref<uintptr_t>(*slot).store(hook, std::memory_order_release);
  ::VirtualProtect(slot, sizeof(*slot), protection, &protection);
  return true;
}

bool importsExitProcessByName(const uint8_t* base, const IMAGE_IMPORT_DESCRIPTOR& library, size_t index) {
  if (!library.OriginalFirstThunk)
    return false;
  const uintptr_t lookup = reinterpret_cast<const uintptr_t*>(base + library.OriginalFirstThunk)[index];
  if (IMAGE_SNAP_BY_ORDINAL(lookup))
    return false;
  const auto* name = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + lookup);
  return std::strcmp(reinterpret_cast<const char*>(name->Name), "ExitProcess") == 0;
}

// Points the module's imports of ExitProcess to the hook; answers how many.
// An entry is one when it holds an address of ExitProcess, or when its
// import names ExitProcess and another module's hook holds it: the first
// such hook is what the entries lead to, set before any entry points here,
// so that no end skips it.
int takeEntries(HMODULE module, const std::array<uintptr_t, 3>& targets) {
  auto* base = reinterpret_cast<uint8_t*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  if (dos->e_magic != IMAGE_DOS_SIGNATURE)
    return 0;
  const auto* headers = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  if (headers->Signature != IMAGE_NT_SIGNATURE ||
      headers->OptionalHeader.NumberOfRvaAndSizes <= IMAGE_DIRECTORY_ENTRY_IMPORT)
    return 0;
  const IMAGE_DATA_DIRECTORY& imports = headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (!imports.VirtualAddress || !imports.Size)
    return 0;
  const uintptr_t hook = reinterpret_cast<uintptr_t>(&exitProcessHook);
  const auto isTarget = [&](uintptr_t address) {
    return std::find(targets.begin(), targets.end(), address) != targets.end();
  };
  int taken = 0;
  for (auto* library = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
       library->Name; library++) {
    if (!library->FirstThunk)
      continue;
    auto* slots = reinterpret_cast<uintptr_t*>(base + library->FirstThunk);
    for (size_t index = 0; const uintptr_t held = slots[index]; index++) {
      if (held == hook || !(isTarget(held) || importsExitProcessByName(base, *library, index)))
        continue;
      if (!isTarget(held) && isTarget(reinterpret_cast<uintptr_t>(g_next.load(std::memory_order_relaxed))))
        g_next.store(reinterpret_cast<ExitProcessFn>(held), std::memory_order_release);
      if (takeEntry(&slots[index], hook))
        taken++;
    }
  }
  return taken;
}

}  // namespace

void forgoProcessExitCallback() noexcept { g_callback.store(nullptr, std::memory_order_release); }

bool callBeforeProcessExit(void (*callback)(void*), void* context) noexcept {
  static std::atomic<bool> installed = false;
  if (installed.exchange(true, std::memory_order_acq_rel))
    return false;
  const std::array<uintptr_t, 3> targets = exitProcessAddresses();
  if (!targets[0])
    return false;
  g_next.store(reinterpret_cast<ExitProcessFn>(targets[0]), std::memory_order_release);
  g_context = context;
  g_callback.store(callback, std::memory_order_release);
  pinOwnModule();
  int taken = takeEntries(::GetModuleHandleW(nullptr), targets);
  for (const wchar_t* runtime : kRuntimes) {
    if (const HMODULE module = ::GetModuleHandleW(runtime))
      taken += takeEntries(module, targets);
  }
  return taken > 0;
}

}  // namespace vexa
