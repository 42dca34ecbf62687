/*
 * Works out where the cache files lie and formats sizes for messages. The folder comes from
 * environment variables and the file names from a hash of the end of the executable's path; when
 * either source is empty, so are all the paths.
 */
#include "backend/shaders/shader_cache_paths.h"

#include <cstdint>
#include <cstdio>

#include "backend/shaders/shader_cache_checksum.h"
#include "backend/shaders/shader_cache_env.h"

namespace vexa {

namespace {

std::string getShaderCacheFolder(const VexaShaderCacheEnv& facts) {
  // This folder is used exactly as given, whereas the fallbacks below get a vexa subfolder.
  std::string folder = facts.getEnvVar("VEXA_SHADER_CACHE_PATH");
  if (!folder.empty())
    return folder;

  folder = facts.getEnvVar("LOCALAPPDATA");
  if (folder.empty())
    folder = facts.getEnvVar("XDG_CACHE_HOME");
  if (folder.empty()) {
    folder = facts.getEnvVar("HOME");
    if (!folder.empty())
      folder += "\\.cache";
  }
  if (folder.empty())
    return folder;
  return folder + "\\vexa";
}

// The parent folder and the file name: two copies of one game in different
// places share a cache, while games sharing a folder name do not.
std::string getShaderCacheStem(const std::string& exePath) {
  // For C:\Games\Foo\bin\game.exe the hash covers \bin\game.exe. A path with fewer than two
  // backslashes is hashed whole, and last > 0 keeps last - 1 from wrapping.
  size_t start = 0;
  size_t last = exePath.rfind('\\');
  if (last != std::string::npos && last > 0) {
    size_t previous = exePath.rfind('\\', last - 1);
    if (previous != std::string::npos)
      start = previous;
  }
  uint64_t h = computeByteChecksum(exePath.data() + start, exePath.size() - start);
  char digits[17];
  std::snprintf(digits, sizeof(digits), "%016llx", static_cast<unsigned long long>(h));
  return digits;
}

}  // namespace

VexaShaderCachePaths getShaderCachePaths() {
  const VexaShaderCacheEnv& facts = shaderCacheEnv();
  std::string folder = getShaderCacheFolder(facts);
  if (folder.empty())
    return {};
  std::string exePath = facts.getExePath();
  if (exePath.empty())
    return {};

  std::string stem = getShaderCacheStem(exePath);
  return { folder, stem + ".vexa.lut", stem + ".vexa.bin" };
}

std::string formatShaderCacheSize(uint64_t size) {
  if (size < 1048576u)
    return std::to_string(size / 1024u) + " kB";
  // Tenths are cut, not rounded: 1,600,000 bytes give 15, shown as 1.5 MB.
  uint64_t tenths = (size * 10u) / 1048576u;
  return std::to_string(tenths / 10u) + "." + std::to_string(tenths % 10u) + " MB";
}

}  // namespace vexa
