#include "util/exit_process_imports.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string_view>

namespace vexa {

namespace {

bool isExitProcessAddress(const ExitProcessAddresses& addresses, uintptr_t address) {
  return address && std::find(addresses.begin(), addresses.end(), address) != addresses.end();
}

// Whether the library the module imports from ends the process with its
// ExitProcess. Windows 8 and later resolve API sets without loading a
// module of that name, so the API set of ExitProcess counts by name where
// no module answers to it.
bool endsProcess(const char* library, const ExitProcessAddresses& addresses) {
  if (const HMODULE module = ::GetModuleHandleA(library))
    return isExitProcessAddress(addresses, reinterpret_cast<uintptr_t>(::GetProcAddress(module, "ExitProcess")));
  constexpr std::string_view kApiSet = "api-ms-win-core-processthreads-";
  return ::_strnicmp(library, kApiSet.data(), kApiSet.size()) == 0;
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

const IMAGE_IMPORT_DESCRIPTOR* importDirectory(const uint8_t* base) {
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  if (dos->e_magic != IMAGE_DOS_SIGNATURE)
    return nullptr;
  const auto* headers = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  if (headers->Signature != IMAGE_NT_SIGNATURE ||
      headers->OptionalHeader.NumberOfRvaAndSizes <= IMAGE_DIRECTORY_ENTRY_IMPORT)
    return nullptr;
  const IMAGE_DATA_DIRECTORY& imports = headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (!imports.VirtualAddress || !imports.Size)
    return nullptr;
  return reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
}

}  // namespace

ExitProcessAddresses exitProcessAddresses() noexcept {
  const auto address = [](const wchar_t* module, const char* name) {
    const HMODULE handle = ::GetModuleHandleW(module);
    return handle ? reinterpret_cast<uintptr_t>(::GetProcAddress(handle, name)) : uintptr_t(0);
  };
  return {address(L"kernel32.dll", "ExitProcess"), address(L"kernelbase.dll", "ExitProcess"),
          address(L"ntdll.dll", "RtlExitUserProcess")};
}

std::vector<ExitProcessImport> exitProcessImports(const void* module, const ExitProcessAddresses& addresses) {
  std::vector<ExitProcessImport> found;
  const auto* base = static_cast<const uint8_t*>(module);
  const IMAGE_IMPORT_DESCRIPTOR* library = importDirectory(base);
  for (; library && library->Name; library++) {
    if (!library->FirstThunk)
      continue;
    auto* slots = reinterpret_cast<uintptr_t*>(const_cast<uint8_t*>(base) + library->FirstThunk);
    const char* libraryName = reinterpret_cast<const char*>(base + library->Name);
    for (size_t index = 0; const uintptr_t held = slots[index]; index++) {
      if (isExitProcessAddress(addresses, held) ||
          (importsExitProcessByName(base, *library, index) && endsProcess(libraryName, addresses)))
        found.push_back({&slots[index], held});
    }
  }
  return found;
}

}  // namespace vexa
