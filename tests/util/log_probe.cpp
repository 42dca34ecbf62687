// A program whose only job is to log, so that the logger tests can run it in
// a fresh process with the environment of their choice and read its file.
#include <windows.h>

#include <string>

#include "util/log.h"

using vexa::Logger;

namespace {

DWORD WINAPI logForever(void*) {
  for (;;)
    Logger::info("still logging");
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "messages") {
    Logger::trace("t");
    Logger::debug("d");
    Logger::info("a\n\nb");
    Logger::warn("w\n");
    Logger::err("e");
    Logger::info("");
    Logger::info(std::string(1200, 'x'));
    return 0;
  }
  if (mode == "exit-race") {
    // The process exits while these threads log: the exit handlers run
    // under their feet until the system stops them.
    for (int i = 0; i < 4; ++i)
      CloseHandle(CreateThread(nullptr, 0, logForever, nullptr, 0, nullptr));
    Sleep(20);
    Logger::info("main done");
    return 0;
  }
  return 2;
}
