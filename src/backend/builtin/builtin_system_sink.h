#pragma once

#include <string>

#include "backend/builtin/builtin_shader_sink.h"

namespace vexa {

// The sink of the shipped libraries: the library's Logger, the dump folder
// shared by every generated shader (VEXA_SHADER_DUMP_PATH) and Win32 files.
class VexaBuiltInShaderSystemSink final : public VexaBuiltInShaderSink {
public:
  VexaBuiltInShaderSystemSink();

  LogLevel getMinimumLevel() const override;
  void log(LogLevel level, const std::string& message) override;
  std::string getDumpFolder() const override { return m_dumpFolder; }
  bool writeFile(const std::string& path, const void* data, size_t size) override;

private:
  const std::string m_dumpFolder;
};

// The process's one sink, so the dump folder is read and a failed dump
// warns once per process.
VexaBuiltInShaderSink& getBuiltInShaderSystemSink();

}  // namespace vexa
