#pragma once

#include <cstdint>
#include <iosfwd>

namespace irkit::util {

enum class LogLevel : uint32_t {
  Debug = 0,
  Info = 1,
  Warn = 2,
  Error = 3,
};

// Writes the prefix that messages carry on standard error ("warn: ").
std::ostream& operator<<(std::ostream& os, LogLevel level);

// The library's only way of reporting. An application derives its own sink
// and constructs it on the thread that runs the library; messages of threads
// without a sink go to standard error.
//
// Registrations nest: constructing a logger makes it the thread's current one
// and destroying it brings back the logger that was current before it, so a
// short-lived sink never leaves the thread without the outer one.
class Logger {
public:
  Logger();
  virtual ~Logger();

  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  virtual void message(LogLevel level, const char* text) = 0;
  virtual LogLevel getMinimumLevel() = 0;

  // Hands one message to the calling thread's logger, or writes it to
  // standard error. No filtering happens here.
  static void log(LogLevel level, const char* text);

  // The calling thread's logger's minimum level, Info without one.
  static LogLevel getThreadMinimumLevel();

private:
  Logger* m_previous = nullptr;
};

}
