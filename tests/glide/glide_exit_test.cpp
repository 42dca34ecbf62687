// Windowed programs of every Glide generation end normally, with the device
// kept over grGlideShutdown (the default) and without: each run exits with
// code 0, soon after its last call, and prints no fault, also when its last
// frames left pipeline compiles and uploads behind or random calls of every
// export came first. Where a device is left at the end, the library's log
// (at debug level) must say the end released it, and no log may say a
// device was left to the process's end, the library took no hook or an
// allocation was still live as the device went. Where the program hooked
// ExitProcess itself before the library did, in its own import entry and
// in the C runtime's, the hook of the entry its end goes through must run
// once, after the release, and the other one not. Each run is a process
// of its own (glide_exit_probe) on lavapipe with the validation layer on.
// The end is the one a Windows parent sees; the host process may still be
// running its libraries' clean-up then (tools/glide-exit-loop times that
// too, over many runs).
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "glide/glide_test_name.h"
#include "support/library_log.h"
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

// Runs the probe with its standard output and error in a file and its
// libraries' logs, at debug level, in the folder; a process that has not
// ended after three minutes (the fuzzer's calls take one on a loaded
// machine) counts as hung and is ended.
ExitRun RunProbe(const test::TempFolder& folder, const std::string& arguments, int seed) {
  const test::ScopedEnv logPath("TESK_LOG_PATH", (folder.path() + "/").c_str());
  const test::ScopedEnv logLevel("TESK_LOG_LEVEL", "debug");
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
  // The program's hook the end goes through ("program's", "C runtime's")
  // when the program hooks ExitProcess first; null when it does not.
  const char* hook = nullptr;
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

// What a library's log says when a device was not released at the end, and
// when it was.
constexpr char kLeft[] = "left to the process's end";
constexpr char kNoHook[] = "could take no ExitProcess entry";
// A device released with memory of its own still allocated: an object
// that an export the end interrupted held.
constexpr char kLiveAllocations[] = "live allocations";
constexpr const char* kLogFaults[] = {kLeft, kNoHook, kLiveAllocations};
constexpr char kReleased[] = "The Glide device was released at the process's end";
constexpr char kFromInside[] = "which came from inside a Glide call";

// The endings that shut Glide down before the end: without
// glide.deviceReset they leave no device to release.
bool ShutsDown(const std::string& ending) {
  for (const char* shuttingDown : {"return", "free", "window-first", "states", "fuzz", "render-shutdown"})
    if (ending == shuttingDown)
      return true;
  return false;
}

// The endings that call exit() from the window procedure or a crash
// handler while a Glide call of the same thread runs.
bool EndsInsideACall(const std::string& ending) {
  return ending == "exit-in-export" || ending == "exit-in-draw" || ending == "exit-in-lfb-read" ||
         ending == "exit-in-download" || ending == "exit-in-first-open" || ending == "exit-in-shutdown";
}

// The libraries whose devices the end must have released: the probe's, and
// the one a render-two-libraries probe tried first, each where its device
// outlived the calls.
std::vector<std::string> ReleasedLibraries(const ExitCase& c) {
  const bool kept = std::strstr(c.config, "deviceReset=False") == nullptr;
  std::vector<std::string> libraries;
  if (kept || !ShutsDown(c.ending))
    libraries.push_back(c.library);
  if (kept && std::string(c.ending) == "render-two-libraries")
    libraries.push_back(std::string(c.library) == "glide3x.dll" ? "glide2x.dll" : "glide3x.dll");
  return libraries;
}

// The log the probe's run of `library` wrote into the folder.
test::LibraryLog ProbeLog(const test::TempFolder& folder, const std::string& library) {
  return test::readLibraryLog(folder.file("glide_exit_probe_" + library.substr(0, library.find('.')) + ".log"));
}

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

// Whether the run's only fault is that the end left a device: it exited
// with 0 and printed no fault, and every log that lacks the release says
// the device was left because a game thread stayed inside it.
bool OnlyLeftADevice(const test::TempFolder& folder, const ExitCase& c, const ExitRun& run) {
  if (!run.ended || run.exitCode != 0)
    return false;
  for (const char* text : kFaultTexts)
    if (!LinesWith(run.output, text, c.ending).empty())
      return false;
  bool left = false;
  for (const std::string& library : ReleasedLibraries(c)) {
    const test::LibraryLog log = ProbeLog(folder, library);
    if (!log.fault.empty() || log.text.find(kNoHook) != std::string::npos)
      return false;
    if (log.text.find(kReleased) == std::string::npos) {
      if (log.text.find(kLeft) == std::string::npos)
        return false;
      left = true;
    }
  }
  return left;
}

// What the program's own hooks printed: one line, of the hook on the end's
// way, after every release the end made.
void ExpectForeignHookRan(const ExitCase& c, const ExitRun& run, int attempt) {
  if (!c.hook)
    return;
  const std::string expected = std::string("the ") + c.hook + " hook ran after " +
                               std::to_string(ReleasedLibraries(c).size()) + " releases\n";
  EXPECT_EQ(expected, LinesWith(run.output, " hook ran after ", c.ending)) << "attempt " << attempt << "\n"
                                                                          << run.output;
}

TEST_P(GlideExit, EndsCleanlyEveryTime) {
  const ExitCase& c = GetParam();
  test::ScopedEnv config("VEXA_CONFIG", c.config);
  test::ScopedEnv hooks("GLIDE_EXIT_PROBE_HOOKS", c.hook ? "1" : nullptr);
  // A case runs again once at most: an end that leaves its device in more
  // than one of its runs fails.
  bool ranAgain = false;
  for (int attempt = 0; attempt < c.attempts; attempt++) {
    auto folder = std::make_unique<test::TempFolder>();
    const std::string arguments = std::string(c.library) + " " + c.ending;
    ExitRun run = RunProbe(*folder, arguments, attempt + 1);
    // The end waits a bounded time for a game thread inside the device, and
    // on a loaded machine a frame can outlast it: the device is then left,
    // as designed. Such a run goes once more; an end that never releases
    // leaves its device the second time too.
    if (!ranAgain && OnlyLeftADevice(*folder, c, run)) {
      ranAgain = true;
      std::printf("%s, attempt %d: the end left a device; running it once more\n", arguments.c_str(), attempt);
      folder = std::make_unique<test::TempFolder>();
      run = RunProbe(*folder, arguments, attempt + 1);
    }
    ASSERT_TRUE(run.ended) << "hung at exit, attempt " << attempt << "\n" << run.output;
    EXPECT_EQ(0u, run.exitCode) << "attempt " << attempt << "\n" << run.output;
    ExpectForeignHookRan(c, run, attempt);
    for (const char* text : kFaultTexts)
      EXPECT_EQ("", LinesWith(run.output, text, c.ending)) << "attempt " << attempt << "\n" << run.output;
    for (const std::string& library : ReleasedLibraries(c)) {
      const test::LibraryLog log = ProbeLog(*folder, library);
      ASSERT_EQ("", log.fault) << "attempt " << attempt;
      EXPECT_NE(std::string::npos, log.text.find(kReleased)) << library << ", attempt " << attempt << "\n" << log.text;
      // That end must have come from inside the call, not after it.
      if (EndsInsideACall(c.ending)) {
        EXPECT_NE(std::string::npos, log.text.find(kFromInside)) << "attempt " << attempt << "\n" << log.text;
      }
      for (const char* text : kLogFaults)
        EXPECT_EQ(std::string::npos, log.text.find(text)) << library << ", attempt " << attempt << "\n" << log.text;
    }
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
                    // Two threads end the process at once: the one that
                    // comes second must wait for the first one's release
                    // (it cut it off in all but 1 of 240 runs).
                    ExitCase{"glide2x.dll", "render-two-exits", "glide.deviceReset=True"},
                    ExitCase{"glide3x.dll", "render-two-exits", "glide.multithread=True"},
                    ExitCase{"glide.dll", "render-exit-return", "glide.deviceReset=False"},
                    ExitCase{"glide3x.dll", "render-exit-return", "glide.deviceReset=True"},
                    ExitCase{"glide.dll", "render-shutdown", "glide.deviceReset=False", 1},
                    ExitCase{"glide3x.dll", "render-shutdown", "glide.deviceReset=True", 1},
                    // A game thread writes through its LFB pointer while
                    // the main thread ends the process: the copy behind it
                    // stays (freed, it crashed every run).
                    ExitCase{"glide.dll", "lfb-writer", "glide.deviceReset=True", 1},
                    ExitCase{"glide2x.dll", "lfb-writer", "glide.multithread=True", 1},
                    ExitCase{"glide3x.dll", "lfb-writer", "glide.deviceReset=True", 1},
                    // The first library a game tried keeps its device and
                    // its hook; the second one's end must be heard too.
                    ExitCase{"glide2x.dll", "render-two-libraries", "glide.deviceReset=True", 1},
                    ExitCase{"glide3x.dll", "render-two-libraries", "glide.deviceReset=True", 1},
                    // The end comes from inside the Glide call on the
                    // ending thread.
                    ExitCase{"glide.dll", "exit-in-export", "glide.deviceReset=True", 1},
                    ExitCase{"glide3x.dll", "exit-in-export", "glide.multithread=True", 1},
                    // From the game's crash handler, in the fault of a
                    // vertex read inside grDrawTriangle, a pixel written by
                    // grLfbReadRegion or a texel read by
                    // grTexDownloadMipMap: what the call held, the draw's
                    // slice, the locked buffer or the TMU with its cached
                    // textures, goes with the device (it was left live
                    // every run).
                    ExitCase{"glide.dll", "exit-in-draw", "glide.multithread=True", 1},
                    ExitCase{"glide2x.dll", "exit-in-draw", "glide.deviceReset=True", 1},
                    ExitCase{"glide3x.dll", "exit-in-draw", "glide.deviceReset=False", 1},
                    ExitCase{"glide2x.dll", "exit-in-lfb-read", "glide.deviceReset=True", 1},
                    ExitCase{"glide3x.dll", "exit-in-lfb-read", "glide.multithread=True", 1},
                    ExitCase{"glide.dll", "exit-in-download", "glide.deviceReset=True", 1},
                    ExitCase{"glide3x.dll", "exit-in-download", "glide.deviceReset=False", 1},
                    // From the first open, while the output is being
                    // built: released with all of it.
                    ExitCase{"glide2x.dll", "exit-in-first-open", "glide.deviceReset=True", 1},
                    ExitCase{"glide3x.dll", "exit-in-first-open", "glide.deviceReset=False", 1},
                    // From the message the shutdown's mode switch sends,
                    // on a virtual desktop: without glide.deviceReset the
                    // shutdown holds the slot (the end waited 2 s for it
                    // and released nothing).
                    ExitCase{"glide2x.dll", "exit-in-shutdown", "glide.deviceReset=False", 1},
                    ExitCase{"glide3x.dll", "exit-in-shutdown", "glide.deviceReset=False", 1},
                    ExitCase{"glide.dll", "exit-in-shutdown", "glide.deviceReset=True", 1},
                    // The program hooked ExitProcess first: exit() and a
                    // return from main go through the C runtime's entry,
                    // ExitProcess through the program's; two Glide
                    // libraries took both entries in the last.
                    ExitCase{"glide.dll", "return", "glide.deviceReset=True", 1, "C runtime's"},
                    ExitCase{"glide2x.dll", "return", "glide.deviceReset=False", 1, "C runtime's"},
                    ExitCase{"glide2x.dll", "exit-in-wndproc", "glide.deviceReset=True", 1, "C runtime's"},
                    ExitCase{"glide3x.dll", "exit-in-export", "glide.multithread=True", 1, "C runtime's"},
                    ExitCase{"glide2x.dll", "render-ends", "glide.deviceReset=True", 1, "C runtime's"},
                    ExitCase{"glide.dll", "render-exitprocess", "glide.deviceReset=True", 1, "program's"},
                    ExitCase{"glide3x.dll", "render-exitprocess", "glide.multithread=True", 1, "program's"},
                    ExitCase{"glide2x.dll", "render-two-libraries", "glide.deviceReset=True", 1, "C runtime's"}),
    [](const testing::TestParamInfo<ExitCase>& info) {
      const char* config = std::strstr(info.param.config, "multithread") ? "locked"
                           : std::strstr(info.param.config, "True")        ? "kept"
                                                                           : "reset";
      return test::GlideTestName(std::string(info.param.library) + "_" + info.param.ending + "_" + config +
                                 (info.param.hook ? "_hooked" : ""));
    });

}  // namespace
}  // namespace vexa
