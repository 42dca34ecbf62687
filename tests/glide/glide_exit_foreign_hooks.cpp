/*
 * Redirects ExitProcess by overwriting slots in the import address tables of the program and of
 * the C runtime DLL. Each replaced slot leads to a hook that counts the logs reporting a release,
 * writes one line to standard output and calls on to the address the slot held before. Installing
 * finds a slot by its current value, so it needs one still unhooked; restoring finds it by import
 * name, since by then it may hold anything.
 */
#include "glide/glide_exit_foreign_hooks.h"

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>

namespace vexa::test {

namespace {

using ExitProcessFn = void(WINAPI*)(UINT);

// Filled by Hook before the matching slot is redirected, so a hook that is reached finds its
// successor here.
std::atomic<ExitProcessFn> g_programNext = nullptr;
std::atomic<ExitProcessFn> g_runtimeNext = nullptr;

// Win32 only: by the time ExitProcess is reached, exit() has flushed and
// closed the C runtime's streams.
std::string ReadWholeFile(const std::string& path) {
  // A log another handle still has open for writing can be opened only if this open shares write
  // access.
  const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return {};
  std::string text;
  char buffer[4096];
  // At the end of a file ReadFile succeeds with zero bytes, so both conditions are needed: 10,000
  // bytes arrive as 4096, 4096 and 1808, then 0 stops the loop.
  for (DWORD read = 0; ReadFile(file, buffer, sizeof(buffer), &read, nullptr) && read;)
    text.append(buffer, read);
  CloseHandle(file);
  return text;
}

// Counts files, not lines: a log with the message twice adds one. The folder is joined to the
// pattern as it stands, so the variable must end in a path separator.
int ReleasesLogged() {
  char folder[MAX_PATH] = {};
  if (!GetEnvironmentVariableA("TESK_LOG_PATH", folder, sizeof(folder)))
    return 0;
  int releases = 0;
  WIN32_FIND_DATAA found;
  const HANDLE search = FindFirstFileA((std::string(folder) + "*.log").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE)
    return 0;
  do {
    if (ReadWholeFile(folder + std::string(found.cFileName)).find("The Glide device was released") !=
        std::string::npos)
      releases++;
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return releases;
}

void Report(const char* hook) {
  const std::string line = std::string("the ") + hook + " hook ran after " + std::to_string(ReleasesLogged()) +
                           " releases\n";
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line.data(), DWORD(line.size()), &written, nullptr);
}

void WINAPI ProgramHook(UINT code) {
  Report("program's");
  // Reported first, because ExitProcess at the end of the chain does not return.
  g_programNext.load()(code);
}

void WINAPI RuntimeHook(UINT code) {
  Report("C runtime's");
  g_runtimeNext.load()(code);
}

// The module's import entry bound to ExitProcess, found by its value.
uintptr_t* ExitProcessEntry(const wchar_t* moduleName) {
  // A null name means the program's own executable.
  auto* base = reinterpret_cast<uint8_t*>(GetModuleHandleW(moduleName));
  if (!base)
    return nullptr;
  const uintptr_t exitProcess =
      reinterpret_cast<uintptr_t>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "ExitProcess"));
  const auto* headers =
      reinterpret_cast<const IMAGE_NT_HEADERS*>(base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
  const DWORD imports = headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress;
  // A zero Name ends the descriptors and a zero slot ends each library's addresses. A slot already
  // redirected no longer matches, so a hook is not recorded as its own successor, which would
  // recurse without end.
  for (auto* library = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports); library->Name; library++)
    for (auto* entry = reinterpret_cast<uintptr_t*>(base + library->FirstThunk); *entry; entry++)
      if (*entry == exitProcess)
        return entry;
  return nullptr;
}

bool Hook(uintptr_t* entry, ExitProcessFn hook, std::atomic<ExitProcessFn>& next) {
  DWORD protection = 0;
  if (!entry || !VirtualProtect(entry, sizeof(*entry), PAGE_READWRITE, &protection))
    return false;
  // The successor is stored before the slot changes; in the other order, a thread exiting in
  // between would call through null.
  next = reinterpret_cast<ExitProcessFn>(*entry);
  *entry = reinterpret_cast<uintptr_t>(hook);
  VirtualProtect(entry, sizeof(*entry), protection, &protection);
  return true;
}

// The program's import entries of ExitProcess found by name, whatever they
// hold now.
template <typename Visit>
void ForEachNamedExitProcessEntry(Visit&& visit) {
  auto* base = reinterpret_cast<uint8_t*>(GetModuleHandleW(nullptr));
  const auto* headers =
      reinterpret_cast<const IMAGE_NT_HEADERS*>(base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
  const DWORD imports = headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress;
  for (auto* library = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports); library->Name; library++) {
    // Without this table the names are gone, as the loader has written addresses over the only
    // other copy.
    if (!library->OriginalFirstThunk)
      continue;
    const auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + library->OriginalFirstThunk);
    auto* entries = reinterpret_cast<uintptr_t*>(base + library->FirstThunk);
    // The two tables run in parallel: names[3] describes the address in entries[3].
    for (size_t i = 0; names[i].u1.AddressOfData; i++) {
      // An ordinal import holds a number here, not an offset to a name, so it must not be
      // followed.
      if (IMAGE_SNAP_BY_ORDINAL(names[i].u1.Ordinal))
        continue;
      const auto* name = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names[i].u1.AddressOfData);
      if (std::string(reinterpret_cast<const char*>(name->Name)) == "ExitProcess")
        visit(&entries[i]);
    }
  }
}

}  // namespace

bool RestoreExitProcessImport() {
  const uintptr_t exitProcess =
      reinterpret_cast<uintptr_t>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "ExitProcess"));
  bool restored = false;
  ForEachNamedExitProcessEntry([&](uintptr_t* entry) {
    DWORD protection = 0;
    if (!VirtualProtect(entry, sizeof(*entry), PAGE_READWRITE, &protection))
      return;
    // Compared before the write and accumulated, so one hooked entry among several is enough for
    // true.
    restored |= *entry != exitProcess;
    *entry = exitProcess;
    VirtualProtect(entry, sizeof(*entry), protection, &protection);
  });
  return restored;
}

bool InstallForeignExitHooks() {
#ifdef _UCRT
  const wchar_t* runtime = L"ucrtbase.dll";
#else
  const wchar_t* runtime = L"msvcrt.dll";
#endif
  // Kept in a variable so that the runtime's entry is tried even when this one fails; a false
  // result can therefore leave one hook installed.
  const bool program = Hook(ExitProcessEntry(nullptr), ProgramHook, g_programNext);
  return Hook(ExitProcessEntry(runtime), RuntimeHook, g_runtimeNext) && program;
}

}  // namespace vexa::test
