// A program whose only job is to log, so that the logger tests can run it in
// a fresh process with the environment of their choice and read its file.
#include <windows.h>

#include <exception>
#include <stdexcept>
#include <string>

#include "util/env.h"
#include "util/log.h"
#include "util/thread.h"

using vexa::Logger;

namespace {

DWORD WINAPI logForever(void*) {
  for (;;)
    Logger::info("still logging");
}

// Lets an exception reach a noexcept frame, which ends the process: the
// compiler's warning that it will is what the probe is for.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wterminate"
void throwThroughNoexcept() noexcept {
  throw std::runtime_error("probe failure");
}
#pragma GCC diagnostic pop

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
  if (mode == "terminate-throwing" || mode == "terminate-plain") {
    vexa::thread worker([mode] {
      env::setThreadName("vexa-probe");
      if (mode == "terminate-throwing")
        throwThroughNoexcept();
      std::terminate();
    });
    worker.join();
    return 0;
  }
  return 2;
}
