#pragma once

#include <string>

#include "util/file.h"
#include "util/rc.h"

namespace vexa {

// The process facts and file system the shader cache works with. The host
// build has neither: its tests install their own answers and in-memory
// files.
struct VexaShaderCacheEnv {
  // The variable's value, empty when unset.
  std::string (*getEnvVar)(const char* name);
  // Full path of the executable, empty when unknown.
  std::string (*getExePath)();
  // Null or a file that did not open when it cannot be opened.
  Rc<::util::FileIface> (*openFile)(const std::string& path, ::util::FileFlags flags);
  // True when the folder exists afterwards; only the last component is made.
  bool (*createDirectory)(const std::string& path);
  // Names the calling thread for debuggers.
  void (*setThreadName)(const std::string& name);
  // True while the process unloads its libraries, when joining a thread
  // under the loader lock could hang.
  bool (*isDllShutdownInProgress)();
};

// The functions in use; a test replaces them and restores them.
VexaShaderCacheEnv& shaderCacheEnv();

}  // namespace vexa
