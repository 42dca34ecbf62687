#pragma once

// Helper programs that tests run in a fresh process, with the environment
// the test set, and the files they leave behind.

#include <windows.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "util/utf.h"

namespace vexa::test {

// The whole file, or nothing when it cannot be opened.
inline std::optional<std::string> readFile(const std::string& path) {
  std::ifstream in(str::tows(path.c_str()).c_str(), std::ios::binary);
  if (!in)
    return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The folder of the running test program, where its helper programs are.
inline std::wstring exeFolder() {
  wchar_t path[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path, n);
  return folder.substr(0, folder.find_last_of(L'\\'));
}

// Runs "<program>.exe <arguments>" from the test program's folder, waits
// for it and returns its exit code; ~0 when it could not start.
inline DWORD runHelperProgram(const std::wstring& program, const std::wstring& arguments) {
  std::wstring exe = exeFolder() + L"\\" + program + L".exe";
  std::wstring commandLine = program + L".exe " + arguments;
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process))
    return ~0u;
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = ~0u;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return code;
}

}  // namespace vexa::test
