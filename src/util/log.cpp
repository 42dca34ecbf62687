#include "util/log.h"

#include <windows.h>

#include <array>
#include <cstring>
#include <mutex>
#include <sstream>

#include "util/env.h"
#include "util/utf.h"

namespace vexa {

namespace {

constexpr std::array<const char*, 5> kLinePrefixes = {
    "trace: ", "debug: ", "info:  ", "warn:  ", "err:   ",
};

// Wine's channel takes at most about a kilobyte per call; longer lines go
// out in pieces that each end in a line break.
constexpr size_t kWinePieceLength = 1018;

void writeToWine(Logger::WineDbgOutput output, const std::string& text) {
  if (text.size() <= kWinePieceLength) {
    output(text.c_str());
    return;
  }
  for (size_t offset = 0; offset < text.size(); offset += kWinePieceLength) {
    char piece[kWinePieceLength + 2];
    size_t length = std::min(kWinePieceLength, text.size() - offset);
    std::memcpy(piece, text.data() + offset, length);
    if (piece[length - 1] != '\n')
      piece[length++] = '\n';
    piece[length] = '\0';
    output(piece);
  }
}

}  // namespace

Logger::Logger(const std::string& logName, WineDbgOutput wineOutput)
    : m_minLevel(getMinLogLevel()), m_logName(logName), m_wineOutput(wineOutput) {}

Logger::~Logger() {
  close();
}

void Logger::log(LogLevel level, const std::string& message) {
  instance().emitMsg(level, message);
}

LogLevel Logger::logLevel() {
  return instance().m_minLevel;
}

void Logger::emitMsg(LogLevel level, const std::string& message) {
  if (level < m_minLevel)
    return;
  std::lock_guard lock(m_mutex);
  emitLocked(level, message);
}

bool Logger::tryLog(LogLevel level, const std::string& message) {
  Logger& logger = instance();
  if (level < logger.m_minLevel)
    return false;
  std::unique_lock lock(logger.m_mutex, std::try_to_lock);
  if (!lock.owns_lock())
    return false;
  logger.emitLocked(level, message);
  return true;
}

void Logger::emitLocked(LogLevel level, const std::string& message) {
  const std::string prefix = kLinePrefixes.at(static_cast<uint32_t>(level));

  if (!m_initialized) {
    m_initialized = true;
    initialize();
  }

  std::istringstream lines(message);
  std::string line;
  while (std::getline(lines, line))
    writeLine(prefix + line + '\n');
}

void Logger::close() {
  std::unique_lock lock(m_mutex, std::try_to_lock);
  if (!lock.owns_lock())
    return;
  m_closed = true;
  m_file.close();
}

LogLevel Logger::getMinLogLevel() {
  static constexpr std::array<std::pair<const char*, LogLevel>, 6> kLevels = {{
      {"trace", LogLevel::Trace},
      {"debug", LogLevel::Debug},
      {"info", LogLevel::Info},
      {"warn", LogLevel::Warn},
      {"error", LogLevel::Error},
      {"none", LogLevel::None},
  }};
  const std::string value = env::getEnvVar("TESK_LOG_LEVEL");
  for (const auto& [name, level] : kLevels) {
    if (value == name)
      return level;
  }
  return LogLevel::Info;
}

std::string Logger::getFileName() const {
  std::string path = env::getEnvVar("TESK_LOG_PATH");
  if (path == "none")
    return {};
  // Under Wine the debug channel already carries every line; a file
  // appears only where the user asked for one.
  if (path.empty() && m_wineOutput)
    return {};
  if (!path.empty() && path.back() != '/')
    path += '/';
  return path + env::getExeBaseName() + "_" + m_logName;
}

void Logger::initialize() {
  if (!m_wineOutput) {
    if (HMODULE ntdll = GetModuleHandleW(L"ntdll.dll"))
      m_wineOutput = reinterpret_cast<WineDbgOutput>(
          reinterpret_cast<void*>(GetProcAddress(ntdll, "__wine_dbg_output")));
  }
  const std::string path = getFileName();
  if (!path.empty())
    m_file.open(str::tows(path.c_str()).c_str(), std::ios::out | std::ios::trunc);
}

void Logger::writeLine(const std::string& text) {
  if (m_wineOutput)
    writeToWine(m_wineOutput, text);
  if (!m_closed && m_file.good()) {
    m_file << text;
    m_file.flush();
  }
}

}  // namespace vexa
