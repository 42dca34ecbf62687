#pragma once

#include <string>

#include "util/config.h"

namespace vexa {

enum class AppProfileMatch {
  NoMatch,
  Match,
  Failed,  // the pattern could not be compiled or searched
};

// One built-in profile: a pattern over the executable's full path (in the
// hashed table the SHA-1 text of its file name instead) and its options.
struct AppProfile {
  const char* pattern;
  Config options;

  // Searches the whole path for the pattern as a POSIX extended expression
  // that ignores case; compiled anew on each call, as lookups are rare.
  AppProfileMatch match(const std::string& exePath) const;
};

// Built while the library loads and read-only afterwards. The Steam Deck
// table is consulted first, and only when SteamDeck is "1".
extern const AppProfileTable mainProfileTable;
extern const AppProfileTable deckProfileTable;
extern const AppProfileTable hashedProfileTable;

}  // namespace vexa
