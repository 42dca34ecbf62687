#pragma once

// Runs a helper program that sits beside the test program, for behaviour
// that ends or owns a whole process (exit codes, log files at exit).

#include <windows.h>

#include <string>

namespace vexa::test {

inline std::wstring exeFolder() {
  wchar_t path[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path, n);
  return folder.substr(0, folder.find_last_of(L'\\'));
}

// Starts `name` (an .exe beside this program) with the arguments, waits for
// it and returns its exit code; all ones when it could not be started.
inline DWORD runBesideProgram(const std::wstring& name, const std::wstring& arguments = std::wstring()) {
  const std::wstring exe = exeFolder() + L"\\" + name;
  std::wstring commandLine = name + (arguments.empty() ? L"" : L" " + arguments);
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process))
    return ~0u;
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = ~0u;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return code;
}

}  // namespace vexa::test
