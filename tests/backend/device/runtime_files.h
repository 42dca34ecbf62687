#pragma once

#include <windows.h>

#include <string>

#include "util/env.h"
#include "util/utf.h"

namespace vexa::test {

// A file in the test program's own folder, where the stand-in runtimes are.
inline std::string besideTest(const char* name) {
  const std::string exe = env::getExePath();
  return exe.substr(0, exe.rfind('\\') + 1) + name;
}

inline bool isLoaded(const std::string& path) {
  return GetModuleHandleW(str::tows(path.c_str()).c_str()) != nullptr;
}

}  // namespace vexa::test
