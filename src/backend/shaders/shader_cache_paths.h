#pragma once

#include <string>

namespace vexa {

// Where the cache files of this executable lie; all empty when no folder or
// no executable path was found.
struct VexaShaderCachePaths {
  std::string directory;
  std::string lutFile;
  std::string binFile;
};

// Resolved from the facts of shaderCacheEnv().
VexaShaderCachePaths getShaderCachePaths();

// The data size as the cache reports it: "1023 kB", "1.5 MB".
std::string formatShaderCacheSize(uint64_t size);

}  // namespace vexa
