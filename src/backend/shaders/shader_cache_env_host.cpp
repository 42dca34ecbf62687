#include "backend/shaders/shader_cache_env.h"

namespace vexa {

namespace {

std::string noValue(const char*) { return std::string(); }
std::string noPath() { return std::string(); }
Rc<::util::FileIface> noFile(const std::string&, ::util::FileFlags) { return nullptr; }
bool noDirectory(const std::string&) { return false; }
void noThreadName(const std::string&) {}
bool noShutdown() { return false; }

}  // namespace

VexaShaderCacheEnv& shaderCacheEnv() {
  // Without answers from a test there is no folder, so the cache stays off.
  static VexaShaderCacheEnv facts = { noValue, noPath, noFile, noDirectory, noThreadName, noShutdown };
  return facts;
}

}  // namespace vexa
