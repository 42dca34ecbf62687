#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "irkit/util/logger.h"

namespace irkit::test {

// Takes the library's log messages on this thread while alive and keeps
// them for the test to read.
class RecordingLogger : public util::Logger {
public:
  explicit RecordingLogger(util::LogLevel minimum = util::LogLevel::Debug) : m_minimum(minimum) { }

  void message(util::LogLevel level, const char* text) override {
    std::stringstream line;
    line << level << text;
    lines.push_back(line.str());
    texts.push_back(text);
    if (level == util::LogLevel::Error)
      errors.push_back(text);
    else if (level == util::LogLevel::Warn)
      warnings.push_back(text);
  }

  util::LogLevel getMinimumLevel() override { return m_minimum; }

  std::vector<std::string> lines;     // each message after its level's prefix
  std::vector<std::string> texts;     // each message as given
  std::vector<std::string> errors;    // the texts of error messages
  std::vector<std::string> warnings;  // the texts of warnings

private:
  util::LogLevel m_minimum;
};

}  // namespace irkit::test
