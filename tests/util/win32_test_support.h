#pragma once

// Helpers for tests that run under Wine: environment variables, a scratch
// folder and the lines the library's logger writes during a test.

#include <windows.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "util/env.h"
#include "util/utf.h"

namespace vexa::test {

// Sets (or, with a null value, removes) an environment variable for the
// life of the object.
class ScopedEnv {
public:
  ScopedEnv(const char* name, const char* value)
  : m_name(str::tows(name)) {
    DWORD size = GetEnvironmentVariableW(m_name.c_str(), nullptr, 0);
    if (size) {
      std::wstring old(size, L'\0');
      old.resize(GetEnvironmentVariableW(m_name.c_str(), old.data(), size));
      m_old = old;
    }
    SetEnvironmentVariableW(m_name.c_str(), value ? str::tows(value).c_str() : nullptr);
  }

  ~ScopedEnv() { SetEnvironmentVariableW(m_name.c_str(), m_old ? m_old->c_str() : nullptr); }

  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
  std::wstring m_name;
  std::optional<std::wstring> m_old;
};

// A fresh folder under the temporary folder, removed with its files (one
// level deep) at the end.
class TempFolder {
public:
  TempFolder() {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    static int counter = 0;
    m_path = str::fromws(temp) + "tesk-config-" + std::to_string(GetCurrentProcessId()) + "-" +
             std::to_string(++counter);
    CreateDirectoryW(str::tows(m_path.c_str()).c_str(), nullptr);
  }

  ~TempFolder() {
    std::wstring folder = str::tows(m_path.c_str());
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
      do {
        std::wstring name = data.cFileName;
        if (name != L"." && name != L"..")
          DeleteFileW((folder + L"\\" + name).c_str());
      } while (FindNextFileW(find, &data));
      FindClose(find);
    }
    RemoveDirectoryW(folder.c_str());
  }

  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return m_path; }
  std::string file(const std::string& name) const { return m_path + "\\" + name; }

  void write(const std::string& name, const std::string& bytes) const {
    std::ofstream out(str::tows(file(name).c_str()).c_str(), std::ios::binary);
    out << bytes;
  }

private:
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

// The lines the logger adds to its file from construction on. The file is
// "<exe base name>_glide2x.log" in TESK_LOG_PATH, which tools/wine-test sets
// to a fresh folder for each run.
class LogCapture {
public:
  LogCapture()
  : m_path(logFilePath()), m_offset(readAll().size()) { }

  // False outside tools/wine-test, which sets TESK_LOG_PATH.
  bool available() const { return !m_path.empty(); }

  std::vector<std::string> lines() const {
    std::string text = readAll();
    std::istringstream stream(text.size() > m_offset ? text.substr(m_offset) : std::string());
    std::vector<std::string> result;
    std::string line;
    while (std::getline(stream, line)) {
      if (!line.empty() && line.back() == '\r')
        line.pop_back();
      result.push_back(line);
    }
    return result;
  }

private:
  static std::string logFilePath() {
    std::string folder = env::getEnvVar("TESK_LOG_PATH");
    if (folder.empty() || folder == "none")
      return std::string();
    if (folder.back() != '/')
      folder += '/';
    return folder + env::getExeBaseName() + "_glide2x.log";
  }

  std::string readAll() const {
    if (m_path.empty())
      return std::string();
    std::ifstream in(str::tows(m_path.c_str()).c_str(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::string m_path;
  size_t m_offset;
};

}  // namespace vexa::test

