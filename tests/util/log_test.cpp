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

namespace vexa {
namespace {

// Sets an environment variable for the life of the object.
class ScopedEnv {
public:
  ScopedEnv(const wchar_t* name, const wchar_t* value) : m_name(name) {
    wchar_t old[4096];
    DWORD n = GetEnvironmentVariableW(name, old, 4096);
    if (n > 0 && n < 4096)
      m_old = std::wstring(old, n);
    SetEnvironmentVariableW(name, value);
  }
  ~ScopedEnv() { SetEnvironmentVariableW(m_name, m_old ? m_old->c_str() : nullptr); }

private:
  const wchar_t* m_name;
  std::optional<std::wstring> m_old;
};

class LogFolder {
public:
  LogFolder() {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    static int counter = 0;
    m_path = std::wstring(temp) + L"tesk-log-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
             std::to_wstring(++counter);
    CreateDirectoryW(m_path.c_str(), nullptr);
  }
  ~LogFolder() {
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((m_path + L"\\*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
      do {
        DeleteFileW((m_path + L"\\" + data.cFileName).c_str());
      } while (FindNextFileW(find, &data));
      FindClose(find);
    }
    RemoveDirectoryW(m_path.c_str());
  }

  const std::wstring& path() const { return m_path; }
  std::wstring file(const std::wstring& name) const { return m_path + L"\\" + name; }

private:
  std::wstring m_path;
};

std::optional<std::string> readFile(const std::wstring& path) {
  std::ifstream in(path.c_str(), std::ios::binary);
  if (!in)
    return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::wstring exeFolder() {
  wchar_t path[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path, n);
  return folder.substr(0, folder.find_last_of(L'\\'));
}

DWORD runProbe(const std::wstring& mode) {
  std::wstring exe = exeFolder() + L"\\log_probe.exe";
  std::wstring commandLine = L"log_probe.exe " + mode;
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process))
    return ~0u;
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = ~0u;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return code;
}

TEST(LoggerProcess, WritesPrefixedLinesToTheExecutablesLogFile) {
  LogFolder folder;
  ScopedEnv path(L"TESK_LOG_PATH", folder.path().c_str());
  ScopedEnv level(L"TESK_LOG_LEVEL", L"debug");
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
  EXPECT_EQ(expected, readFile(folder.file(L"log_probe_glide2x.log")).value_or("<missing>"));
}

TEST(LoggerProcess, LevelNoneCreatesNoFile) {
  LogFolder folder;
  ScopedEnv path(L"TESK_LOG_PATH", folder.path().c_str());
  ScopedEnv level(L"TESK_LOG_LEVEL", L"none");
  ASSERT_EQ(0u, runProbe(L"messages"));
  EXPECT_FALSE(readFile(folder.file(L"log_probe_glide2x.log")));
}

TEST(LoggerProcess, SurvivesThreadsLoggingWhileTheProcessExits) {
  LogFolder folder;
  ScopedEnv path(L"TESK_LOG_PATH", folder.path().c_str());
  ScopedEnv level(L"TESK_LOG_LEVEL", L"info");
  EXPECT_EQ(0u, runProbe(L"exit-race"));
  std::string text = readFile(folder.file(L"log_probe_glide2x.log")).value_or("");
  EXPECT_NE(std::string::npos, text.find("info:  main done\r\n"));
}

// What Wine's debug channel received, piece by piece.
std::vector<std::string> g_winePieces;
int captureWine(const char* text) {
  g_winePieces.emplace_back(text);
  return 0;
}

struct LevelCase {
  const wchar_t* value;
  std::vector<std::string> lines;
};

class LoggerLevel : public testing::TestWithParam<LevelCase> {};

TEST_P(LoggerLevel, FiltersByTheMinimumLevel) {
  ScopedEnv path(L"TESK_LOG_PATH", L"none");
  ScopedEnv level(L"TESK_LOG_LEVEL", GetParam().value);
  g_winePieces.clear();
  Logger logger("level.log", captureWine);
  for (LogLevel l : {LogLevel::Trace, LogLevel::Debug, LogLevel::Info, LogLevel::Warn, LogLevel::Error})
    logger.emitMsg(l, "m");
  EXPECT_EQ(GetParam().lines, g_winePieces);
}

INSTANTIATE_TEST_SUITE_P(
    Values, LoggerLevel,
    testing::Values(
        LevelCase{L"trace", {"trace: m\n", "debug: m\n", "info:  m\n", "warn:  m\n", "err:   m\n"}},
        LevelCase{L"debug", {"debug: m\n", "info:  m\n", "warn:  m\n", "err:   m\n"}},
        LevelCase{L"info", {"info:  m\n", "warn:  m\n", "err:   m\n"}},
        LevelCase{L"warn", {"warn:  m\n", "err:   m\n"}},
        LevelCase{L"error", {"err:   m\n"}},
        LevelCase{L"none", {}},
        // Exact, case-sensitive names; anything else is the default.
        LevelCase{L"Warn", {"info:  m\n", "warn:  m\n", "err:   m\n"}},
        LevelCase{L"", {"info:  m\n", "warn:  m\n", "err:   m\n"}}));

TEST(Logger, SplitsLongLinesForWine) {
  ScopedEnv path(L"TESK_LOG_PATH", L"none");
  ScopedEnv level(L"TESK_LOG_LEVEL", L"info");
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
  LogFolder folder;
  wchar_t previous[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, previous);
  SetCurrentDirectoryW(folder.path().c_str());
  ScopedEnv path(L"TESK_LOG_PATH", nullptr);
  {
    Logger logger("nopath.log", captureWine);
    g_winePieces.clear();
    logger.emitMsg(LogLevel::Error, "x");
  }
  SetCurrentDirectoryW(previous);
  EXPECT_EQ(std::vector<std::string>{"err:   x\n"}, g_winePieces);
  EXPECT_FALSE(readFile(folder.file(str::tows((env::getExeBaseName() + "_nopath.log").c_str()))));
}

struct PathCase {
  const wchar_t* suffix;  // appended to the folder to form TESK_LOG_PATH
};

class LoggerPath : public testing::TestWithParam<PathCase> {};

// "dir", "dir/" and "dir\" all reach a file inside dir: only '/' is tested,
// so the last form becomes "dir\/name", which Windows reads the same way.
TEST_P(LoggerPath, OpensTheFileInTheFolderAndTruncatesIt) {
  LogFolder folder;
  std::wstring value = folder.path() + GetParam().suffix;
  ScopedEnv path(L"TESK_LOG_PATH", value.c_str());
  ScopedEnv level(L"TESK_LOG_LEVEL", L"info");
  const std::wstring file = folder.file(str::tows((env::getExeBaseName() + "_path.log").c_str()));
  std::ofstream(file.c_str()) << "old contents\n";

  Logger logger("path.log", captureWine);
  logger.emitMsg(LogLevel::Info, "new");
  // Every line is flushed before the call returns.
  EXPECT_EQ("info:  new\r\n", readFile(file).value_or("<missing>"));
}

INSTANTIATE_TEST_SUITE_P(Forms, LoggerPath,
                         testing::Values(PathCase{L""}, PathCase{L"/"}, PathCase{L"\\"}));

TEST(Logger, CloseKeepsTheWineChannel) {
  LogFolder folder;
  ScopedEnv path(L"TESK_LOG_PATH", folder.path().c_str());
  ScopedEnv level(L"TESK_LOG_LEVEL", L"info");
  const std::wstring file = folder.file(str::tows((env::getExeBaseName() + "_close.log").c_str()));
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
