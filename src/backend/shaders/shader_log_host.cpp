/*
 * Sends shader log lines to an installed sink, or to standard error without one. Both the filter
 * and the output consult hostLog, which is a plain pointer without a lock.
 */
#include "backend/shaders/shader_log_host.h"

#include <cstdio>

#include "backend/shaders/shader_log.h"

namespace vexa {

namespace {

VexaHostShaderLog* hostLog = nullptr;

const char* levelPrefix(LogLevel level) {
  switch (level) {
    case LogLevel::Trace: return "trace: ";
    case LogLevel::Debug: return "debug: ";
    case LogLevel::Info: return "info:  ";
    case LogLevel::Warn: return "warn:  ";
    default: return "err:   ";
  }
}

}  // namespace

// The sink is borrowed, so it has to outlive its installation; pass null before destroying it.
void setHostShaderLog(VexaHostShaderLog* log) { hostLog = log; }

LogLevel shaderLogLevel() { return hostLog ? hostLog->minimumLevel() : LogLevel::Info; }

void logShaderMessage(LogLevel level, const std::string& message) {
  if (level < shaderLogLevel() || level == LogLevel::None)
    return;
  if (hostLog)
    hostLog->write(level, message);
  else
    std::fprintf(stderr, "%s%s\n", levelPrefix(level), message.c_str());
}

// Errors pass through the same level filter as other messages.
void logShaderError(const std::string& message) { logShaderMessage(LogLevel::Error, message); }

}  // namespace vexa
