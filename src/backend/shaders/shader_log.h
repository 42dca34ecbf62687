#pragma once

#include <string>

#include "util/log_level.h"

namespace vexa {

// Log lines of the shader code, which also builds where the system's
// logger does not (the host build tests and fuzzes it): there they go to
// the host log below.
void logShaderError(const std::string& message);
void logShaderMessage(LogLevel level, const std::string& message);
inline void logShaderWarning(const std::string& message) { logShaderMessage(LogLevel::Warn, message); }

// The minimum level, for callers that skip building dropped texts.
LogLevel shaderLogLevel();

}  // namespace vexa
