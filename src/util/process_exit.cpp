#include "util/process_exit.h"

#include <windows.h>

#include <array>
#include <atomic>
#include <cstdint>

#include "util/thread.h"

namespace vexa {

namespace {

using ExitProcessFn = void(WINAPI*)(UINT);

std::atomic<void (*)(void*)> g_callback = nullptr;
void* g_context = nullptr;
ExitProcessFn g_exitProcess = nullptr;

void WINAPI exitProcessHook(UINT code) {
  void (*callback)(void*) = g_callback.exchange(nullptr, std::memory_order_acq_rel);
  if (callback && !isLibraryThread()) {
    try {
      callback(g_context);
    } catch (...) {
    }
  }
  g_exitProcess(code);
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

// Points the module's imports of ExitProcess to the hook; answers how many.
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
  int taken = 0;
  for (auto* library = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
       library->Name; library++) {
    if (!library->FirstThunk)
      continue;
    for (auto* slot = reinterpret_cast<uintptr_t*>(base + library->FirstThunk); *slot; slot++) {
      for (uintptr_t target : targets) {
        if (target && *slot == target && takeEntry(slot, hook)) {
          taken++;
          break;
        }
      }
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
  g_exitProcess = reinterpret_cast<ExitProcessFn>(targets[0]);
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
