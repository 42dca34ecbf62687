/*
 * Looks up built-in option profiles by executable path and checks both the options found and the
 * log lines written. The tests that call getAppConfig first fix the SteamDeck variable through
 * ScopedEnv, because its value decides whether the deck table is searched ahead of the main one. A
 * LogWatch is created before the call whose output it compares. Whole stores are compared as
 * sorted maps through toMap.
 */
#include "util/app_profile.h"

#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <map>
#include <string>

#include "support/win32_env.h"
#include "support/log_watch.h"

#include "util/config_options.h"

namespace vexa {
namespace {

using test::LogWatch;
using test::ScopedEnv;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;
// Only the deck table has a row for this path, so a result from it shows which table was searched.
const char* const fallout4 = "C:\\Games\\Fallout4\\Fallout4.exe";

TEST(AppProfileLookupTest, NoMatchGivesAnEmptyStoreAndNoMessage) {
  ScopedEnv deck("SteamDeck", nullptr);
  LogWatch log;
  ASSERT_TRUE(log.available()) << "run through tools/wine-test, which sets TESK_LOG_PATH";

  EXPECT_TRUE(Config::getAppConfig(fallout4).options().empty());
  EXPECT_TRUE(Config::getAppConfig("").options().empty());
  EXPECT_THAT(log.lines(), ElementsAre());
}

TEST(AppProfileLookupTest, SteamDeckOneSearchesTheDeckTableFirst) {
  struct Case {
    const char* value;
    bool deck;
  };
  // Only the exact text 1 turns the deck table on; a leading zero or a trailing space already
  // turns it off.
  const Case cases[] = { { "1", true }, { "true", false }, { "01", false }, { "1 ", false }, { nullptr, false } };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    ScopedEnv deck("SteamDeck", c.value);
    const Options deckRow = { { "compatD.syncInterval", "1" }, { "compatD.maxFrameRate", "-60" } };
    EXPECT_EQ(c.deck ? deckRow : Options(), toMap(Config::getAppConfig(fallout4)));
    // Without a deck row for it, the main table still answers.
    EXPECT_EQ((Options{ { "glide.ignoreGammaCorrection", "True" } }),
              toMap(Config::getAppConfig("C:\\DeusEx\\System\\DEUSEX.EXE")));
  }
}

TEST(AppProfileLookupTest, FoundProfileIsLogged) {
  ScopedEnv deck("SteamDeck", "1");
  LogWatch log;
  ASSERT_TRUE(log.available());

  Config::getAppConfig(fallout4);
  auto lines = log.lines();
  // One heading and two options make three lines; the heading has a fixed place, the options may
  // come in any order.
  ASSERT_EQ(3u, lines.size());
  EXPECT_EQ("info:  Found built-in config:", lines[0]);
  EXPECT_THAT(std::vector<std::string>(lines.begin() + 1, lines.end()),
              UnorderedElementsAre("info:    compatD.syncInterval = 1", "info:    compatD.maxFrameRate = -60"));
}

TEST(AppProfileLookupTest, BrokenPatternIsLoggedAndSkipped) {
  Config options;
  options.setOption("vexa.hud", "fps");
  AppProfileTable table;
  table.push_back({ .pattern = "(game", .options = Config() });
  table.push_back({ .pattern = "\\\\game\\.exe$", .options = options });

  LogWatch log;
  ASSERT_TRUE(log.available());
  // Compared by address: the result points into the table's row, so the table must outlive it and
  // must not grow in between.
  EXPECT_EQ(&table[1].options, Config::matchAppProfile(table, "C:\\game.exe"));
  EXPECT_THAT(log.lines(), ElementsAre("err:   Failed to parse regular expression: (game"));
}

TEST(AppProfileLookupTest, UserOptionsRankAboveTheProfile) {
  // The instance's order: the user's store, merged with the profile, listed.
  ScopedEnv deck("SteamDeck", nullptr);
  Config config;
  Config::parseUserConfigList(config, "vexa.zeroMappedMemory=False", "Pharaoh.exe");
  config.merge(Config::getAppConfig("C:\\Games\\Pharaoh\\Pharaoh.exe"));

  EXPECT_EQ((Options{ { "compatC.disableDirectImageMapping", "True" },
                      { "compatC.forceComputeLdsBarriers", "True" },
                      { "vexa.enableImplicitResolves", "False" },
                      { "vexa.zeroMappedMemory", "False" } }),
            toMap(config));
  // The fallback is true, so false can only come from the merged profile.
  EXPECT_FALSE(config.getOption<bool>("vexa.enableImplicitResolves", true));
}

}  // namespace
}  // namespace vexa
