#pragma once

// Helpers for tests that run under Wine: environment variables, scratch
// folders and the current directory, each restored when the test ends.

#include <windows.h>

#include <fstream>
#include <optional>
#include <string>

#include "util/utf.h"

namespace vexa::test {

// Sets (or, with a null value, removes) an environment variable for the
// life of the object.
class ScopedEnv {
public:
  ScopedEnv(const char* name, const char* value)
  : ScopedEnv(str::tows(name), value ? std::optional(str::tows(value)) : std::nullopt) {}

  ScopedEnv(const char* name, const std::string& value) : ScopedEnv(name, value.c_str()) {}

  ScopedEnv(const wchar_t* name, const wchar_t* value)
  : ScopedEnv(std::wstring(name), value ? std::optional<std::wstring>(value) : std::nullopt) {}

  ~ScopedEnv() { SetEnvironmentVariableW(m_name.c_str(), m_old ? m_old->c_str() : nullptr); }

  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
  ScopedEnv(std::wstring name, const std::optional<std::wstring>& value) : m_name(std::move(name)) {
    DWORD size = GetEnvironmentVariableW(m_name.c_str(), nullptr, 0);
    if (size) {
      std::wstring old(size, L'\0');
      old.resize(GetEnvironmentVariableW(m_name.c_str(), old.data(), size));
      m_old = old;
    }
    SetEnvironmentVariableW(m_name.c_str(), value ? value->c_str() : nullptr);
  }

  std::wstring m_name;
  std::optional<std::wstring> m_old;
};

// A fresh folder under the temporary folder, removed with everything in it.
class TempFolder {
public:
  TempFolder() {
    wchar_t temp[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH + 1, temp);
    static int counter = 0;
    m_path = str::fromws(temp) + "tesk-test-" + std::to_string(GetCurrentProcessId()) + "-" +
             std::to_string(++counter);
    CreateDirectoryW(widePath().c_str(), nullptr);
  }

  // The long-path prefix lets the removal reach folders the tests made
  // deeper than 260 units.
  ~TempFolder() { removeTree(L"\\\\?\\" + widePath()); }

  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return m_path; }
  std::wstring widePath() const { return str::tows(m_path.c_str()); }
  std::string file(const std::string& name) const { return m_path + "\\" + name; }

  void write(const std::string& name, const std::string& bytes) const {
    std::ofstream out(str::tows(file(name).c_str()).c_str(), std::ios::binary);
    out << bytes;
  }

private:
  static void removeTree(const std::wstring& path) {
    WIN32_FIND_DATAW entry;
    const HANDLE find = FindFirstFileW((path + L"\\*").c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE) {
      do {
        const std::wstring name = entry.cFileName;
        if (name == L"." || name == L"..")
          continue;
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
          removeTree(path + L"\\" + name);
        else
          DeleteFileW((path + L"\\" + name).c_str());
      } while (FindNextFileW(find, &entry));
      FindClose(find);
    }
    RemoveDirectoryW(path.c_str());
  }

  std::string m_path;
};

inline bool fileExists(const std::string& path) {
  return GetFileAttributesW(str::tows(path.c_str()).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Makes a folder the current directory for the life of the object.
class ScopedCurrentDirectory {
public:
  explicit ScopedCurrentDirectory(const std::string& path) {
    wchar_t old[MAX_PATH];
    m_old.assign(old, GetCurrentDirectoryW(MAX_PATH, old));
    SetCurrentDirectoryW(str::tows(path.c_str()).c_str());
  }

  ~ScopedCurrentDirectory() { SetCurrentDirectoryW(m_old.c_str()); }

  ScopedCurrentDirectory(const ScopedCurrentDirectory&) = delete;
  ScopedCurrentDirectory& operator=(const ScopedCurrentDirectory&) = delete;

private:
  std::wstring m_old;
};

}  // namespace vexa::test
