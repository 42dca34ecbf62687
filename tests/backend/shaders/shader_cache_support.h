#pragma once

#include <map>
#include <string>

#include "backend/shaders/shader_cache_env.h"
#include "support/memory_file.h"

namespace vexa::test {

// Process facts and a file system in memory for the shader cache, installed
// while the object lives. Files are kept by full path and open only in a
// folder made by createDirectory.
class FakeCacheEnv {
public:
  FakeCacheEnv(std::map<std::string, std::string> vars, std::string exePath) {
    s_vars = std::move(vars);
    s_exePath = std::move(exePath);
    s_files.clear();
    s_folders.clear();
    s_canCreateFolders = true;
    m_saved = shaderCacheEnv();
    shaderCacheEnv() = { getVar, getExe, openFile, createDirectory };
  }
  ~FakeCacheEnv() {
    shaderCacheEnv() = m_saved;
    s_files.clear();
  }

  static inline std::map<std::string, Rc<MemoryFile>> s_files;
  static inline std::map<std::string, bool> s_folders;
  static inline bool s_canCreateFolders = true;

private:
  static std::string getVar(const char* name) {
    auto entry = s_vars.find(name);
    return entry == s_vars.end() ? std::string() : entry->second;
  }
  static std::string getExe() { return s_exePath; }

  static std::string folderOf(const std::string& path) { return path.substr(0, path.rfind('\\')); }

  static Rc<::util::FileIface> openFile(const std::string& path, ::util::FileFlags flags) {
    if (!s_folders.count(folderOf(path)))
      return nullptr;
    if (flags.test(::util::FileFlag::Truncate)) {
      s_files[path] = new MemoryFile();
      return s_files[path];
    }
    auto entry = s_files.find(path);
    return entry == s_files.end() ? nullptr : entry->second;
  }

  static bool createDirectory(const std::string& path) {
    if (!s_canCreateFolders)
      return false;
    s_folders[path] = true;
    return true;
  }

  static inline std::map<std::string, std::string> s_vars;
  static inline std::string s_exePath;
  VexaShaderCacheEnv m_saved;
};

}  // namespace vexa::test
