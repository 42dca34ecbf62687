#pragma once

// A Glide library loaded the way a game loads it, from the program's
// folder, with its entry points looked up by their Glide names: plain in
// the x86-64 build, decorated in the i686 one.

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vexa::test {

// The names in the library's export directory.
inline std::vector<std::string> GlideExportNames(HMODULE module) {
  const auto* base = reinterpret_cast<const uint8_t*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  const auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + directory.VirtualAddress);
  const auto* names = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
  std::vector<std::string> result;
  for (DWORD i = 0; i < exports->NumberOfNames; i++)
    result.emplace_back(reinterpret_cast<const char*>(base + names[i]));
  return result;
}

// The Glide name of an export name: i686 exports carry the __stdcall
// decoration, _name@bytes.
inline std::string GlidePlainName(const std::string& exported) {
  const size_t at = exported.rfind('@');
  if (exported.size() > 2 && exported[0] == '_' && at != std::string::npos)
    return exported.substr(1, at - 1);
  return exported;
}

// The argument bytes of a decorated export name; 0 for a plain one.
inline uint32_t GlideArgumentBytes(const std::string& exported) {
  const size_t at = exported.rfind('@');
  return exported[0] == '_' && at != std::string::npos ? uint32_t(std::stoul(exported.substr(at + 1))) : 0;
}

// The entry point exported under the Glide name, decorated or not; null
// when the library has none.
inline FARPROC GlideEntryPoint(HMODULE module, const char* name) {
  if (FARPROC plain = GetProcAddress(module, name))
    return plain;
  for (const std::string& exported : GlideExportNames(module))
    if (GlidePlainName(exported) == name)
      return GetProcAddress(module, exported.c_str());
  return nullptr;
}

class GlideLibrary {
public:
  explicit GlideLibrary(const wchar_t* file = L"glide2x.dll") : m_module(LoadLibraryW(file)) {}
  ~GlideLibrary() {
    if (m_module)
      FreeLibrary(m_module);
  }

  GlideLibrary(const GlideLibrary&) = delete;
  GlideLibrary& operator=(const GlideLibrary&) = delete;

  bool loaded() const { return m_module != nullptr; }

  // The entry point as a function of type Fn; null when it is missing.
  template <typename Fn>
  Fn* get(const char* name) const {
    return reinterpret_cast<Fn*>(reinterpret_cast<void*>(GlideEntryPoint(m_module, name)));
  }

private:
  HMODULE m_module;
};

}  // namespace vexa::test
