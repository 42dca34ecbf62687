/*
 * Feeds configuration text to the parser and compares the resulting stores. Single lines go
 * through parseLines, which plays the part of a file, while semicolon-separated lists go through
 * parseUserConfigList. In both, a section header decides whether the lines after it count for the
 * given executable name.
 */
#include "util/config.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "util/config_options.h"

namespace vexa {
namespace {

// The active flag is shared by all the calls, so what a header decides holds until the next
// header. It starts true, so lines ahead of any header apply to every executable.
Config parseLines(const std::vector<std::string>& lines, const std::string& exeName) {
  Config config;
  bool active = true;
  for (const std::string& line : lines)
    Config::parseUserConfigLine(config, active, line, exeName);
  return config;
}

struct LineCase {
  const char* line;
  Options expected;
};

TEST(ConfigParseTest, OneLine) {
  // Outside quotes a blank ends the value, so fps memory gives fps; quote marks are dropped, so
  // a"b c"d e gives ab cd. A # starts a comment at the head of a line but is plain text inside a
  // value.
  const LineCase cases[] = {
    { "vexa.hud = fps", { { "vexa.hud", "fps" } } },
    { "  \tvexa.tearFree\t=\tTrue  ", { { "vexa.tearFree", "True" } } },
    { "vexa.tearFree True", { } },
    { "vexa-x = 1", { } },
    { "vexa.hud", { } },
    { "vexa.hud   ", { } },
    { "vexa.hud =", { { "vexa.hud", "" } } },
    { "vexa.hud =   ", { { "vexa.hud", "" } } },
    { "vexa.hud = \"fps, memory\"", { { "vexa.hud", "fps, memory" } } },
    { "vexa.hud = fps memory", { { "vexa.hud", "fps" } } },
    { "vexa.hud = fps#memory", { { "vexa.hud", "fps#memory" } } },
    { "vexa.hud = a\"b c\"d e", { { "vexa.hud", "ab cd" } } },
    { "vexa.hud = \"unclosed quote ", { { "vexa.hud", "unclosed quote " } } },
    { "vexa.path = C:\\games\\\"", { { "vexa.path", "C:\\games\\" } } },
    { "= value", { { "", "value" } } },
    { "# vexa.hud = fps", { } },
    { "; vexa.hud = fps", { } },
    { "vexa.hud = fps\r", { { "vexa.hud", "fps" } } },
    { "\xEF\xBB\xBFvexa.hud = fps", { } },
    { "vexa.hud\v= fps", { } },
    { "", { } },
    { " \t\r ", { } },
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(c.expected, toMap(parseLines({ c.line }, "game.exe")));
  }
}

struct SectionCase {
  const char* header;
  bool selects;
};

TEST(ConfigParseTest, SectionHeadersCompareTheWholeNameWithCase) {
  const SectionCase cases[] = {
    { "[game.exe]", true },
    { "  [game.exe]", true },
    { "[game.exe] and other words", true },
    { "[game.exe] trailing ] bracket", false },
    { "[GAME.EXE]", false },
    { "[ game.exe ]", false },
    { "[other.exe]", false },
    { "[game.exe", false },
    { "[]", false },
  };
  for (const SectionCase& c : cases) {
    SCOPED_TRACE(c.header);
    Config config = parseLines({ c.header, "vexa.hud = full" }, "game.exe");
    // An absent option reads as empty, which here means the section was not selected.
    EXPECT_EQ(c.selects ? "full" : "", config.getOptionValue("vexa.hud"));
  }
}

TEST(ConfigParseTest, UnnamedSectionNeverSelectsAnUnnamedExecutable) {
  // The executable name is empty too, yet neither the empty header nor the unclosed one may match
  // it.
  Config config = parseLines({ "[]", "vexa.hud = full", "[x", "vexa.tearFree = True" }, "");
  EXPECT_TRUE(config.options().empty());
}

TEST(ConfigParseTest, LaterLinesReplaceEarlierOnesOnlyInTheirSection) {
  const std::vector<std::string> file = { "vexa.hud = fps", "[other.exe]", "vexa.hud = full" };
  EXPECT_EQ("fps", parseLines(file, "game.exe").getOptionValue("vexa.hud"));
  EXPECT_EQ("full", parseLines(file, "other.exe").getOptionValue("vexa.hud"));
}

TEST(ConfigParseTest, ListSkipsEmptyEntries) {
  Config config;
  Config::parseUserConfigList(config, ";vexa.hud=fps;;vexa.tearFree=True;", "game.exe");
  EXPECT_EQ((Options{ { "vexa.hud", "fps" }, { "vexa.tearFree", "True" } }), toMap(config));
}

TEST(ConfigParseTest, ListSplitsInsideQuotesAndDoesNotTrim) {
  Config config;
  // The split comes before quotes are read: the pieces are vexa.hud="a, then b", then the last
  // setting with its leading blanks. The first reads as an unclosed quote, the second has no
  // equals sign and is dropped.
  Config::parseUserConfigList(config, "vexa.hud=\"a;b\";  vexa.tearFree = False", "game.exe");
  EXPECT_EQ((Options{ { "vexa.hud", "a" }, { "vexa.tearFree", "False" } }), toMap(config));
}

TEST(ConfigParseTest, ListStartsActiveAndSectionsApplyWithinIt) {
  Config config;
  Config::parseUserConfigList(config, "[other.exe];vexa.hud=full;[game.exe];vexa.tearFree=True", "game.exe");
  EXPECT_EQ((Options{ { "vexa.tearFree", "True" } }), toMap(config));

  Config later;
  Config::parseUserConfigList(later, "vexa.hud=a;vexa.hud=b", "game.exe");
  EXPECT_EQ("b", later.getOptionValue("vexa.hud"));
}

}  // namespace
}  // namespace vexa
