// The process's sink in a fresh process each: VEXA_SHADER_DUMP_PATH read at
// start, dump files written whole, and the IR in the library's log file at
// the level TESK_LOG_LEVEL asks for.

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "backend/builtin/builtin_shader_table.h"
#include "backend/builtin/builtin_test_support.h"
#include "support/win32_env.h"
#include "support/win32_process.h"

namespace vexa {
namespace {

using test::readFile;
using test::ScopedEnv;
using test::TempFolder;

constexpr const char* Clear = "meta_cs_clear_image_2d_r8g8b8a8_unorm";
constexpr const char* Copy = "meta_cs_copy_image_to_buffer_3d_r8_unorm";
constexpr const char* LogFile = "builtin_shader_probe_glide2x.log";

// Shader, name and repetitions are joined by spaces into one argument string, so neither of the
// first two may contain a space. The variables have to be set before the call, since the probe
// reads them at its start. The tests take a result of 0 as success.
DWORD runProbe(const std::string& shader, const std::string& name, uint32_t repetitions = 1) {
  return test::runHelperProgram(L"builtin_shader_probe",
    str::tows((shader + " " + name + " " + std::to_string(repetitions)).c_str()));
}

// The module this process makes of the case under the name.
std::string expectedBytes(const char* shader, const std::string& name) {
  // Generated in this process with the same case and name as the probe was given, so the dump can
  // be compared byte for byte, not just by its header.
  test::RecordingShaderSink sink;
  const std::vector<uint32_t> words = test::generateBuiltInShader(*test::findBuiltInShaderCase(shader), name, sink);
  std::string bytes(words.size() * sizeof(uint32_t), '\0');
  std::memcpy(bytes.data(), words.data(), bytes.size());
  return bytes;
}

// The names come in the order the file system reports them, unsorted. A folder that can't be
// searched gives the same empty list as an empty one.
std::vector<std::string> listFolder(const TempFolder& folder) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW entry;
  const HANDLE find = FindFirstFileW((folder.widePath() + L"\\*").c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE)
    return names;
  // FindFirstFileW has already filled entry with the first match, so the body has to run before
  // FindNextFileW overwrites it.
  do {
    const std::string name = str::fromws(entry.cFileName);
    if (name != "." && name != "..")
      names.push_back(name);
  } while (FindNextFileW(find, &entry));
  FindClose(find);
  return names;
}

// Only the start of a line counts: with the prefix "debug: ", the text "debug: a\n  debug: b"
// gives 1.
size_t countLines(const std::string& text, const std::string& prefix) {
  std::istringstream lines(text);
  size_t count = 0;
  for (std::string line; std::getline(lines, line);)
    count += line.starts_with(prefix) ? 1u : 0u;
  return count;
}

TEST(BuiltInShaderSystemSink, DumpsEveryGenerationWhole) {
  TempFolder logs;
  TempFolder dumps;
  ScopedEnv logPath("TESK_LOG_PATH", logs.path());
  ScopedEnv dumpPath("VEXA_SHADER_DUMP_PATH", dumps.path());

  ASSERT_EQ(0u, runProbe(Clear, "meta_dumped"));
  const std::string first = readFile(dumps.file("meta_dumped.spv")).value_or("");
  // A SPIR-V header is five words, 20 bytes. The assertion also turns a missing file, read as an
  // empty string, into a failure before four bytes are copied out of it.
  ASSERT_GE(first.size(), 20u);
  uint32_t magic = 0;
  std::memcpy(&magic, first.data(), sizeof(magic));
  EXPECT_EQ(0x07230203u, magic);
  EXPECT_EQ(expectedBytes(Clear, "meta_dumped"), first);

  // A later generation of the name replaces the file, leaving nothing else.
  ASSERT_EQ(0u, runProbe(Copy, "meta_dumped"));
  EXPECT_EQ(expectedBytes(Copy, "meta_dumped"), readFile(dumps.file("meta_dumped.spv")).value_or(""));
  EXPECT_EQ(std::vector<std::string> { "meta_dumped.spv" }, listFolder(dumps));
}

TEST(BuiltInShaderSystemSink, AnEmptyNameIsNeverDumped) {
  TempFolder logs;
  TempFolder dumps;
  ScopedEnv logPath("TESK_LOG_PATH", logs.path());
  ScopedEnv dumpPath("VEXA_SHADER_DUMP_PATH", dumps.path());
  // An empty name would vanish between the spaces of the argument string, so "-" is passed in its
  // place. The exit code is asserted first because a probe that failed to run would leave the
  // folder empty too.
  ASSERT_EQ(0u, runProbe(Clear, "-"));
  EXPECT_EQ(std::vector<std::string> { }, listFolder(dumps));
}

// The shaders are still made; the folder is not created, and the failure
// warns once however many shaders the process makes.
TEST(BuiltInShaderSystemSink, AMissingFolderIsLeftAlone) {
  TempFolder logs;
  TempFolder dumps;
  ScopedEnv logPath("TESK_LOG_PATH", logs.path());
  // The parent folder exists and only its child "missing" does not, so the write fails for that
  // reason alone.
  ScopedEnv dumpPath("VEXA_SHADER_DUMP_PATH", dumps.file("missing"));
  ScopedEnv level("TESK_LOG_LEVEL", "info");
  ASSERT_EQ(0u, runProbe(Clear, "meta_lost", 3));
  EXPECT_FALSE(test::fileExists(dumps.file("missing")));
  const std::string log = readFile(logs.file(LogFile)).value_or("");
  // Three repetitions would give three lines if the warning came once per shader. The prefix stops
  // before the path, which differs from run to run. An unreadable log counts 0 and fails.
  EXPECT_EQ(1u, countLines(log, "warn:  VexaBuiltInShaderBuilder: Failed to write ")) << log;
}

TEST(BuiltInShaderSystemSink, LogsTheIrAtDebugOnly) {
  test::RecordingShaderSink recorded(LogLevel::Debug);
  test::generateBuiltInShader(*test::findBuiltInShaderCase(Clear), "meta_logged", recorded);
  // The number of debug lines recorded in this process is the yardstick for the probe's log file.
  // Requiring more than ten keeps the later comparison from succeeding as 0 == 0.
  const size_t opLines = recorded.texts(LogLevel::Debug).size();
  ASSERT_GT(opLines, 10u);

  TempFolder debugLogs;
  {
    // The inner scope ends these settings before the info run makes its own; the folder is
    // declared outside it so that its log can still be read afterwards.
    ScopedEnv logPath("TESK_LOG_PATH", debugLogs.path());
    ScopedEnv level("TESK_LOG_LEVEL", "debug");
    ASSERT_EQ(0u, runProbe(Clear, "meta_logged"));
  }
  const std::string debug = readFile(debugLogs.file(LogFile)).value_or("");
  EXPECT_EQ(opLines, countLines(debug, "debug: ")) << debug;
  EXPECT_NE(std::string::npos, debug.find("%GlobalThreadId")) << debug;
  EXPECT_NE(std::string::npos, debug.find("%meta_logged = EntryPoint")) << debug;

  TempFolder infoLogs;
  {
    ScopedEnv logPath("TESK_LOG_PATH", infoLogs.path());
    ScopedEnv level("TESK_LOG_LEVEL", "info");
    ASSERT_EQ(0u, runProbe(Clear, "meta_logged"));
  }
  const std::string info = readFile(infoLogs.file(LogFile)).value_or("");
  EXPECT_EQ(0u, countLines(info, "debug: ")) << info;
  EXPECT_EQ(std::string::npos, info.find("EntryPoint")) << info;
}

}  // namespace
}  // namespace vexa
