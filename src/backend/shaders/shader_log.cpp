/*
 * Passes the shader code's log lines and level query straight to the system's Logger.
 */
#include "backend/shaders/shader_log.h"

#include "util/log.h"

namespace vexa {

void logShaderError(const std::string& message) { Logger::err(message); }

void logShaderMessage(LogLevel level, const std::string& message) { Logger::log(level, message); }

LogLevel shaderLogLevel() { return Logger::logLevel(); }

}  // namespace vexa
