/*
 * Builds full library paths and wraps the Win32 calls that load, free and search modules. The path
 * functions return an empty string on failure, which loadModuleByPath() turns into null, so
 * callers can chain the two and check once.
 */
#include "backend/device/runtime_module.h"

#include <windows.h>

#include "util/utf.h"

namespace vexa {

namespace {

// The longest path Win32 knows ("\\?\" paths).
constexpr DWORD MaxPathUnits = 32768;

}  // namespace

std::string systemModulePath(const char* name) {
  wchar_t folder[MAX_PATH] = {};
  const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
  // When the buffer is too small the call returns the size it needs, so such a length means the
  // folder was not written.
  if (length == 0 || length >= MAX_PATH)
    return {};
  return str::fromws(folder) + "\\" + name;
}

std::string ownModuleFolderPath(const char* name) {
  // Its address lies inside this module, so the lookup finds this library and not the game's
  // executable. The unchanged reference count means no release is owed.
  static const char anchor = 0;
  HMODULE module = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCWSTR>(&anchor), &module))
    return {};

  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0)
      return {};
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    // A result that fills the whole buffer was cut short.
    if (path.size() >= MaxPathUnits)
      return {};
    // Doubles from 260 units up to 33280, the first size past the limit, and gives up there.
    path.resize(path.size() * 2);
  }

  const size_t separator = path.rfind(L'\\');
  if (separator == std::wstring::npos)
    return {};
  // Keeps the backslash, so the name can follow directly.
  path.resize(separator + 1);
  return str::fromws(path.c_str()) + name;
}

void* loadModuleByPath(const std::string& path) {
  if (path.empty())
    return nullptr;
  return LoadLibraryExW(str::tows(path.c_str()).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

void freeModule(void* module) {
  FreeLibrary(static_cast<HMODULE>(module));
}

void* findModuleExport(void* module, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}

}  // namespace vexa
