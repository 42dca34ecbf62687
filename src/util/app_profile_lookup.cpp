// Finds the built-in profile of the running executable. Only one profile
// ever applies; the user's own options rank above it.
#include "util/app_profile.h"
#include "util/env.h"
#include "util/format.h"
#include "util/log.h"

namespace vexa {

Config Config::getAppConfig(const std::string& exePath) {
  const Config* options = nullptr;

  if (env::getEnvVar("SteamDeck") == "1")
    options = matchAppProfile(deckProfileTable, exePath);
  if (!options)
    options = matchAppProfile(mainProfileTable, exePath);
  if (!options)
    options = findHashedProfile(hashedProfileTable, exePath);
  if (!options)
    return Config();

  Logger::info("Found built-in config:");
  options->logOptionLines();
  return *options;
}

const Config* Config::matchAppProfile(const AppProfileTable& table, const std::string& exePath) {
  for (const AppProfile& profile : table) {
    switch (profile.match(exePath)) {
      case AppProfileMatch::Match:
        return &profile.options;
      case AppProfileMatch::Failed:
        Logger::err(str::format("Failed to parse regular expression: ", profile.pattern));
        break;
      case AppProfileMatch::NoMatch:
        break;
    }
  }
  return nullptr;
}

}  // namespace vexa
