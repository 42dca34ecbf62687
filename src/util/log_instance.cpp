// The logger instance, compiled once for each log name and linked into every
// program or library that logs under that name (TESK_LOG_NAME).
#include <new>

#include "util/log.h"

namespace vexa {

namespace {

// The logger is built in place and never destroyed: game threads may still
// log while the process runs its exit handlers, after every destructor of
// this library has run. At exit it only closes its file.
alignas(Logger) unsigned char g_loggerStorage[sizeof(Logger)];
Logger* g_logger = nullptr;

struct LoggerCloser {
  ~LoggerCloser() { g_logger->close(); }
};

// Builds the logger at load time, so the level is fixed before any thread
// of the game can log.
const bool g_loggerBuilt = (Logger::logLevel(), true);

}  // namespace

Logger& Logger::instance() {
  static LoggerCloser closer = (g_logger = new (g_loggerStorage) Logger(TESK_LOG_NAME), LoggerCloser{});
  return *g_logger;
}

}  // namespace vexa
