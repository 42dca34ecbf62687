#pragma once

#include <atomic>
#include <cstddef>
#include <string>

#include "util/log_level.h"

namespace vexa {

// Everything a shader generation reaches outside its own IR: the log, the
// dump folder and the file system. The process's sink
// (getBuiltInShaderSystemSink) serves the shipped libraries; tests bring
// their own.
class VexaBuiltInShaderSink {
public:
  virtual ~VexaBuiltInShaderSink() = default;

  // Callers compare with it before they build a costly message.
  virtual LogLevel getMinimumLevel() const = 0;
  virtual void log(LogLevel level, const std::string& message) = 0;

  // Where generated modules are dumped; empty when dumping is off.
  virtual std::string getDumpFolder() const = 0;

  // Replaces the file at path (UTF-8) with the bytes as a whole, so that a
  // reader never sees a half-written file even when two devices write the
  // same name. False when the file could not be written; nothing is created
  // for a missing folder.
  virtual bool writeFile(const std::string& path, const void* data, size_t size) = 0;

  // True for the first caller only: failed dumps warn once per sink.
  bool claimDumpWarning() { return !m_dumpWarned.exchange(true, std::memory_order_relaxed); }

private:
  std::atomic<bool> m_dumpWarned = { false };
};

}  // namespace vexa
