#include "util/config.h"

#include "util/format.h"
#include "util/log.h"

namespace vexa {

void Config::logOptions() const {
  if (m_options.empty())
    return;

  Logger::info("Effective configuration:");
  logOptionLines();
}

void Config::logOptionLines() const {
  for (const auto& [name, value] : m_options)
    Logger::info(str::format("  ", name, " = ", value));
}

}  // namespace vexa
