// Device life of glide.dll and glide3x.dll, and the output of all three
// libraries, each scenario in a probe process of its own on lavapipe with
// the validation layer on.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "support/library_log.h"
#include "support/win32_env.h"
#include "support/win32_process.h"

namespace vexa {
namespace {

// The library's log of the probe process; the test fails when there is no
// log of the library's to count in.
std::string ProbeLog(const std::string& library) {
  const test::LibraryLog log = test::readLibraryLog(test::logFolder() + "glide2x_probe_" + library + ".log");
  EXPECT_EQ("", log.fault) << library;
  return log.text;
}

class GlideProbe : public testing::Test {
protected:
  void SetUp() override {
    ASSERT_FALSE(test::logFolder().empty()) << "run through tools/wine-test, which sets TESK_LOG_PATH";
  }
};

TEST_F(GlideProbe, BoardQueryAsFirstCallCreatesThe1xDevice) {
  test::ScopedEnv library("TESK_PROBE_LIBRARY", "glide.dll");
  const std::string path = test::logFolder() + "glide1x_boards.bin";
  ASSERT_EQ(0u, test::runHelperProgram(L"glide2x_probe", str::tows(("boards " + path).c_str())));
  const std::string bytes = test::readFile(path).value_or("");
  ASSERT_EQ(4u + 160u, bytes.size());
  int32_t result = 0;
  std::memcpy(&result, bytes.data(), 4);
  EXPECT_EQ(1, result);
  const int32_t boardsOnly[37] = {1};
  EXPECT_EQ(0, std::memcmp(boardsOnly, bytes.data() + 4, 148));
  for (size_t i = 148; i < 160; i++)
    EXPECT_EQ(char(0xAA), bytes[4 + i]) << i;
  EXPECT_NE(std::string::npos, ProbeLog("glide").find("Board: Voodoo Graphics")) << ProbeLog("glide");
}

// A device that cannot be made ends the game with a failure code, not with
// the success code a launcher would take for a normal exit.
TEST_F(GlideProbe, FailedCreationExitsWithOneInEveryLibrary) {
  test::ScopedEnv filter("VEXA_FILTER_DEVICE_NAME", "nomatch");
  for (const char* library : {"glide", "glide3x"}) {
    test::ScopedEnv named("TESK_PROBE_LIBRARY", (std::string(library) + ".dll").c_str());
    EXPECT_EQ(1u, test::runHelperProgram(L"glide2x_probe", L"init")) << library;
    EXPECT_NE(std::string::npos, ProbeLog(library).find("err:")) << library;
    EXPECT_EQ(std::string::npos, ProbeLog(library).find("Board: ")) << library;
  }
}

size_t Count(const std::string& text, const std::string& line) {
  size_t n = 0;
  for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
    n++;
  return n;
}

// A console program has no window: the open is refused with one error line
// and builds no swap chain, which would report success and never show a
// pixel; once the program shows a window of its own the open succeeds.
TEST_F(GlideProbe, ConsoleProgramOpensOnlyOnceItHasAWindow) {
  struct Case {
    const char* library;
    const char* refusal;
  };
  const Case cases[] = {{"glide", "err:   grSstOpen: no window to open the output on"},
                        {"glide2x", "err:   grSstWinOpen: no window to open the output on"},
                        {"glide3x", "err:   grSstWinOpen: no window to open the output on"}};
  const std::string path = test::logFolder() + "glide_nowindow.bin";
  for (const Case& c : cases) {
    std::remove((test::logFolder() + "glide2x_probe_" + c.library + ".log").c_str());
    test::ScopedEnv named("TESK_PROBE_LIBRARY", (std::string(c.library) + ".dll").c_str());
    ASSERT_EQ(0u, test::runHelperProgram(L"glide2x_probe", str::tows(("nowindow " + path).c_str()))) << c.library;
    const std::string bytes = test::readFile(path).value_or("");
    int32_t results[2] = {};
    ASSERT_EQ(sizeof(results), bytes.size()) << c.library;
    std::memcpy(results, bytes.data(), sizeof(results));
    EXPECT_EQ(0, results[0]) << c.library;
    EXPECT_EQ(1, results[1]) << c.library;
    const std::string log = ProbeLog(c.library);
    EXPECT_EQ(1u, Count(log, c.refusal)) << log;
    EXPECT_EQ(1u, Count(log, "err:")) << log;
    EXPECT_EQ(1u, Count(log, "Buffers initialized: ")) << log;
    EXPECT_EQ(0u, Count(log, "Failed to get surface capabilities")) << log;
  }
}

// The results a probe scenario of the library writes to its file, after a
// run that starts with no log of the library's.
template <size_t N>
std::array<int32_t, N> ProbeResults(const std::string& library, const std::string& scenario) {
  const std::string path = test::logFolder() + "glide_" + scenario + ".bin";
  std::remove((test::logFolder() + "glide2x_probe_" + library + ".log").c_str());
  test::ScopedEnv named("TESK_PROBE_LIBRARY", (library + ".dll").c_str());
  std::array<int32_t, N> results = {};
  EXPECT_EQ(0u, test::runHelperProgram(L"glide2x_probe", str::tows((scenario + " " + path).c_str()))) << library;
  const std::string bytes = test::readFile(path).value_or("");
  EXPECT_EQ(sizeof(results), bytes.size()) << library;
  std::memcpy(results.data(), bytes.data(), std::min(sizeof(results), bytes.size()));
  return results;
}

// A handle that names no window is refused as a missing window is. A
// refused open keeps the output the game had while its window lives, and
// lets it go once the window is destroyed: that output's surface is lost,
// and every later present would fail on it.
TEST_F(GlideProbe, HandleThatIsNotAWindowIsRefused) {
  for (const char* library : {"glide2x", "glide3x"}) {
    EXPECT_EQ((std::array<int32_t, 4>{0, 1, 0, 0}), ProbeResults<4>(library, "notawindow")) << library;
    const std::string log = ProbeLog(library);
    EXPECT_EQ(3u, Count(log, "err:   grSstWinOpen: no window to open the output on")) << log;
    EXPECT_EQ(3u, Count(log, "err:")) << log;
    EXPECT_EQ(1u, Count(log, "Buffers initialized: ")) << log;
    EXPECT_EQ(0u, Count(log, "SURFACE_LOST")) << log;
  }
}

// An encoded resolution names any extent: one the device cannot render to
// is refused as an unknown code is, and the output the game had stays.
// Taken, it made images above the device's limits and memory, and the
// failed new configuration left the output without buffers for the next
// swap.
TEST_F(GlideProbe, ResolutionsBeyondTheDeviceAreRefused) {
  for (const char* library : {"glide", "glide2x", "glide3x"}) {
    EXPECT_EQ((std::array<int32_t, 4>{1, 0, 0, 1}), ProbeResults<4>(library, "resolutions")) << library;
    const std::string log = ProbeLog(library);
    EXPECT_EQ(2u, Count(log, "err:   Invalid resolution passed")) << log;
    EXPECT_EQ(2u, Count(log, "err:")) << log;
  }
}

}  // namespace
}  // namespace vexa
