#pragma once

#include <array>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "backend/shaders/ir_shader.h"
#ifndef _WIN32
#include "backend/shaders/shader_log_host.h"
#endif
#include "irkit/ir_text.h"
#include "util/error.h"

namespace vexa::test {

// A vertex shader that passes its input to the position.
inline constexpr const char* PassthroughVertex = R"(
  %ep = EntryPoint void %main 2
  %in = DclInput f32x4 %ep 0 0
  %pos = DclOutputBuiltIn f32x4 %ep 0
  %main = Function void
  %v = InputLoad f32x4 %in null
  OutputStore void %pos null %v
  FunctionEnd void
)";

// Writes a fixed IR text, counts its calls and throws while asked to.
class TextConverter : public VexaIrShaderConverter {
public:
  TextConverter(std::string name, std::string text) : m_name(std::move(name)), m_text(std::move(text)) {}

  void convertShader(irkit::ir::Builder& builder) override {
    converts++;
    if (throwsLeft > 0) {
      throwsLeft--;
      throw VexaError("conversion failed");
    }
    builder = std::move(irkit::test::parseIr(m_text).builder);
  }

  // Recorded in call order; the answer names the call: kind * 100 + index.
  uint32_t getResourceIndex(uint32_t stage, uint32_t kind, uint32_t space, uint32_t index) override {
    std::lock_guard lock(m_callMutex);
    resourceIndexCalls.push_back({stage, kind, space, index});
    return kind * 100u + index;
  }

  void dumpShader(const std::string& folder) override { dumps.push_back(folder); }

  std::string getDebugName() override { return m_name; }

  std::atomic<int> converts = 0;
  std::atomic<int> throwsLeft = 0;
  std::vector<std::string> dumps;
  // {IR stage, kind, space, register} of each resource-index request.
  std::vector<std::array<uint32_t, 4>> resourceIndexCalls;

private:
  std::mutex m_callMutex;
  std::string m_name;
  std::string m_text;
};

// Each resource at the slot of its register, so that a test binds uniform
// buffer r at slot r and view r at view slot r.
class RegisterSlotConverter : public TextConverter {
public:
  using TextConverter::TextConverter;

  uint32_t getResourceIndex(uint32_t, uint32_t, uint32_t, uint32_t index) override { return index; }
};

#ifndef _WIN32
// Collects the host build's shader log lines at a chosen level while it
// lives.
class LogCapture : public VexaHostShaderLog {
public:
  explicit LogCapture(LogLevel level = LogLevel::Info) : m_level(level) { setHostShaderLog(this); }
  ~LogCapture() { setHostShaderLog(nullptr); }

  void write(LogLevel level, const std::string& message) override {
    std::lock_guard lock(m_mutex);
    lines.push_back({level, message});
  }
  LogLevel minimumLevel() const override { return m_level; }

  std::vector<std::pair<LogLevel, std::string>> lines;

private:
  LogLevel m_level;
  std::mutex m_mutex;
};
#endif

}  // namespace vexa::test
