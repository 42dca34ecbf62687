#include "backend/shaders/shader_cache_env.h"

#include "util/env.h"

namespace vexa {

VexaShaderCacheEnv& shaderCacheEnv() {
  static VexaShaderCacheEnv facts = { env::getEnvVar, env::getExePath };
  return facts;
}

}  // namespace vexa
