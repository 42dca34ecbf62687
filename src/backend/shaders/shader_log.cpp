#include "backend/shaders/shader_log.h"

#include "util/log.h"

namespace vexa {

void logShaderError(const std::string& message) { Logger::err(message); }

}  // namespace vexa
