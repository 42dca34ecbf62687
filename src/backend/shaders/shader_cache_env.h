#pragma once

#include <string>

namespace vexa {

// The process facts the shader cache derives its file names from. The
// host build has no process environment to read: its tests install their
// own answers.
struct VexaShaderCacheEnv {
  // The variable's value, empty when unset.
  std::string (*getEnvVar)(const char* name);
  // Full path of the executable, empty when unknown.
  std::string (*getExePath)();
};

// The facts in use; a test replaces the two functions and restores them.
VexaShaderCacheEnv& shaderCacheEnv();

}  // namespace vexa
