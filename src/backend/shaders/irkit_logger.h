#pragma once

#include <string>

#include "irkit/util/logger.h"
#include "util/log_level.h"

namespace vexa {

// The one mapping between irkit's levels and the backend's: irkit Debug,
// Info, Warn and Error keep their meaning; unknown irkit levels log at Info.
LogLevel vexaLevelOfIrkit(irkit::util::LogLevel level);
irkit::util::LogLevel irkitLevelOfVexa(LogLevel minimum);

// While it lives, the calling thread's irkit messages reach the backend log
// as "<prefix>: <text>". A stack object only: it must never outlive the
// call that installed it, or the thread would point at a destroyed sink.
class VexaIrkitLogger final : public irkit::util::Logger {
public:
  explicit VexaIrkitLogger(std::string prefix) : m_prefix(std::move(prefix)) {}

  void message(irkit::util::LogLevel level, const char* text) override;
  irkit::util::LogLevel getMinimumLevel() override;

private:
  std::string m_prefix;
};

}  // namespace vexa
