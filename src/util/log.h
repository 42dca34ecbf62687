#pragma once

#include <cstdint>
#include <fstream>
#include <string>

#include "util/log_level.h"
#include "util/thread.h"

namespace vexa {

// The library's one logger: every message of the system goes through the
// static level functions, is split into lines with a level prefix, and goes
// to "<exe base name>_<log name>" in TESK_LOG_PATH and to Wine's debug
// channel when the library runs under Wine.
class Logger {
public:
  // Receives each piece of a line for Wine's debug channel.
  using WineDbgOutput = int (*)(const char*);

  // With wineOutput null the logger looks up Wine's own channel; a test
  // passes a function of its own to see what the channel would receive.
  explicit Logger(const std::string& logName, WineDbgOutput wineOutput = nullptr);
  ~Logger();

  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  static void trace(const std::string& message) { log(LogLevel::Trace, message); }
  static void debug(const std::string& message) { log(LogLevel::Debug, message); }
  static void info(const std::string& message) { log(LogLevel::Info, message); }
  static void warn(const std::string& message) { log(LogLevel::Warn, message); }
  static void err(const std::string& message) { log(LogLevel::Error, message); }
  static void log(LogLevel level, const std::string& message);

  // Callers test this before building messages that would be dropped.
  static LogLevel logLevel();

  // Writes one message through this logger object; the static functions
  // above write through the library's instance.
  void emitMsg(LogLevel level, const std::string& message);

  // Writes the message only when no other thread holds the logger right
  // now. For the process's exit, when a thread that was ended while it
  // logged may hold the lock for good. False when nothing was written.
  static bool tryLog(LogLevel level, const std::string& message);

  // Closes the file for good. Threads that still log while the process
  // exits then reach only the Wine channel, never a destroyed stream. It
  // runs as the process exits, so it gives up when the lock is held: a
  // thread ended while logging would hold it for good, and the system
  // closes the file anyway.
  void close();

private:
  static Logger& instance();
  static LogLevel getMinLogLevel();
  std::string getFileName() const;
  void initialize();
  void writeLine(const std::string& text);
  // Writes the message with the lock held.
  void emitLocked(LogLevel level, const std::string& message);

  const LogLevel m_minLevel;
  const std::string m_logName;
  mutex m_mutex;
  std::ofstream m_file;
  bool m_initialized = false;
  bool m_closed = false;
  WineDbgOutput m_wineOutput;
};

}  // namespace vexa
