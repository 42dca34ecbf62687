/*
 * Logs the error before the process ends, because ExitProcess does not return.
 */
#include "backend/device/startup_failure.h"

#include <windows.h>

#include "util/log.h"

namespace vexa {

void exitOnStartupFailure(const VexaError& error) {
  Logger::err(error.message());
  ExitProcess(1);
}

}  // namespace vexa
