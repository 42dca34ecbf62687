#include "backend/shaders/shader_log.h"

#include <cstdio>

namespace vexa {

void logShaderError(const std::string& message) { std::fprintf(stderr, "err:   %s\n", message.c_str()); }

}  // namespace vexa
