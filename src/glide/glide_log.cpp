#include "glide/glide_log.h"

#include <array>
#include <atomic>

#ifdef _WIN32
#include "util/log.h"
#endif

namespace vexa {

namespace {

void DefaultSink(GlideLogLevel level, const std::string& message) {
#ifdef _WIN32
  switch (level) {
    case GlideLogLevel::Debug: Logger::debug(message); break;
    case GlideLogLevel::Info: Logger::info(message); break;
    case GlideLogLevel::Warn: Logger::warn(message); break;
    case GlideLogLevel::Error: Logger::err(message); break;
  }
#else
  (void)level;
  (void)message;
#endif
}

std::atomic<GlideLogSink> g_sink{DefaultSink};

// Atomic only so that two game threads may race on them without undefined
// behaviour; both may then log, which is harmless.
std::array<std::atomic<bool>, size_t(GlideOnce::Count)> g_once{};

}  // namespace

GlideLogSink GlideSetLogSink(GlideLogSink sink) {
  GlideLogSink previous = g_sink.exchange(sink ? sink : DefaultSink);
  return previous == DefaultSink ? nullptr : previous;
}

void GlideLog(GlideLogLevel level, const std::string& message) {
  g_sink.load(std::memory_order_relaxed)(level, message);
}

bool GlideFirstTime(GlideOnce which) {
  return !g_once[size_t(which)].exchange(true, std::memory_order_relaxed);
}

void GlideResetOnceFlags() {
  for (auto& flag : g_once)
    flag.store(false, std::memory_order_relaxed);
}

}  // namespace vexa
