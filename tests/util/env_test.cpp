#include "util/env.h"

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include <windows.h>

#include <gtest/gtest.h>

#include "util/utf.h"
#include "support/win32_env.h"

namespace {

bool runsUnderWine() {
  return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

bool isDirectory(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Letters that change at every position, so a value cut or shifted anywhere
// reads differently.
std::string patternText(size_t length) {
  std::string text(length, '\0');
  for (size_t i = 0; i < length; ++i)
    text[i] = static_cast<char>('a' + i % 26);
  return text;
}

using vexa::test::ScopedEnv;
using vexa::test::TempFolder;

// Names in a folder, without "." and "..", in the system's order.
std::vector<std::string> listFolder(const std::wstring& path) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW entry;
  const HANDLE find = FindFirstFileW((path + L"\\*").c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE)
    return names;
  do {
    const std::wstring name = entry.cFileName;
    if (name != L"." && name != L"..")
      names.push_back(str::fromws(name.c_str()));
  } while (FindNextFileW(find, &entry));
  FindClose(find);
  return names;
}

class EnvVarLengthTest : public testing::TestWithParam<size_t> {};

TEST_P(EnvVarLengthTest, ReadsTheWholeValue) {
  const std::string value = patternText(GetParam());
  ScopedEnv variable("TESK_ENV_TEST_LENGTH", value);
  const std::string read = env::getEnvVar("TESK_ENV_TEST_LENGTH");
  // Sizes first: a failed comparison of the texts would print them whole.
  EXPECT_EQ(value.size(), read.size());
  EXPECT_TRUE(value == read);
}

// 259 units and a terminator fill the first buffer exactly; 32766 units and
// a terminator are the longest value Windows keeps.
INSTANTIATE_TEST_SUITE_P(Env, EnvVarLengthTest, testing::Values(1, 259, 260, 261, 5000, 32766));

TEST(Env, EnvVarKeepsCharactersOutsideTheBmp) {
  const std::string faces = "a\xF0\x9F\x98\x80" "b\xF0\x9F\x98\x8E";
  ScopedEnv short_("TESK_ENV_TEST_WIDE", faces);
  EXPECT_EQ(faces, env::getEnvVar("TESK_ENV_TEST_WIDE"));

  // The pair sits on units 259 and 260, across the first buffer's end.
  const std::string straddling = patternText(259) + "\xF0\x9F\x98\x80" + "z";
  ScopedEnv long_("TESK_ENV_TEST_STRADDLE", straddling);
  EXPECT_EQ(straddling, env::getEnvVar("TESK_ENV_TEST_STRADDLE"));
}

TEST(Env, EnvVarNameMayBeUnicode) {
  ScopedEnv variable("TESK_ENV_TEST_\xC3\x89T\xC3\x89", "summer");
  EXPECT_EQ("summer", env::getEnvVar("TESK_ENV_TEST_\xC3\x89T\xC3\x89"));
}

TEST(Env, UnsetAndEmptyVariablesReadAsEmpty) {
  EXPECT_EQ("", env::getEnvVar("TESK_ENV_TEST_NEVER_SET"));
  ScopedEnv variable("TESK_ENV_TEST_EMPTY", "");
  EXPECT_EQ("", env::getEnvVar("TESK_ENV_TEST_EMPTY"));
}

struct ExtensionCase {
  const char* name;
  size_t position;
};

TEST(Env, MatchFileExtensionFoldsAsciiCaseAndAcceptsLeadingParts) {
  const size_t none = std::string::npos;
  const ExtensionCase cases[] = {
      {"game.exe", 4},    {"game.EXE", 4},  {"game.eXe", 4},     {"game.exe2", none}, {"game.", 4},
      {"game.ex", 4},     {"game.e", 4},    {"my.game", none},   {"game", none},      {"", none},
      {"a.b.exe", 3},     {"a.exe.b", none}, {".exe", 0},        {"game.ex\xC3\xA9", none},
  };
  for (const ExtensionCase& c : cases)
    EXPECT_EQ(c.position, env::matchFileExtension(c.name, "exe")) << c.name;
}

// ctest also runs this from a folder deeper than 260 units
// (util_test_long_exe_path), with TESK_ENV_TEST_LONG_EXE_PATH set.
TEST(Env, ExeNamesComeFromTheProcessExecutable) {
  std::wstring path(32768, L'\0');
  path.resize(GetModuleFileNameW(nullptr, path.data(), DWORD(path.size())));
  ASSERT_FALSE(path.empty());

  EXPECT_EQ(str::fromws(path.c_str()), env::getExePath());
  EXPECT_EQ("util_test.exe", env::getExeName());
  EXPECT_EQ("util_test", env::getExeBaseName());
  if (!env::getEnvVar("TESK_ENV_TEST_LONG_EXE_PATH").empty()) {
    EXPECT_GT(path.size(), 300u);
  }
}

TEST(Env, CreateDirectoryCreatesTheLastComponentOnly) {
  TempFolder scratch;
  const std::string base = scratch.path();

  EXPECT_TRUE(env::createDirectory(base)) << "existing";

  const std::string fresh = base + "\\fresh";
  EXPECT_TRUE(env::createDirectory(fresh));
  EXPECT_TRUE(isDirectory(str::tows(fresh.c_str())));
  EXPECT_TRUE(env::createDirectory(fresh)) << "second time";

  EXPECT_FALSE(env::createDirectory(base + "\\missing\\child"));
  EXPECT_FALSE(isDirectory(scratch.widePath() + L"\\missing"));

  const std::string unicode = base + "\\caf\xC3\xA9 \xF0\x9F\x98\x80";
  EXPECT_TRUE(env::createDirectory(unicode));
  EXPECT_TRUE(isDirectory(scratch.widePath() + L"\\caf\u00E9 \xD83D\xDE00"));
}

TEST(Env, CreateDirectoryFailsWhenAFileIsInTheWay) {
  TempFolder scratch;
  const std::wstring file = scratch.widePath() + L"\\taken";
  const HANDLE handle = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, handle);
  CloseHandle(handle);

  EXPECT_FALSE(env::createDirectory(scratch.path() + "\\taken"));
}

TEST(Env, CreateDirectoryNeverCutsALongPath) {
  TempFolder scratch;
  const std::string b200(200, 'b');
  const std::string c200(200, 'c');
  const std::string outer = "\\\\?\\" + scratch.path() + "\\" + std::string(200, 'a');

  // With the long-path prefix the system takes the whole path.
  EXPECT_TRUE(env::createDirectory(outer));
  EXPECT_TRUE(env::createDirectory(outer + "\\" + b200));
  EXPECT_TRUE(isDirectory(str::tows((outer + "\\" + b200).c_str())));

  // Without it the path is too long for Windows, which fails it; Wine takes
  // it. Either way no directory of a shortened name may appear.
  const bool created = env::createDirectory(outer.substr(4) + "\\" + c200);
  std::vector<std::string> expected = {b200};
  if (created)
    expected.push_back(c200);
  std::vector<std::string> names = listFolder(str::tows(outer.c_str()));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(expected, names);
}

struct ThreadNameCase {
  const char* what;
  std::string name;
  std::wstring description;
};

TEST(Env, SetThreadNameKeepsAtMost15Units) {
  using GetThreadDescriptionProc = HRESULT(WINAPI*)(HANDLE, PWSTR*);
  const auto getThreadDescription = reinterpret_cast<GetThreadDescriptionProc>(
      reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
  if (!getThreadDescription)
    GTEST_SKIP() << "this system has no thread descriptions";

  const ThreadNameCase cases[] = {
      {"short", "vexa-cs", L"vexa-cs"},
      {"exactly 15", "vexa-shader-h01", L"vexa-shader-h01"},
      {"20 characters", "abcdefghijklmnopqrst", L"abcdefghijklmno"},
      {"pair that does not fit", "abcdefghijklmn\xF0\x9F\x98\x80Z", L"abcdefghijklmnZ"},
      {"pair that fits", "ab\xF0\x9F\x98\x80", L"ab\xD83D\xDE00"},
      {"NUL ends it", std::string("ab\0cd", 5), L"ab"},
  };
  for (const ThreadNameCase& c : cases) {
    std::wstring description;
    std::thread([&] {
      env::setThreadName(c.name);
      PWSTR text = nullptr;
      if (SUCCEEDED(getThreadDescription(GetCurrentThread(), &text))) {
        description = text;
        LocalFree(text);
      }
    }).join();
    EXPECT_EQ(c.description, description) << c.what;
  }
}

TEST(Env, IsWineOnceWinesVulkanLoaderIsLoaded) {
  if (!runsUnderWine())
    GTEST_SKIP() << "not running under Wine";

  const HMODULE loader = LoadLibraryW(L"winevulkan.dll");
  ASSERT_NE(nullptr, loader);
  EXPECT_TRUE(env::isWine());
  FreeLibrary(loader);
}

TEST(Env, NoDllShutdownWhileTheProcessRuns) {
  EXPECT_FALSE(env::isDllShutdownInProgress());
}

}  // namespace
