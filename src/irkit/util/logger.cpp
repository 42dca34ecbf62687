#include "irkit/util/logger.h"

#include <iostream>

namespace irkit::util {

namespace {

thread_local Logger* t_current = nullptr;

}

std::ostream& operator<<(std::ostream& os, LogLevel level) {
  switch (level) {
    case LogLevel::Debug: return os << "debug: ";
    case LogLevel::Info: return os << "info: ";
    case LogLevel::Warn: return os << "warn: ";
    case LogLevel::Error: return os << "err: ";
  }
  return os << "LogLevel(" << std::dec << uint32_t(level) << ")";
}

Logger::Logger()
: m_previous(t_current) {
  t_current = this;
}

Logger::~Logger() {
  if (t_current == this) {
    t_current = m_previous;
    return;
  }

  // Destroyed out of order: unlink it so that no newer logger hands the
  // thread back to a dead object later.
  for (Logger* logger = t_current; logger; logger = logger->m_previous) {
    if (logger->m_previous == this) {
      logger->m_previous = m_previous;
      return;
    }
  }
}

void Logger::log(LogLevel level, const char* text) {
  if (t_current) {
    t_current->message(level, text);
    return;
  }

  std::cerr << level << text << std::endl;
}

LogLevel Logger::getThreadMinimumLevel() {
  return t_current ? t_current->getMinimumLevel() : LogLevel::Info;
}

}
