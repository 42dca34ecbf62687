#pragma once

#include <cstdint>
#include <string>

namespace vexa {

enum class GlideLogLevel : uint32_t {
  Debug,
  Info,
  Warn,
  Error,
};

// Where the front end's messages go. In the libraries that is the Logger;
// the platform-neutral build has no Logger and drops them unless a program
// (the host tests) installs a sink of its own.
using GlideLogSink = void (*)(GlideLogLevel level, const std::string& message);

// Installs a sink (null restores the default) and returns the one before.
GlideLogSink GlideSetLogSink(GlideLogSink sink);

void GlideLog(GlideLogLevel level, const std::string& message);
inline void GlideLogDebug(const std::string& message) { GlideLog(GlideLogLevel::Debug, message); }
inline void GlideLogInfo(const std::string& message) { GlideLog(GlideLogLevel::Info, message); }
inline void GlideLogWarn(const std::string& message) { GlideLog(GlideLogLevel::Warn, message); }
inline void GlideLogErr(const std::string& message) { GlideLog(GlideLogLevel::Error, message); }

// Messages that games trigger on every frame are logged once per process.
enum class GlideOnce : uint32_t {
  PrefogColor,
  StripContinuation,
  FanContinuation,
  UnhandledHint,
  UnexpectedRenderBuffer,
  UnknownVertexLayout,
  UnknownVertexParam,
  IgnoredVertexOffset,
  Count,
};

// True for the first caller of each kind in the process.
bool GlideFirstTime(GlideOnce which);

// Lets tests see the first occurrence again in the same process.
void GlideResetOnceFlags();

}  // namespace vexa
