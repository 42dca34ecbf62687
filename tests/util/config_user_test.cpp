#include "util/config.h"

#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <map>
#include <string>

#include "util/env.h"
#include "support/win32_env.h"
#include "support/log_watch.h"

#include "util/config_options.h"

namespace vexa {
namespace {

using test::LogWatch;
using test::ScopedCurrentDirectory;
using test::ScopedEnv;
using test::TempFolder;
using ::testing::ElementsAre;
// A folder holding vexa.conf, made the current directory, with neither
// variable set.
class UserConfigTest : public ::testing::Test {
protected:
  TempFolder folder;
  ScopedCurrentDirectory cwd{ folder.path() };
  ScopedEnv noFile{ "VEXA_CONFIG_FILE", nullptr };
  ScopedEnv noList{ "VEXA_CONFIG", nullptr };
};

TEST_F(UserConfigTest, SectionOfTheRunningExecutableApplies) {
  const std::string exeName = env::getExeName();
  ASSERT_FALSE(exeName.empty());

  folder.write("vexa.conf", "vexa.hud = fps\n"
                            "glide.card = voodoo2\n"
                            "[" + exeName + "]\n"
                            "vexa.hud = full\n"
                            "[other.exe]\n"
                            "glide.card = voodoo3\n");
  LogWatch log;
  ASSERT_TRUE(log.available()) << "run through tools/wine-test, which sets TESK_LOG_PATH";

  EXPECT_EQ((Options{ { "vexa.hud", "full" }, { "glide.card", "voodoo2" } }), toMap(Config::getUserConfig()));
  EXPECT_THAT(log.lines(), ElementsAre("info:  Found config file: vexa.conf"));
}

TEST_F(UserConfigTest, SectionOfAnotherExecutableDoesNotApply) {
  folder.write("vexa.conf", "vexa.hud = fps\n"
                            "[not_" + env::getExeName() + "]\n"
                            "vexa.hud = full\n");
  EXPECT_EQ((Options{ { "vexa.hud", "fps" } }), toMap(Config::getUserConfig()));
}

TEST_F(UserConfigTest, SingleLineUsesTheRunningExecutablesName) {
  Config config;
  bool active = true;
  Config::parseUserConfigLine(config, active, "[" + env::getExeName() + "]");
  EXPECT_TRUE(active);
  Config::parseUserConfigLine(config, active, "[other.exe]");
  EXPECT_FALSE(active);
}

TEST_F(UserConfigTest, InlineListOverridesTheFile) {
  folder.write("vexa.conf", "vexa.hud = fps\n"
                            "vexa.latencyTolerance = 500\n"
                            "[other.exe]\n");
  ScopedEnv list("VEXA_CONFIG", ";vexa.hud=memory;;vexa.tearFree=True;");
  LogWatch log;
  ASSERT_TRUE(log.available());

  // The file ends inside another program's section; the list starts afresh.
  EXPECT_EQ((Options{ { "vexa.hud", "memory" }, { "vexa.latencyTolerance", "500" }, { "vexa.tearFree", "True" } }),
            toMap(Config::getUserConfig()));
  EXPECT_THAT(log.lines(), ElementsAre("info:  Found config file: vexa.conf",
                                       "info:  Found config env: ;vexa.hud=memory;;vexa.tearFree=True;"));
}

TEST_F(UserConfigTest, MissingFileIsSkippedSilently) {
  ScopedEnv list("VEXA_CONFIG", "vexa.hud=fps");
  LogWatch log;
  ASSERT_TRUE(log.available());

  EXPECT_EQ((Options{ { "vexa.hud", "fps" } }), toMap(Config::getUserConfig()));
  EXPECT_THAT(log.lines(), ElementsAre("info:  Found config env: vexa.hud=fps"));
}

TEST_F(UserConfigTest, ConfigFileVariableNamesTheFile) {
  TempFolder other;
  other.write("custom.conf", "vexa.hud = full\n");
  folder.write("vexa.conf", "vexa.hud = fps\n");
  ScopedEnv file("VEXA_CONFIG_FILE", other.file("custom.conf").c_str());
  LogWatch log;
  ASSERT_TRUE(log.available());

  EXPECT_EQ((Options{ { "vexa.hud", "full" } }), toMap(Config::getUserConfig()));
  EXPECT_THAT(log.lines(), ElementsAre("info:  Found config file: " + other.file("custom.conf")));
}

TEST_F(UserConfigTest, CrLfLinesAndALastLineWithoutLineFeed) {
  folder.write("vexa.conf", "vexa.hud = fps\r\n"
                            "vexa.tearFree = \"True\"\r\n"
                            "\r\n"
                            "vexa.latencyTolerance = 250");
  EXPECT_EQ((Options{ { "vexa.hud", "fps" }, { "vexa.tearFree", "True" }, { "vexa.latencyTolerance", "250" } }),
            toMap(Config::getUserConfig()));
}

TEST_F(UserConfigTest, ByteOrderMarkSpoilsTheFirstLine) {
  folder.write("vexa.conf", "\xEF\xBB\xBFvexa.hud = fps\nvexa.tearFree = True\n");
  EXPECT_EQ((Options{ { "vexa.tearFree", "True" } }), toMap(Config::getUserConfig()));
}

}  // namespace
}  // namespace vexa
