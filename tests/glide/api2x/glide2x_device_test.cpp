// Device life through the exports, each scenario in a process of its own
// (glide2x_probe) on lavapipe with the validation layer on.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "support/library_log.h"
#include "support/log_watch.h"
#include "support/win32_env.h"
#include "support/win32_process.h"

namespace vexa {
namespace {

// The log of the probe process with the library named: the same folder,
// the probe's name and the library's.
std::string ProbeLogPath(const wchar_t* library = L"glide2x.dll") {
  const std::string name = str::fromws(library);
  return test::logFolder() + "glide2x_probe_" + name.substr(0, name.find('.')) + ".log";
}

// Its text; the test fails when there is no log of the library's to count in.
std::string ProbeLog(const wchar_t* library = L"glide2x.dll") {
  const test::LibraryLog log = test::readLibraryLog(ProbeLogPath(library));
  EXPECT_EQ("", log.fault);
  return log.text;
}

constexpr const char* kSetting = "Setting display mode: ";

size_t Count(const std::string& text, const std::string& line) {
  size_t n = 0;
  for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
    n++;
  return n;
}

class Glide2xDevice : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_FALSE(test::logFolder().empty()) << "run through tools/wine-test, which sets TESK_LOG_PATH";
    std::remove(ProbeLogPath().c_str());
  }
};

TEST_F(Glide2xDevice, InitLogsBoardAndTMUsAndUnloads) {
  ASSERT_EQ(0u, test::runHelperProgram(L"glide2x_probe", L"init"));
  const std::string log = ProbeLog();
  EXPECT_EQ(1u, Count(log, ">>>>>>> LOADING TESK >>>>>>>")) << log;
  EXPECT_EQ(1u, Count(log, "Board: Voodoo 3 3000")) << log;
  EXPECT_EQ(1u, Count(log, "TMU 0 started with 16MB of RAM")) << log;
  EXPECT_EQ(1u, Count(log, "TMU 1 started with 16MB of RAM")) << log;
  EXPECT_EQ(0u, Count(log, "TMU 2 ")) << log;
  EXPECT_EQ(1u, Count(log, "<<<<<<< UNLOADING TESK <<<<<<<")) << log;
}

TEST_F(Glide2xDevice, ConfiguredBoardGetsFourTMUs) {
  test::ScopedEnv config("VEXA_CONFIG", "glide.card=voodoo5");
  ASSERT_EQ(0u, test::runHelperProgram(L"glide2x_probe", L"init"));
  const std::string log = ProbeLog();
  EXPECT_EQ(1u, Count(log, "Board: Voodoo 5 6000")) << log;
  for (int tmu = 0; tmu < 4; tmu++)
    EXPECT_EQ(1u, Count(log, "TMU " + std::to_string(tmu) + " started with 32MB of RAM")) << log;
}

TEST_F(Glide2xDevice, ShutdownWithoutResetDestroysAndInitBuildsAgain) {
  test::ScopedEnv config("VEXA_CONFIG", "glide.deviceReset=false");
  ASSERT_EQ(0u, test::runHelperProgram(L"glide2x_probe", L"reinit"));
  const std::string log = ProbeLog();
  EXPECT_EQ(2u, Count(log, "Board: Voodoo 3 3000")) << log;
}

TEST_F(Glide2xDevice, QueriesBeforeInitCreateTheDevice) {
  const std::string path = test::logFolder() + "glide2x_query.bin";
  ASSERT_EQ(0u, test::runHelperProgram(L"glide2x_probe", str::tows(("query " + path).c_str())));
  const std::string bytes = test::readFile(path).value_or("");
  int32_t results[5];
  ASSERT_EQ(sizeof(results) + 2 * 160, bytes.size());
  std::memcpy(results, bytes.data(), sizeof(results));
  EXPECT_EQ(1, results[0]);
  EXPECT_EQ(1, results[1]);
  // 16 MB of texture memory less the 16 bytes kept free; no TMU 2 or -1.
  EXPECT_EQ(16 * 1048576 - 16, results[2]);
  EXPECT_EQ(0, results[3]);
  EXPECT_EQ(0, results[4]);
  const char* records = bytes.data() + sizeof(results);

  // Voodoo 3 3000: one board of type 5, 16 MB, two TMUs of 16 MB.
  int32_t expected[37] = {1, 5, 16, 1, 2, 0, 1, 16, 1, 16};
  EXPECT_EQ(0, std::memcmp(expected, records, 148));
  const int32_t boardsOnly[37] = {1};
  EXPECT_EQ(0, std::memcmp(boardsOnly, records + 160, 148));
  // Nothing past the record is written.
  for (size_t i = 148; i < 160; i++) {
    EXPECT_EQ(char(0xAA), records[i]) << i;
    EXPECT_EQ(char(0xAA), records[160 + i]) << i;
  }
  EXPECT_EQ(1u, Count(ProbeLog(), "Board: Voodoo 3 3000"));
}

// The window procedure while open, and after grSstWinClose: given back
// with the swap chain, which goes at the close whether or not the device
// stays over grGlideShutdown.
TEST_F(Glide2xDevice, WindowCloseDeletesTheSwapChain) {
  const std::string path = test::logFolder() + "glide2x_window.bin";
  for (const char* config : {"glide.deviceReset=true", "glide.deviceReset=false"}) {
    test::ScopedEnv scoped("VEXA_CONFIG", config);
    ASSERT_EQ(0u, test::runHelperProgram(L"glide2x_probe", str::tows(("window " + path).c_str())));
    const std::string bytes = test::readFile(path).value_or("");
    int32_t results[5];
    ASSERT_EQ(sizeof(results), bytes.size());
    std::memcpy(results, bytes.data(), sizeof(results));
    EXPECT_EQ(1, results[0]) << config;
    EXPECT_EQ(640, results[1]) << config;
    EXPECT_EQ(480, results[2]) << config;
    EXPECT_EQ(1, results[3]) << config;
    EXPECT_EQ(1, results[4]) << config;
    EXPECT_EQ(1u, Count(ProbeLog(), "Buffers initialized: 2 back, 1 aux, 1 misc")) << ProbeLog();
    std::remove(ProbeLogPath().c_str());
  }
}

// A game's window procedure that shuts Glide down and starts it again
// while the open sends it its first message: the open goes on with the
// device it has, whole (without glide.deviceReset the nested shutdown
// destroyed it, and the nested start used it freed), and the game's output
// opens, clears and reads back on it; the log says the shutdown was
// ignored.
TEST_F(Glide2xDevice, ShutdownAndInitFromInsideTheOpenLeaveItsDeviceWhole) {
  const std::string path = test::logFolder() + "glide2x_nested.bin";
  for (const char* config : {"glide.deviceReset=true", "glide.deviceReset=false"}) {
    test::ScopedEnv scoped("VEXA_CONFIG", config);
    std::remove(path.c_str());
    EXPECT_EQ(0u, test::runHelperProgram(L"glide2x_probe", str::tows(("nested " + path).c_str()))) << config;
    const std::string bytes = test::readFile(path).value_or("");
    int32_t results[4] = {};
    ASSERT_EQ(sizeof(results), bytes.size()) << config;
    std::memcpy(results, bytes.data(), sizeof(results));
    EXPECT_EQ(1, results[0]) << config << ": the open sent the window no message";
    EXPECT_EQ(1, results[1]) << config;
    EXPECT_EQ(640, results[2]) << config;
    EXPECT_EQ(0xF800, results[3]) << config;
    const std::string log = ProbeLog();
    EXPECT_EQ(1u, Count(log, "grGlideShutdown inside another Glide call of the same thread is ignored"))
        << config << "\n" << log;
    EXPECT_EQ(1u, Count(log, "Buffers initialized: 2 back, 1 aux, 1 misc")) << config << "\n" << log;
    std::remove(ProbeLogPath().c_str());
  }
}

// Both table downloads reach the TMU they name, and only with data.
TEST_F(Glide2xDevice, TableDownloadsReachTheirTMU) {
  ASSERT_EQ(0u, test::runHelperProgram(L"glide2x_probe", L"tables"));
  const std::string log = ProbeLog();
  EXPECT_EQ(1u, Count(log, "TMU 0 unsupported table type 4")) << log;
  EXPECT_EQ(1u, Count(log, "TMU 1 unsupported table type 5")) << log;
  EXPECT_EQ(2u, Count(log, "unsupported table type")) << log;
}

// The probe's results file as 32-bit words, after a run of the scenario
// with the library named; empty when the run failed.
std::vector<uint32_t> ProbeWords(const wchar_t* library, const std::string& scenario) {
  const std::string path = test::logFolder() + "glide2x_probe_" + scenario + ".bin";
  std::remove(path.c_str());
  test::ScopedEnv named(L"TESK_PROBE_LIBRARY", library);
  EXPECT_EQ(0u, test::runHelperProgram(L"glide2x_probe", str::tows((scenario + " " + path).c_str())))
      << str::fromws(library);
  const std::string bytes = test::readFile(path).value_or("");
  std::vector<uint32_t> words(bytes.size() / 4);
  std::memcpy(words.data(), bytes.data(), words.size() * 4);
  return words;
}

// A game that opens what grQueryResolutions lists (3dfx's SDK test36 does)
// opens each record as listed, in table codes and in encoded ones, also on
// a display that reports no rate (Xvfb: 0 Hz): its modes carry the no-rate
// code and open at the display's own rate, never at 60 Hz.
TEST_F(Glide2xDevice, EveryListedModeOpens) {
  for (const wchar_t* library : {L"glide2x.dll", L"glide3x.dll"}) {
    for (const char* scenario : {"modes", "encodedmodes"}) {
      const std::string name = str::fromws(library) + " " + scenario;
      std::remove(ProbeLogPath(library).c_str());
      const std::vector<uint32_t> words = ProbeWords(library, scenario);
      ASSERT_FALSE(words.empty()) << name;
      const uint32_t count = words[0];
      ASSERT_EQ(1 + 5 * count, words.size()) << name;
      EXPECT_LE(1u, count) << name;
      for (uint32_t i = 0; i < count; i++) {
        const uint32_t* record = &words[1 + 5 * i];
        EXPECT_NE(0u, record[4]) << name << ": resolution " << record[0] << " refresh " << record[1] << " buffers "
                                 << record[2] << "+" << record[3];
      }
      // Each open asks for the rate of its record, here none.
      const std::string log = ProbeLog(library);
      std::vector<std::string> rates;
      for (size_t at = log.find(kSetting); at != std::string::npos; at = log.find(kSetting, at + 1)) {
        const size_t rate = log.find('@', at);
        rates.push_back(log.substr(rate, log.find_first_of("\r\n", rate) - rate));
      }
      EXPECT_LE(count, rates.size()) << name << "\n" << log;
      EXPECT_EQ(std::vector<std::string>(rates.size(), "@0"), rates) << name;
    }
  }
}

// The fog and texture-size helpers are arithmetic: before grGlideInit they
// answer as they do with a device, in every generation.
TEST_F(Glide2xDevice, UtilitiesAnswerAloneAsWithADevice) {
  constexpr size_t kSixW = 6;
  constexpr size_t kTables = 3 * 64;
  for (const wchar_t* library : {L"glide.dll", L"glide2x.dll", L"glide3x.dll"}) {
    const std::string name = str::fromws(library);
    const bool get = std::wstring(library) == L"glide3x.dll";
    const size_t half = kSixW + kTables + 2 + (get ? 2 : 0);
    const std::vector<uint32_t> words = ProbeWords(library, "utilities");
    ASSERT_EQ(2 * half, words.size()) << name;
    const std::vector<uint32_t> alone(words.begin(), words.begin() + half);
    const std::vector<uint32_t> withDevice(words.begin() + half, words.end());
    EXPECT_EQ(withDevice, alone) << name;

    const float w[kSixW] = {1.0f, 8.0f / 7.0f, 2.0f, 52428.8f, 1.0f, 52428.8f};
    for (size_t i = 0; i < kSixW; i++) {
      float seen = 0.0f;
      std::memcpy(&seen, &alone[i], sizeof(seen));
      EXPECT_EQ(w[i], seen) << name << " index-to-w answer " << i;
    }
    const uint32_t* exp = &alone[kSixW];
    const uint32_t* linear = &alone[kSixW + 128];
    EXPECT_EQ(255u, exp[63]) << name;
    for (uint32_t m = 0; m < 64; m++)
      EXPECT_EQ(m * 255 / 63, linear[m]) << name << " linear entry " << m;
    EXPECT_NE(0u, alone[kSixW + kTables]) << name;
    EXPECT_NE(0u, alone[kSixW + kTables + 1]) << name;
    if (get) {
      EXPECT_EQ(684u, alone[kSixW + kTables + 2]) << name;
      EXPECT_EQ(56u, alone[kSixW + kTables + 3]) << name;
    }
  }
}

TEST_F(Glide2xDevice, FailedCreationExitsWithOne) {
  test::ScopedEnv filter("VEXA_FILTER_DEVICE_NAME", "nomatch");
  EXPECT_EQ(1u, test::runHelperProgram(L"glide2x_probe", L"init"));
  // The backend says why; the process ends before the unload banner of a
  // clean exit would matter.
  EXPECT_LE(1u, Count(ProbeLog(), "err:")) << ProbeLog();
  EXPECT_EQ(0u, Count(ProbeLog(), "Board: ")) << ProbeLog();
}

}  // namespace
}  // namespace vexa
