#pragma once

#include <cstdint>

namespace vexa {

// Severity of a log message; the logger drops messages below its minimum.
// Apart from the logger so that platform-neutral code can name levels.
enum class LogLevel : uint32_t {
  Trace = 0,
  Debug = 1,
  Info = 2,
  Warn = 3,
  Error = 4,
  None = 5,
};

}  // namespace vexa
