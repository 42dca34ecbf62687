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

struct HelperRun {
  DWORD exitCode = ~0u;
  bool ended = false;
  // When the process ended or was given up on, by the performance counter.
  LARGE_INTEGER endedAt = {};
  std::string output;
};

// Runs "<program>.exe <arguments>" from the test program's folder with its
// standard output and error in outputPath; a process that has not ended
// after timeoutMs counts as hung and is ended.
inline HelperRun runHelperCapturing(const std::wstring& program, const std::wstring& arguments,
                                    const std::string& outputPath, DWORD timeoutMs) {
  HelperRun run;
  SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
  HANDLE output = CreateFileW(str::tows(outputPath.c_str()).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                              CREATE_ALWAYS, 0, nullptr);
  if (output == INVALID_HANDLE_VALUE)
    return run;
  std::wstring exe = exeFolder() + L"\\" + program + L".exe";
  std::wstring commandLine = program + L".exe " + arguments;
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = output;
  startup.hStdError = output;
  PROCESS_INFORMATION process = {};
  const bool started = CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                      &startup, &process);
  CloseHandle(output);
  if (!started)
    return run;
  run.ended = WaitForSingleObject(process.hProcess, timeoutMs) == WAIT_OBJECT_0;
  QueryPerformanceCounter(&run.endedAt);
  if (!run.ended)
    TerminateProcess(process.hProcess, 99);
  GetExitCodeProcess(process.hProcess, &run.exitCode);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  run.output = readFile(outputPath).value_or("");
  return run;
}

}  // namespace vexa::test
