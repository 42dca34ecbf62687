/*
 * Fills the shader cache's table of process functions with the real environment helpers and Win32
 * files, in one table shared by the whole process.
 */
#include "backend/shaders/shader_cache_env.h"

#include "util/env.h"

namespace vexa {

namespace {

Rc<::util::FileIface> openWin32File(const std::string& path, ::util::FileFlags flags) {
  return new ::util::Win32File(path, flags);
}

}  // namespace

VexaShaderCacheEnv& shaderCacheEnv() {
  static VexaShaderCacheEnv facts = { env::getEnvVar,      env::getExePath,     openWin32File,
                                      env::createDirectory, env::setThreadName, env::isDllShutdownInProgress };
  return facts;
}

}  // namespace vexa
