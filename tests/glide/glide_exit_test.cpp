// Windowed programs of every Glide generation end normally, with the device
// kept over grGlideShutdown (the default) and without: each run exits with
// code 0, soon after its last call, and prints no fault, also when its last
// frames left pipeline compiles and uploads behind or random calls of every
// export came first. Each run is a process of its own (glide_exit_probe) on
// lavapipe with the validation layer on. The end is the one a Windows
// parent sees; the host process may still be running its libraries'
// clean-up then (tools/glide-exit-loop times that too, over many runs).
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>

#include "glide/glide_test_name.h"
#include "support/win32_env.h"
#include "support/win32_process.h"
#include "util/utf.h"

namespace vexa {
namespace {

struct ExitRun {
  DWORD exitCode = ~0u;
  bool ended = false;
  double secondsAfterLastCall = -1.0;
  std::string output;
};

// Runs the probe with its standard output and error in a file; a process
// that has not ended after three minutes (the fuzzer's calls take one on a
// loaded machine) counts as hung and is ended.
ExitRun RunProbe(const test::TempFolder& folder, const std::string& arguments, int seed) {
  const std::string stampPath = folder.file("stamp.bin");
  const test::HelperRun helper = test::runHelperCapturing(
      L"glide_exit_probe", str::tows((arguments + " " + stampPath + " " + std::to_string(seed)).c_str()),
      folder.file("output.txt"), 180000);
  ExitRun run;
  run.exitCode = helper.exitCode;
  run.ended = helper.ended;
  run.output = helper.output;
  const LARGE_INTEGER ended = helper.endedAt;
  const std::string stamp = test::readFile(stampPath).value_or("");
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  int64_t lastCall = 0;
  if (stamp.size() == sizeof(lastCall)) {
    std::memcpy(&lastCall, stamp.data(), sizeof(lastCall));
    run.secondsAfterLastCall = double(ended.QuadPart - lastCall) / double(frequency.QuadPart);
  }
  return run;
}

struct ExitCase {
  const char* library;
  const char* ending;
  const char* config;
  // Three for the endings that guard against faults seen in one run of two
  // to six, so that a case passing three in a row is not likely lucky.
  int attempts = 3;
};

class GlideExit : public testing::TestWithParam<ExitCase> {};

// What a run must not print: a C++ runtime ending the process, an error
// line of the library or of Wine, a fault Wine caught, and an X error, as
// Wine reports a request on a window already gone (a surface taken down
// after its window).
constexpr const char* kFaultTexts[] = {"terminate called", "err:", "Unhandled", "X Error", "BadWindow"};

// The library's own error and warning lines, which the fuzzer's arguments
// call for ("Unhandled hint").
bool IsLibraryLogLine(const std::string& line) { return line.starts_with("err:   ") || line.starts_with("warn:  "); }

// The lines of the output that hold `fault`, but for those the ending prints
// on purpose.
std::string LinesWith(const std::string& output, const char* fault, const std::string& ending) {
  std::istringstream lines(output);
  std::string found;
  for (std::string line; std::getline(lines, line);)
    if (line.find(fault) != std::string::npos && !(ending == "fuzz" && IsLibraryLogLine(line)))
      found += line + "\n";
  return found;
}

TEST_P(GlideExit, EndsCleanlyEveryTime) {
  const ExitCase& c = GetParam();
  test::ScopedEnv config("VEXA_CONFIG", c.config);
  for (int attempt = 0; attempt < c.attempts; attempt++) {
    test::TempFolder folder;
    const ExitRun run = RunProbe(folder, std::string(c.library) + " " + c.ending, attempt + 1);
    ASSERT_TRUE(run.ended) << "hung at exit, attempt " << attempt << "\n" << run.output;
    EXPECT_EQ(0u, run.exitCode) << "attempt " << attempt << "\n" << run.output;
    for (const char* text : kFaultTexts)
      EXPECT_EQ("", LinesWith(run.output, text, c.ending)) << "attempt " << attempt << "\n" << run.output;
    // Generous against a loaded machine; a hang lasts the whole three minutes.
    EXPECT_GE(run.secondsAfterLastCall, 0.0);
    EXPECT_LT(run.secondsAfterLastCall, 10.0) << "attempt " << attempt;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Generations, GlideExit,
    testing::Values(ExitCase{"glide.dll", "return", "glide.deviceReset=True"},
                    ExitCase{"glide2x.dll", "return", "glide.deviceReset=True"},
                    ExitCase{"glide3x.dll", "return", "glide.deviceReset=True"},
                    ExitCase{"glide2x.dll", "free", "glide.deviceReset=True"},
                    ExitCase{"glide3x.dll", "free", "glide.deviceReset=True"},
                    ExitCase{"glide2x.dll", "return", "glide.deviceReset=False"},
                    // The output closed once after its window and once
                    // before it, the second one opened anew and read back.
                    ExitCase{"glide.dll", "window-first", "glide.deviceReset=True", 1},
                    ExitCase{"glide2x.dll", "window-first", "glide.deviceReset=True", 1},
                    ExitCase{"glide3x.dll", "window-first", "glide.deviceReset=True", 1},
                    // The last frames leave compiles queued at the
                    // shutdown; a compile the exit cut off inside the
                    // driver ended about one run in two badly.
                    ExitCase{"glide.dll", "states", "glide.deviceReset=True", 1},
                    ExitCase{"glide2x.dll", "states", "glide.deviceReset=True", 1},
                    ExitCase{"glide3x.dll", "states", "glide.deviceReset=True", 1},
                    ExitCase{"glide3x.dll", "states", "glide.deviceReset=False", 1},
                    ExitCase{"glide3x.dll", "fuzz", "glide.deviceReset=True", 1},
                    // A render thread of the game's own draws while the
                    // main thread ends the process: the library must not
                    // enter the device beside it (this hung), with the
                    // device lock and without.
                    ExitCase{"glide.dll", "render-exit", "glide.deviceReset=True", 1},
                    ExitCase{"glide2x.dll", "render-exit", "glide.deviceReset=True", 1},
                    ExitCase{"glide3x.dll", "render-exit", "glide.deviceReset=True", 1},
                    ExitCase{"glide2x.dll", "render-return", "glide.deviceReset=False", 1},
                    ExitCase{"glide3x.dll", "render-exitprocess", "glide.multithread=True", 1},
                    ExitCase{"glide2x.dll", "render-ends", "glide.deviceReset=True", 1},
                    ExitCase{"glide.dll", "render-shutdown", "glide.deviceReset=False", 1},
                    ExitCase{"glide3x.dll", "render-shutdown", "glide.deviceReset=True", 1}),
    [](const testing::TestParamInfo<ExitCase>& info) {
      const char* config = std::strstr(info.param.config, "multithread") ? "locked"
                           : std::strstr(info.param.config, "True")        ? "kept"
                                                                           : "reset";
      return test::GlideTestName(std::string(info.param.library) + "_" + info.param.ending + "_" + config);
    });

}  // namespace
}  // namespace vexa
