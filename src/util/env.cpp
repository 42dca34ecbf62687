#include "util/env.h"

#include <algorithm>
#include <array>

#include <windows.h>

#include "util/utf.h"

namespace env {

namespace {

// The longest path Win32 knows ("\\?\" paths); a module path is never longer.
constexpr size_t MaxPathUnits = 32768;

using SetThreadDescriptionProc = HRESULT(WINAPI*)(HANDLE, PCWSTR);
using RtlDllShutdownInProgressProc = BOOLEAN(WINAPI*)();

template <typename Proc>
Proc findProc(const wchar_t* module, const char* name) {
  const HMODULE handle = GetModuleHandleW(module);
  if (!handle)
    return nullptr;
  return reinterpret_cast<Proc>(reinterpret_cast<void (*)()>(GetProcAddress(handle, name)));
}

}  // namespace

std::string getEnvVar(const char* name) {
  const std::wstring wideName = str::tows(name);
  std::wstring value(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetEnvironmentVariableW(wideName.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (length == 0)
      return {};
    if (length < value.size()) {
      value.resize(length);
      return str::fromws(value.c_str());
    }
    // Too small: length is the room needed, terminator included. Another
    // thread may grow the value before the next call, hence the loop.
    value.resize(length);
  }
}

std::string getExePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0)
      return {};
    if (length < path.size()) {
      path.resize(length);
      return str::fromws(path.c_str());
    }
    // A result that fills the whole buffer was cut short.
    if (path.size() >= MaxPathUnits)
      return {};
    path.resize(path.size() * 2);
  }
}

std::string getExeName() {
  std::string path = getExePath();
  const size_t separator = path.rfind('\\');
  return separator == std::string::npos ? path : path.substr(separator + 1);
}

std::string getExeBaseName() {
  std::string name = getExeName();
  const size_t extension = matchFileExtension(name, "exe");
  if (extension != std::string::npos)
    name.resize(extension);
  return name;
}

size_t matchFileExtension(const std::string& name, const char* ext) {
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos)
    return std::string::npos;

  for (size_t i = dot + 1; i < name.size(); ++i, ++ext) {
    char c = name[i];
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
    if (*ext == '\0' || c != *ext)
      return std::string::npos;
  }
  return dot;
}

bool createDirectory(const std::string& path) {
  const std::wstring widePath = str::tows(path.c_str());
  if (CreateDirectoryW(widePath.c_str(), nullptr))
    return true;
  if (GetLastError() != ERROR_ALREADY_EXISTS)
    return false;

  // A file of that name also reports ERROR_ALREADY_EXISTS, and then there
  // is no directory to use.
  const DWORD attributes = GetFileAttributesW(widePath.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

namespace {

thread_local std::array<char, 16> t_threadName = {};

}  // namespace

const char* getThreadName() {
  return t_threadName.data();
}

void setThreadName(const std::string& name) {
  const size_t kept = std::min(name.size(), t_threadName.size() - 1);
  std::copy_n(name.data(), kept, t_threadName.data());
  t_threadName[kept] = '\0';
  static const auto setThreadDescription =
      findProc<SetThreadDescriptionProc>(L"kernel32.dll", "SetThreadDescription");
  if (!setThreadDescription)
    return;

  // 15 units, the length of a Linux thread name, so that the names read the
  // same in host tools when the threads run under Wine.
  std::array<wchar_t, 16> wideName = {};
  str::transcode(wideName.data(), wideName.size() - 1, name.data(), name.data() + name.size());
  setThreadDescription(GetCurrentThread(), wideName.data());
}

bool isWine() {
  return GetModuleHandleW(L"winevulkan.dll") != nullptr;
}

bool isDllShutdownInProgress() {
  static const auto rtlDllShutdownInProgress =
      findProc<RtlDllShutdownInProgressProc>(L"ntdll.dll", "RtlDllShutdownInProgress");
  return rtlDllShutdownInProgress && rtlDllShutdownInProgress();
}

}  // namespace env
