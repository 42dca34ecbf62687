// A window procedure that closes, opens or shuts Glide down on a message
// that an open or a reopen of the output sends it, on the calling thread
// or on the main thread that owns the window while a render thread makes
// the calls: the close, open or shutdown is refused with a warning (state
// setters go ahead), the outer call goes on with the output and draws, and
// a later open draws again. Each scenario runs in a process of its own
// (glide_window_nested_probe) through the built libraries, with
// glide.deviceReset on and off, on lavapipe with the validation layer on.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "support/library_log.h"
#include "support/win32_env.h"
#include "support/win32_process.h"
#include "util/utf.h"

namespace vexa {
namespace {

struct NestedCase {
  const char* library;
  const char* inner;
  const char* outer;
  const char* thread;
  // The warning the inner call leaves in the log; none for a setter.
  const char* warning;
};

constexpr const char* kOpenRefused = "A Glide output open inside another call that opens or closes the output is "
                                     "refused";
constexpr const char* kCloseIgnored = "A Glide output close inside another call that opens or closes the output is "
                                      "ignored";
constexpr const char* kShutdownSameThread = "grGlideShutdown inside another Glide call of the same thread is ignored";
constexpr const char* kShutdownOtherThread = "grGlideShutdown inside another thread's Glide call that opens or "
                                             "closes the output is ignored";

std::string CaseName(const NestedCase& c) {
  std::string name = std::string(c.library).substr(0, std::string(c.library).find('.')) + "_" + c.inner + "_in_" +
                     c.outer + "_" + c.thread;
  return name;
}

size_t Count(const std::string& text, const std::string& line) {
  size_t n = 0;
  for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
    n++;
  return n;
}

class GlideWindowNested : public testing::TestWithParam<NestedCase> {};

TEST_P(GlideWindowNested, InnerCallIsRefusedAndTheOutputDraws) {
  const NestedCase& c = GetParam();
  ASSERT_FALSE(test::logFolder().empty()) << "run through tools/wine-test, which sets TESK_LOG_PATH";
  const std::string library = c.library;
  const std::string logPath = test::logFolder() + "glide_window_nested_probe_" +
                              library.substr(0, library.find('.')) + ".log";
  const std::string path = test::logFolder() + "glide_window_nested_" + CaseName(c) + ".bin";
  for (const char* config : {"glide.deviceReset=true", "glide.deviceReset=false"}) {
    test::ScopedEnv scoped("VEXA_CONFIG", config);
    std::remove(path.c_str());
    std::remove(logPath.c_str());
    const std::string arguments = library + " " + c.inner + " " + c.outer + " " + c.thread + " " + path;
    ASSERT_EQ(0u, test::runHelperProgram(L"glide_window_nested_probe", str::tows(arguments.c_str()))) << config;
    const std::string bytes = test::readFile(path).value_or("");
    int32_t results[6] = {};
    ASSERT_EQ(sizeof(results), bytes.size()) << config;
    std::memcpy(results, bytes.data(), sizeof(results));
    EXPECT_EQ(1, results[0]) << config << ": the outer call changed no style of the window";
    // A refused open or 3.x close answers 0; the 2.x close and the shutdown
    // answer nothing.
    const std::string inner = c.inner;
    const bool answers = inner == "open" || (inner == "close" && library == "glide3x.dll");
    EXPECT_EQ(answers ? 0 : -1, results[1]) << config;
    EXPECT_EQ(1, results[2]) << config;
    EXPECT_EQ(0xF800, results[3]) << config;
    EXPECT_EQ(1, results[4]) << config;
    EXPECT_EQ(0x07E0, results[5]) << config;
    const test::LibraryLog log = test::readLibraryLog(logPath);
    EXPECT_EQ("", log.fault) << config;
    if (c.warning) {
      EXPECT_EQ(1u, Count(log.text, c.warning)) << config << "\n" << log.text;
    } else {
      EXPECT_EQ(0u, Count(log.text, " is refused") + Count(log.text, " is ignored")) << config << "\n" << log.text;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Scenarios, GlideWindowNested,
    testing::Values(NestedCase{"glide2x.dll", "close", "open", "same", kCloseIgnored},
                    NestedCase{"glide2x.dll", "close", "reopen", "same", kCloseIgnored},
                    NestedCase{"glide2x.dll", "open", "open", "same", kOpenRefused},
                    NestedCase{"glide2x.dll", "shutdown", "reopen", "same", kShutdownSameThread},
                    NestedCase{"glide2x.dll", "close", "open", "other", kCloseIgnored},
                    NestedCase{"glide2x.dll", "shutdown", "open", "other", kShutdownOtherThread},
                    NestedCase{"glide3x.dll", "close", "open", "same", kCloseIgnored},
                    NestedCase{"glide3x.dll", "close", "reopen", "same", kCloseIgnored},
                    NestedCase{"glide3x.dll", "open", "reopen", "same", kOpenRefused},
                    NestedCase{"glide3x.dll", "close", "reopen", "other", kCloseIgnored},
                    NestedCase{"glide3x.dll", "open", "open", "other", kOpenRefused},
                    NestedCase{"glide2x.dll", "set", "open", "same", nullptr},
                    NestedCase{"glide3x.dll", "set", "reopen", "other", nullptr},
                    NestedCase{"glide.dll", "set", "open", "same", nullptr},
                    NestedCase{"glide.dll", "open", "open", "same", kOpenRefused},
                    NestedCase{"glide.dll", "open", "reopen", "same", kOpenRefused}),
    [](const testing::TestParamInfo<NestedCase>& info) { return CaseName(info.param); });

}  // namespace
}  // namespace vexa
