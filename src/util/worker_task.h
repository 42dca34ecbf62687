#pragma once

#include <exception>
#include <string>

#include "util/error.h"
#include "util/log.h"

namespace vexa {

// Runs one task of a worker thread. What the task throws is logged once,
// under the task's name, and dropped with the task's result, so that the
// worker goes on with its next task instead of ending: a thread that ends
// leaves everyone who waits for it waiting for good. False when the task
// failed.
template <typename Task>
bool runWorkerTask(const char* name, Task&& task) noexcept {
  const char* failure = "Unknown exception";
  std::string message;
  try {
    task();
    return true;
  } catch (const VexaError& error) {
    message = error.message();
  } catch (const std::exception& error) {
    failure = error.what();
  } catch (...) {
  }
  // Logging may throw too (out of memory); the failure then goes unlogged.
  try {
    Logger::err(std::string(name) + ": " + (message.empty() ? failure : message.c_str()));
  } catch (...) {
  }
  return false;
}

}  // namespace vexa
