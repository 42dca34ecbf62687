/*
 * Translates log levels between irkit and the backend and forwards irkit messages to the shader
 * log.
 */
#include "backend/shaders/irkit_logger.h"

#include "backend/shaders/shader_log.h"

namespace vexa {

LogLevel vexaLevelOfIrkit(irkit::util::LogLevel level) {
  const uint32_t value = uint32_t(level);
  // Backend levels sit one step higher: irkit 2 becomes backend 3, while 4 or more falls back to
  // Info.
  return value <= 3 ? LogLevel(value + 1) : LogLevel::Info;
}

irkit::util::LogLevel irkitLevelOfVexa(LogLevel minimum) {
  switch (minimum) {
    case LogLevel::Trace:
    case LogLevel::Debug: return irkit::util::LogLevel::Debug;
    case LogLevel::Info: return irkit::util::LogLevel::Info;
    case LogLevel::Warn: return irkit::util::LogLevel::Warn;
    // Any minimum not listed still lets irkit errors through.
    default: return irkit::util::LogLevel::Error;
  }
}

void VexaIrkitLogger::message(irkit::util::LogLevel level, const char* text) {
  logShaderMessage(vexaLevelOfIrkit(level), m_prefix + ": " + text);
}

irkit::util::LogLevel VexaIrkitLogger::getMinimumLevel() { return irkitLevelOfVexa(shaderLogLevel()); }

}  // namespace vexa
