#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace str {

// Lowers 'A'..'Z' only; UTF-8 sequences and every other byte pass unchanged,
// whatever locale the game may have set.
std::string tolower(std::string text);

}  // namespace str

namespace vexa {

struct AppProfile;

// Rows in match order: the first row that matches wins.
using AppProfileTable = std::vector<AppProfile>;

// For options the system may decide by itself; readers compare with Auto
// first and apply their own rule.
enum class Tristate : int32_t {
  Auto = -1,
  False = 0,
  True = 1,
};

// The library's options: names map to texts, converted only when a reader
// asks for a typed value. Absent and empty options read the same.
//
// What reads the environment or writes the log (logOptions, getUserConfig,
// the three-argument parseUserConfigLine, getAppConfig, matchAppProfile) is
// built for Windows only; the rest is platform-neutral.
class Config {
public:
  Config() = default;
  Config(const Config& other) = default;
  Config(Config&& other) noexcept;
  Config& operator=(const Config& other) = default;
  Config& operator=(Config&& other) noexcept;
  ~Config() = default;

  void setOption(const std::string& name, const std::string& value);

  // Adds the options of other that this store lacks; on a clash this store wins.
  void merge(const Config& other);

  std::string getOptionValue(const char* name) const;

  // A typed read that never fails: an absent option or a text that does not
  // convert gives the fallback (strings read absent options as "").
  template <typename T>
  T getOption(const char* name, T fallback) const {
    T result = std::move(fallback);
    parseOptionValue(getOptionValue(name), result);
    return result;
  }

  static bool parseOptionValue(const std::string& value, std::string& result);
  static bool parseOptionValue(const std::string& value, bool& result);
  static bool parseOptionValue(const std::string& value, int32_t& result);
  static bool parseOptionValue(const std::string& value, float& result);
  static bool parseOptionValue(const std::string& value, Tristate& result);

  // "Effective configuration:" and one "  name = value" line per option;
  // nothing at all for an empty store.
  void logOptions() const;

  // The file named by VEXA_CONFIG_FILE (else "vexa.conf"), then VEXA_CONFIG.
  static Config getUserConfig();

  // One line of the user configuration grammar, with sections selected by the
  // running executable's file name.
  static void parseUserConfigLine(Config& config, bool& active, const std::string& line);

  // The same grammar with the executable name given, so it can be checked
  // anywhere; an unnamed section never selects anything.
  static void parseUserConfigLine(Config& config, bool& active, const std::string& line,
                                  const std::string& exeName);

  // The ';'-separated inline list of VEXA_CONFIG; it starts unsectioned.
  static void parseUserConfigList(Config& config, const std::string& list, const std::string& exeName);

  // The built-in options for the executable at exePath: the first matching
  // profile row (Steam Deck table first when SteamDeck is "1"), or nothing.
  static Config getAppConfig(const std::string& exePath);
  static const Config* matchAppProfile(const AppProfileTable& table, const std::string& exePath);
  static const Config* findHashedProfile(const AppProfileTable& table, const std::string& exePath);

  using OptionMap = std::unordered_map<std::string, std::string>;

  const OptionMap& options() const { return m_options; }

private:
  // "  name = value" for each option, the form both listings share.
  void logOptionLines() const;

  OptionMap m_options;
};

}  // namespace vexa
