#pragma once

#include <map>
#include <string>

#include "util/config.h"

namespace vexa {

using Options = std::map<std::string, std::string>;

// A store's options in key order, so a whole store compares in one line.
inline Options toMap(const Config& config) {
  return Options(config.options().begin(), config.options().end());
}

}  // namespace vexa
