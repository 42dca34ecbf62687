#include "util/log.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "util/env.h"
#include "util/utf.h"
#include "support/win32_env.h"
#include "support/win32_process.h"

namespace vexa {
namespace {

using test::readFile;
using test::ScopedEnv;
using test::TempFolder;

DWORD runProbe(const std::wstring& mode) {
  return test::runHelperProgram(L"log_probe", mode);
}

size_t countLines(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
    count++;
  return count;
}

TEST(LoggerProcess, WritesPrefixedLinesToTheExecutablesLogFile) {
  TempFolder folder;
  ScopedEnv path("TESK_LOG_PATH", folder.path().c_str());
  ScopedEnv level("TESK_LOG_LEVEL", "debug");
  ASSERT_EQ(0u, runProbe(L"messages"));

  // Text mode: each line ends in CR LF on Windows.
  std::string expected =
      "debug: d\r\n"
      "info:  a\r\n"
      "info:  \r\n"
      "info:  b\r\n"
      "warn:  w\r\n"
      "err:   e\r\n"
      "info:  " + std::string(1200, 'x') + "\r\n";
  EXPECT_EQ(expected, readFile(folder.file("log_probe_glide2x.log")).value_or("<missing>"));
}

TEST(LoggerProcess, LevelNoneCreatesNoFile) {
  TempFolder folder;
  ScopedEnv path("TESK_LOG_PATH", folder.path().c_str());
  ScopedEnv level("TESK_LOG_LEVEL", "none");
  ASSERT_EQ(0u, runProbe(L"messages"));
  EXPECT_FALSE(readFile(folder.file("log_probe_glide2x.log")));
}

TEST(LoggerProcess, SurvivesThreadsLoggingWhileTheProcessExits) {
  TempFolder folder;
  ScopedEnv path("TESK_LOG_PATH", folder.path().c_str());
  ScopedEnv level("TESK_LOG_LEVEL", "info");
  EXPECT_EQ(0u, runProbe(L"exit-race"));
  std::string text = readFile(folder.file("log_probe_glide2x.log")).value_or("");
  EXPECT_NE(std::string::npos, text.find("info:  main done\r\n"));
}

// A thread of the library that ends the process names itself and what it
// threw in the log, once, and the process ends as after abort().
TEST(LoggerProcess, TerminateNamesTheThreadAndTheException) {
  const struct {
    const wchar_t* mode;
    const char* line;
  } cases[] = {
      {L"terminate-throwing", "err:   terminate called on \"vexa-probe\" after throwing: probe failure\r\n"},
      {L"terminate-plain", "err:   terminate called on \"vexa-probe\" without an active exception\r\n"},
  };
  for (const auto& c : cases) {
    TempFolder folder;
    ScopedEnv path("TESK_LOG_PATH", folder.path().c_str());
    ScopedEnv level("TESK_LOG_LEVEL", "info");
    EXPECT_EQ(3u, runProbe(c.mode));
    const std::string text = readFile(folder.file("log_probe_glide2x.log")).value_or("");
    EXPECT_EQ(1u, countLines(text, c.line)) << text;
    EXPECT_EQ(1u, countLines(text, "terminate called")) << text;
  }
}

// What Wine's debug channel received, piece by piece.
std::vector<std::string> g_winePieces;
int captureWine(const char* text) {
  g_winePieces.emplace_back(text);
  return 0;
}

struct LevelCase {
  const char* value;
  std::vector<std::string> lines;
};

class LoggerLevel : public testing::TestWithParam<LevelCase> {};

TEST_P(LoggerLevel, FiltersByTheMinimumLevel) {
  ScopedEnv path("TESK_LOG_PATH", "none");
  ScopedEnv level("TESK_LOG_LEVEL", GetParam().value);
  g_winePieces.clear();
  Logger logger("level.log", captureWine);
  for (LogLevel l : {LogLevel::Trace, LogLevel::Debug, LogLevel::Info, LogLevel::Warn, LogLevel::Error})
    logger.emitMsg(l, "m");
  EXPECT_EQ(GetParam().lines, g_winePieces);
}

INSTANTIATE_TEST_SUITE_P(
    Values, LoggerLevel,
    testing::Values(
        LevelCase{"trace", {"trace: m\n", "debug: m\n", "info:  m\n", "warn:  m\n", "err:   m\n"}},
        LevelCase{"debug", {"debug: m\n", "info:  m\n", "warn:  m\n", "err:   m\n"}},
        LevelCase{"info", {"info:  m\n", "warn:  m\n", "err:   m\n"}},
        LevelCase{"warn", {"warn:  m\n", "err:   m\n"}},
        LevelCase{"error", {"err:   m\n"}},
        LevelCase{"none", {}},
        // Exact, case-sensitive names; anything else is the default.
        LevelCase{"Warn", {"info:  m\n", "warn:  m\n", "err:   m\n"}},
        LevelCase{"", {"info:  m\n", "warn:  m\n", "err:   m\n"}}));

TEST(Logger, SplitsLongLinesForWine) {
  ScopedEnv path("TESK_LOG_PATH", "none");
  ScopedEnv level("TESK_LOG_LEVEL", "info");
  Logger logger("pieces.log", captureWine);

  // The prefix and line break make a text of 7 + n + 1 characters.
  g_winePieces.clear();
  logger.emitMsg(LogLevel::Info, std::string(1010, 'a'));
  ASSERT_EQ(1u, g_winePieces.size());
  EXPECT_EQ(1018u, g_winePieces[0].size());

  g_winePieces.clear();
  logger.emitMsg(LogLevel::Info, std::string(1011, 'a'));
  ASSERT_EQ(2u, g_winePieces.size());
  EXPECT_EQ("info:  " + std::string(1011, 'a'), g_winePieces[0].substr(0, 1018));
  EXPECT_EQ(1019u, g_winePieces[0].size());
  EXPECT_EQ("\n", g_winePieces[1]);

  g_winePieces.clear();
  logger.emitMsg(LogLevel::Info, std::string(2100, 'b'));
  ASSERT_EQ(3u, g_winePieces.size());
  for (const std::string& piece : g_winePieces)
    EXPECT_EQ('\n', piece.back());
}

TEST(Logger, WineAloneWhenNoPathIsGiven) {
  TempFolder folder;
  ScopedEnv path("TESK_LOG_PATH", nullptr);
  {
    test::ScopedCurrentDirectory current(folder.path());
    Logger logger("nopath.log", captureWine);
    g_winePieces.clear();
    logger.emitMsg(LogLevel::Error, "x");
  }
  EXPECT_EQ(std::vector<std::string>{"err:   x\n"}, g_winePieces);
  EXPECT_FALSE(readFile(folder.file(env::getExeBaseName() + "_nopath.log")));
}

struct LogPathCase {
  const char* suffix;  // appended to the folder to form TESK_LOG_PATH
};

class LoggerPath : public testing::TestWithParam<LogPathCase> {};

// "dir", "dir/" and "dir\" all reach a file inside dir: only '/' is tested,
// so the last form becomes "dir\/name", which Windows reads the same way.
TEST_P(LoggerPath, OpensTheFileInTheFolderAndTruncatesIt) {
  TempFolder folder;
  std::string value = folder.path() + GetParam().suffix;
  ScopedEnv path("TESK_LOG_PATH", value.c_str());
  ScopedEnv level("TESK_LOG_LEVEL", "info");
  const std::string file = folder.file(env::getExeBaseName() + "_path.log");
  folder.write(env::getExeBaseName() + "_path.log", "old contents\n");

  Logger logger("path.log", captureWine);
  logger.emitMsg(LogLevel::Info, "new");
  // Every line is flushed before the call returns.
  EXPECT_EQ("info:  new\r\n", readFile(file).value_or("<missing>"));
}

INSTANTIATE_TEST_SUITE_P(Forms, LoggerPath,
                         testing::Values(LogPathCase{""}, LogPathCase{"/"}, LogPathCase{"\\"}));

TEST(Logger, CloseKeepsTheWineChannel) {
  TempFolder folder;
  ScopedEnv path("TESK_LOG_PATH", folder.path().c_str());
  ScopedEnv level("TESK_LOG_LEVEL", "info");
  const std::string file = folder.file(env::getExeBaseName() + "_close.log");
  Logger logger("close.log", captureWine);
  logger.emitMsg(LogLevel::Info, "before");
  logger.close();
  g_winePieces.clear();
  logger.emitMsg(LogLevel::Info, "after");
  EXPECT_EQ(std::vector<std::string>{"info:  after\n"}, g_winePieces);
  EXPECT_EQ("info:  before\r\n", readFile(file).value_or("<missing>"));
}

}  // namespace
}  // namespace vexa
