#pragma once

#include <map>
#include <mutex>
#include <string>

#include "backend/shaders/shader_cache_env.h"
#ifndef _WIN32
#include "backend/shaders/shader_log_host.h"
#endif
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
    // The thread facts stay the build's own unless a test sets them.
    shaderCacheEnv() = { getVar, getExe, openFile, createDirectory, m_saved.setThreadName,
                         m_saved.isDllShutdownInProgress };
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

#ifndef _WIN32
// The host build's shader log lines while it lives, from every thread.
class CacheLog : public VexaHostShaderLog {
public:
  CacheLog() { setHostShaderLog(this); }
  ~CacheLog() { setHostShaderLog(nullptr); }

  void write(LogLevel, const std::string& message) override {
    std::lock_guard lock(m_mutex);
    m_text += message + "\n";
  }
  LogLevel minimumLevel() const override { return LogLevel::Debug; }

  std::string text() {
    std::lock_guard lock(m_mutex);
    return m_text;
  }
  bool contains(const std::string& part) { return text().find(part) != std::string::npos; }
  void clear() {
    std::lock_guard lock(m_mutex);
    m_text.clear();
  }

private:
  std::mutex m_mutex;
  std::string m_text;
};
#endif

}  // namespace vexa::test
