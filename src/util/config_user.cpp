// The user's own option sources: the configuration file, found relative to
// the current directory like the game's own files, and the VEXA_CONFIG list.
#include <fstream>

#include "util/config.h"
#include "util/env.h"
#include "util/format.h"
#include "util/log.h"
#include "util/utf.h"

namespace vexa {

Config Config::getUserConfig() {
  Config config;

  std::string path = env::getEnvVar("VEXA_CONFIG_FILE");
  std::string list = env::getEnvVar("VEXA_CONFIG");
  if (path.empty())
    path = "vexa.conf";

  const std::string exeName = env::getExeName();

  // Binary mode: a carriage return before the line feed is whitespace to the
  // grammar anyway, and nothing else is translated behind our back.
  std::ifstream file(str::tows(path.c_str()).c_str(), std::ios::binary);
  if (file) {
    Logger::info(str::format("Found config file: ", path));

    bool active = true;
    std::string line;
    while (std::getline(file, line))
      parseUserConfigLine(config, active, line, exeName);
  }

  if (!list.empty()) {
    Logger::info(str::format("Found config env: ", list));
    parseUserConfigList(config, list, exeName);
  }

  return config;
}

void Config::parseUserConfigLine(Config& config, bool& active, const std::string& line) {
  parseUserConfigLine(config, active, line, env::getExeName());
}

}  // namespace vexa
