#pragma once

#include "util/error.h"

namespace vexa {

// The one way out when the backend cannot start (no instance, no device):
// the game cannot go on without it, and a launcher must see the failure.
// Logs the error's message at error level and ends the process with exit
// code 1.
[[noreturn]] void exitOnStartupFailure(const VexaError& error);

}  // namespace vexa
