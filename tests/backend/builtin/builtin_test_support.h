#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "backend/builtin/builtin_shader_sink.h"
#include "irkit/ir/builder.h"

namespace vexa::test {

// A sink that keeps every log line and every file written, with a dump
// folder and a minimum level of the test's choice.
class RecordingShaderSink final : public VexaBuiltInShaderSink {
public:
  struct Line {
    LogLevel level;
    std::string text;
  };

  explicit RecordingShaderSink(LogLevel minimum = LogLevel::Info, std::string folder = std::string())
  : minimum(minimum), folder(std::move(folder)) { }

  LogLevel getMinimumLevel() const override { return minimum; }

  void log(LogLevel level, const std::string& message) override { lines.push_back({ level, message }); }

  std::string getDumpFolder() const override { return folder; }

  bool writeFile(const std::string& path, const void* data, size_t size) override {
    writeAttempts++;
    if (failWrites)
      return false;
    const char* bytes = static_cast<const char*>(data);
    files[path] = std::string(bytes, bytes + size);
    return true;
  }

  // The texts logged at exactly this level.
  std::vector<std::string> texts(LogLevel level) const;

  LogLevel minimum;
  std::string folder;
  bool failWrites = false;
  uint32_t writeAttempts = 0;
  std::vector<Line> lines;
  std::map<std::string, std::string> files;
};

// The program one op a line in program order, each def numbered by its
// position: "%3 = DclPushData u32 %2 16 32", DebugName strings in quotes.
// Independent of the order the ops were added in.
std::string printProgram(const irkit::ir::Builder& builder);

// The DebugName string of def, empty without one.
std::string findDebugName(const irkit::ir::Builder& builder, irkit::ir::SsaDef def);

// The values that OpDecorate gives with the decoration (bindings, built-ins)
// across a SPIR-V module.
std::set<uint32_t> findDecorationValues(const std::vector<uint32_t>& words, uint32_t decoration);

// The validator's complaints, empty for a valid program.
std::vector<std::string> validateProgram(const irkit::ir::Builder& builder);

}  // namespace vexa::test
