#pragma once

#include <string>

#include "util/log_level.h"

namespace vexa {

// The host build has no log file: its lines go to standard error at Info
// and above unless a sink is installed, through which tests read them and
// set the level.
class VexaHostShaderLog {
public:
  virtual void write(LogLevel level, const std::string& message) = 0;
  virtual LogLevel minimumLevel() const = 0;

protected:
  ~VexaHostShaderLog() = default;
};

// Null restores standard error. Not for use while shaders log on other
// threads.
void setHostShaderLog(VexaHostShaderLog* log);

}  // namespace vexa
