/*
 * Reads the shader dump path once with getenv, whose null for an unset variable cannot construct a
 * string.
 */
#include <cstdlib>

#include "backend/shaders/shader.h"

namespace vexa {

const std::string& getShaderDumpPath() {
  static const std::string path = [] {
    const char* value = std::getenv("VEXA_SHADER_DUMP_PATH");
    return std::string(value ? value : "");
  }();
  return path;
}

}  // namespace vexa
