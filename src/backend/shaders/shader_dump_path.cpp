/*
 * Reads the shader dump path from the environment once and caches it.
 */
#include "backend/shaders/shader.h"

#include "util/env.h"

namespace vexa {

const std::string& getShaderDumpPath() {
  static const std::string path = env::getEnvVar("VEXA_SHADER_DUMP_PATH");
  return path;
}

}  // namespace vexa
