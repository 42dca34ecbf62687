/*
 * Pins the built-in profile tables: their sizes, their patterns, the options they set and which
 * row answers for a path. Rows are named by their position counted from 1, so row n is element n -
 * 1 of mainProfileTable. effectiveRows holds the expected options of selected rows, and pathCases
 * holds paths that must or must not reach those rows. The remaining tests use small tables of
 * their own to check broken patterns and lookup by digest.
 */
#include "util/app_profile.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "util/sha1.h"

#include "util/config_options.h"

namespace vexa {

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the enum's namespace
// and outside the unnamed one.
void PrintTo(AppProfileMatch match, std::ostream* out) {
  // Indexed by the enumerator's value, so the names must keep the order of the enum.
  const char* names[] = { "NoMatch", "Match", "Failed" };
  *out << names[size_t(match)];
}

namespace {

// Row number (from 1) of the first main-table row matching path, 0 for none.
size_t firstMatch(const std::string& path) {
  // A row whose pattern fails is passed over like one that does not match. The result is i + 1,
  // which leaves 0 free for no match: a hit on element 0 returns 1.
  for (size_t i = 0; i < mainProfileTable.size(); i++) {
    if (mainProfileTable[i].match(path) == AppProfileMatch::Match)
      return i + 1;
  }
  return 0;
}

// The rows that set keys the system reads, with their complete options.
const std::map<size_t, Options> effectiveRows = {
  { 1, { { "compatD.hideNvidiaGpu", "False" }, { "vexa.hideIntegratedGraphics", "True" } } },
  { 4, { { "vexa.hideIntegratedGraphics", "True" } } },
  { 5, { { "vexa.hideIntegratedGraphics", "True" } } },
  { 20, { { "vexa.useRawSsbo", "True" } } },
  { 52, { { "compatD.deferSurfaceCreation", "True" }, { "vexa.zeroMappedMemory", "True" } } },
  { 78, { { "compatC.cachedDynamicResources", "cr" }, { "vexa.zeroMappedMemory", "True" } } },
  { 86, { { "vexa.hideIntegratedGraphics", "True" } } },
  { 95,
    { { "compatC.disableDirectImageMapping", "True" },
      { "compatC.forceComputeLdsBarriers", "True" },
      { "vexa.enableImplicitResolves", "False" },
      { "vexa.zeroMappedMemory", "True" } } },
  { 214, { { "vexa.zeroMappedMemory", "True" } } },
  { 217, { { "vexa.zeroMappedMemory", "True" } } },
  { 263, { { "glide.ignoreGammaCorrection", "True" } } },
  { 264, { { "glide.ignoreGammaCorrection", "True" } } },
  { 265, { { "glide.autoGenMipMaps", "True" } } },
};

// A 0 rules out only the rows in effectiveRows, not the whole table: C:\nioh\nioh.exe has 0 here
// and still matches row 18.
struct PathCase {
  const char* path;
  size_t effectiveRow;  // the effective row this path must match, 0 for none of them
};

// The misses probe the edges of the patterns: text after .exe, extra letters in the name, a
// forward slash before it, and the name used as a folder.
const PathCase pathCases[] = {
  { "C:\\Games\\Diablo IV\\Diablo IV.exe", 1 },
  { "C:\\Games\\Diablo IV\\DiabloIV.exe", 0 },
  { "C:\\Games\\WoW\\Wow.exe", 4 },
  { "D:\\WOWCLASSIC.EXE", 4 },
  { "C:\\Games\\WoW\\Wow64.exe", 0 },
  { "C:\\Games\\WoW\\WowClassic.exe.bak", 0 },
  { "C:\\BrightMemory\\BrightMemory_EP1-Win64-Shipping.exe", 5 },
  { "C:\\FIFA 21\\FIFA21.exe", 20 },
  { "C:\\FIFA 19\\FIFA19_DEMO.EXE", 20 },
  { "C:\\FIFA 23\\FIFA23.exe", 0 },
  { "C:\\nioh2\\nioh2.exe", 52 },
  { "C:\\nioh\\nioh.exe", 0 },
  { "C:\\Vindictus\\Vindictus.exe", 78 },
  { "C:\\Vindictus\\Vindictus_x64.exe", 78 },
  { "C:\\Warcraft III\\x86_64\\Warcraft III.exe", 86 },
  { "C:\\Warcraft III\\x86\\Warcraft III.exe", 0 },
  { "C:\\Warcraft III\\Warcraft III.exe", 0 },
  { "C:\\Pharaoh\\Pharaoh.exe", 95 },
  { "C:\\Pharaoh\\PharaohGold.exe", 0 },
  { "C:\\RRU\\RRU.exe", 214 },
  { "C:\\RRU\\rru_DEMO.exe", 214 },
  { "C:\\RRU\\XRRU.exe", 0 },
  { "C:\\W40k\\W40k.exe", 217 },
  { "C:\\W40k\\W40k_gog.exe", 217 },
  { "C:\\W40k\\W40kWA.exe", 0 },
  { "D:\\Old\\DEUSEX.EXE", 263 },
  { "C:\\DeusEx\\System\\DeusEx.exe", 263 },
  { "D:\\Old\\DeusEx.exe.bak", 0 },
  { "D:\\Old\\NotDeusEx.exe", 0 },
  { "D:/Old/DeusEx.exe", 0 },
  { "C:\\UnrealTournament\\System\\UnrealTournament.exe", 264 },
  { "C:\\UT2004\\System\\UnrealTournament2004.exe", 0 },
  { "C:\\Porsche\\Porsche.exe", 265 },
  { "C:\\NFS5\\NFS5.EXE", 265 },
  { "C:\\NFS3\\nfs3.exe", 0 },
  { "C:\\NFS4\\nfs4.exe", 0 },
  { "C:\\Porsche.exe\\game.exe", 0 },
  { "C:\\Games\\Fallout4\\Fallout4.exe", 0 },
  { "C:\\Games\\glide\\game.exe", 0 },
  { "", 0 },
};

TEST(AppProfileTest, TablesHaveTheirRows) {
  // The sizes guard the row numbers used throughout these tests. A row inserted in the middle
  // shifts every later one, and effectiveRows, pathCases and the first-match cases have to be
  // renumbered with it.
  EXPECT_EQ(265u, mainProfileTable.size());
  EXPECT_EQ(1u, deckProfileTable.size());
  EXPECT_EQ(0u, hashedProfileTable.size());
  EXPECT_STREQ(R"(\\Diablo IV\.exe$)", mainProfileTable.front().pattern);
  EXPECT_STREQ(R"(\\(Porsche|nfs5)\.exe$)", mainProfileTable.back().pattern);
  EXPECT_STREQ(R"(\\Fallout4\.exe$)", deckProfileTable[0].pattern);
  EXPECT_EQ((Options{ { "compatD.syncInterval", "1" }, { "compatD.maxFrameRate", "-60" } }),
            toMap(deckProfileTable[0].options));
}

TEST(AppProfileTest, EveryPatternCompiles) {
  std::set<std::string> patterns;
  for (const AppProfileTable* table : { &mainProfileTable, &deckProfileTable }) {
    for (const AppProfile& profile : *table) {
      SCOPED_TRACE(profile.pattern);
      EXPECT_NE(AppProfileMatch::Failed, profile.match("C:\\Games\\game.exe"));
      // The set spans both tables, so a pattern repeated in the other table is caught too.
      EXPECT_TRUE(patterns.insert(profile.pattern).second) << "pattern occurs twice";
    }
  }
  // 265 main rows and 1 deck row.
  EXPECT_EQ(266u, patterns.size());
}

TEST(AppProfileTest, BrokenPatternFailsOnlyItsRow) {
  // The path contains the word in the pattern, yet the answer must be Failed, which keeps a broken
  // row distinct from one that does not match.
  AppProfile broken = { .pattern = R"(\\(unclosed)", .options = Config() };
  EXPECT_EQ(AppProfileMatch::Failed, broken.match("C:\\unclosed.exe"));
}

TEST(AppProfileTest, OnlyTheEffectiveRowsSetKeysTheSystemReads) {
  for (size_t i = 0; i < mainProfileTable.size(); i++) {
    SCOPED_TRACE(mainProfileTable[i].pattern);
    const Options options = toMap(mainProfileTable[i].options);
    auto effective = effectiveRows.find(i + 1);
    if (effective != effectiveRows.end()) {
      // The complete map is compared, so an additional option in one of these rows fails as well.
      EXPECT_EQ(effective->second, options);
      continue;
    }
    // A row outside effectiveRows may set only the four compat families. A new row with a glide or
    // vexa key therefore needs an entry in effectiveRows.
    for (const auto& [name, value] : options) {
      EXPECT_TRUE(name.starts_with("compatA.") || name.starts_with("compatB.") || name.starts_with("compatC.") ||
                  name.starts_with("compatD."))
        << name;
    }
  }
}

TEST(AppProfileTest, OptionCountsAsStated) {
  std::map<size_t, size_t> rowsBySize;
  std::map<std::string, size_t> settingsByFamily;
  std::set<std::string> keys;
  size_t pairs = 0;
  for (const AppProfileTable* table : { &mainProfileTable, &deckProfileTable }) {
    for (const AppProfile& profile : *table) {
      rowsBySize[profile.options.options().size()]++;
      for (const auto& [name, value] : profile.options.options()) {
        // The family is the text before the first dot: compatD.syncInterval counts under compatD.
        settingsByFamily[name.substr(0, name.find('.'))]++;
        keys.insert(name);
        pairs++;
      }
    }
  }
  // The figures check each other: 215 + 34 + 12 + 3 + 1 + 1 gives the 266 rows, and 215*1 + 34*2 +
  // 12*3 + 3*4 + 1*5 + 1*8 gives the 344 pairs, which is also the sum of the families below.
  EXPECT_EQ((std::map<size_t, size_t>{ { 1, 215 }, { 2, 34 }, { 3, 12 }, { 4, 3 }, { 5, 1 }, { 8, 1 } }), rowsBySize);
  EXPECT_EQ((std::map<std::string, size_t>{
              { "compatA", 13 }, { "compatB", 215 }, { "compatC", 41 }, { "compatD", 61 }, { "glide", 3 }, { "vexa", 11 } }),
            settingsByFamily);
  EXPECT_EQ(68u, keys.size());
  EXPECT_EQ(344u, pairs);
}

TEST(AppProfileTest, EffectiveRowsMatchWhereTheyShouldAndNowhereElse) {
  for (const PathCase& c : pathCases) {
    SCOPED_TRACE(c.path);
    // Each path is tried against all the effective rows, not just the expected one, so a pattern
    // that is too wide shows up under the row it belongs to.
    for (const auto& [row, options] : effectiveRows) {
      const AppProfile& profile = mainProfileTable[row - 1];
      EXPECT_EQ(row == c.effectiveRow ? AppProfileMatch::Match : AppProfileMatch::NoMatch, profile.match(c.path))
        << "row " << row;
    }
    // No earlier row hides the effective one.
    if (c.effectiveRow) {
      EXPECT_EQ(c.effectiveRow, firstMatch(c.path));
    }
  }
}

TEST(AppProfileTest, FirstMatchingRowWins) {
  // Neighbouring titles must not take each other's row: nioh2 gives 52 and nioh gives 18. Game.exe
  // matches under Mafia but not under Other, so the folder counts there.
  const std::pair<const char*, size_t> cases[] = {
    { "C:\\nioh2\\nioh2.exe", 52 },
    { "C:\\nioh\\nioh.exe", 18 },
    { "C:\\NFS3\\nfs3.exe", 227 },
    { "C:\\NFS4\\nfs4.exe", 228 },
    { "C:\\Mafia\\Game.exe", 261 },
    { "C:\\Other\\Game.exe", 0 },
    { "C:\\Snowblind\\Snowblind.SP", 163 },
    { "C:\\Snowblind\\Snowblind.MP", 163 },
    { "C:\\EA\\The Battle for Middle-earth (tm) II\\game.dat", 180 },
    { "C:\\EA\\AN2.dat", 206 },
    { "C:\\NieR\\NieR Replicant ver.1.22474487139.exe.bak", 28 },
    { "C:\\Games\\LegoBatman\\Game.exe", 197 },
    { "C:\\Games\\Fallout4\\Fallout4.exe", 0 },
  };
  for (const auto& [path, row] : cases) {
    SCOPED_TRACE(path);
    EXPECT_EQ(row, firstMatch(path));
  }
  // The main table gave 0 for this path above; the deck table is a separate search.
  EXPECT_EQ(AppProfileMatch::Match, deckProfileTable[0].match("C:\\Games\\Fallout4\\Fallout4.exe"));
}

TEST(AppProfileTest, HashedRowsCompareTheLowerCaseDigestOfTheFileName) {
  Config options;
  options.setOption("glide.autoGenMipMaps", "True");
  // The length 10 covers the characters of DeusEx.exe without the terminating null, which would
  // change the digest.
  const std::string digest = Sha1Hash::compute("DeusEx.exe", 10).toString();
  // The literals in the table below rest on this digest, so a mismatch ends the test here.
  ASSERT_EQ("0fe2e44d632bde0555fa262b4ffabbe22a4b1595", digest);

  AppProfileTable table;
  // The upper-case row comes first: a comparison that ignored case would return its options
  // instead of those of the second row.
  table.push_back({ .pattern = "0FE2E44D632BDE0555FA262B4FFABBE22A4B1595", .options = Config() });
  table.push_back({ .pattern = "0fe2e44d632bde0555fa262b4ffabbe22a4b1595", .options = options });

  EXPECT_EQ(&table[1].options, Config::findHashedProfile(table, "C:\\Games\\DeusEx.exe"));
  EXPECT_EQ(&table[1].options, Config::findHashedProfile(table, "DeusEx.exe"));
  // The file name is hashed as spelled, so another case gives another digest.
  EXPECT_EQ(nullptr, Config::findHashedProfile(table, "C:\\Games\\deusex.exe"));
  // Nothing follows the last backslash, so no file name is left to match.
  EXPECT_EQ(nullptr, Config::findHashedProfile(table, "C:\\Games\\DeusEx.exe\\"));
  EXPECT_EQ(nullptr, Config::findHashedProfile(table, ""));
  EXPECT_EQ(nullptr, Config::findHashedProfile(hashedProfileTable, "C:\\Games\\DeusEx.exe"));
}

}  // namespace
}  // namespace vexa
