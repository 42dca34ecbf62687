// Names the fault that ends a Windows test program. GoogleTest turns off
// Windows' own fault reporting (SEM_NOGPFAULTERRORBOX), so under Wine a
// crash in a test ended the program with a bare status and no line. Linked
// into every Windows test program; a program's own unhandled exceptions
// still end it as before.

#include <windows.h>

#include <cstdio>

namespace {

LPTOP_LEVEL_EXCEPTION_FILTER previousFilter = nullptr;

LONG WINAPI printFaultLine(EXCEPTION_POINTERS* info) {
  const EXCEPTION_RECORD& record = *info->ExceptionRecord;
  const auto address = reinterpret_cast<uintptr_t>(record.ExceptionAddress);
  char module[MAX_PATH] = "?";
  HMODULE handle = nullptr;
  if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         static_cast<LPCSTR>(record.ExceptionAddress), &handle))
    GetModuleFileNameA(handle, module, sizeof(module));
  const char* base = module;
  for (const char* c = module; *c; c++) {
    if (*c == '\\' || *c == '/')
      base = c + 1;
  }
  char access[64] = "";
  if (record.ExceptionCode == EXCEPTION_ACCESS_VIOLATION && record.NumberParameters >= 2) {
    const char* kind = record.ExceptionInformation[0] == 1 ? "write" : record.ExceptionInformation[0] == 8 ? "execute"
                                                                                                            : "read";
    std::snprintf(access, sizeof(access), ", %s of 0x%llx", kind,
                  static_cast<unsigned long long>(record.ExceptionInformation[1]));
  }
  char line[MAX_PATH + 160];
  const int length = std::snprintf(
      line, sizeof(line), "fault: unhandled exception 0x%08lx%s at 0x%llx (%s+0x%llx), thread %lu\n",
      record.ExceptionCode, access, static_cast<unsigned long long>(address), base,
      static_cast<unsigned long long>(address - reinterpret_cast<uintptr_t>(handle)), GetCurrentThreadId());
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), line, DWORD(length), &written, nullptr);
  return previousFilter ? previousFilter(info) : EXCEPTION_CONTINUE_SEARCH;
}

const bool installed = [] {
  previousFilter = SetUnhandledExceptionFilter(printFaultLine);
  return true;
}();

}  // namespace
