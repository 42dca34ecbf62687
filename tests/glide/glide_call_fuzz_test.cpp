// Each library fed a seeded random call sequence (glide_call_fuzz, a
// process per run on lavapipe with the validation layer on): every call
// returns, nothing faults, a fresh output draws right afterwards, and the
// messages the libraries log once per process stay once. The seeds are
// fixed so a failure repeats; the program names the call that faulted or
// hung.
#include <gtest/gtest.h>

#include <string>

#include "glide/glide_test_name.h"
#include "support/library_log.h"
#include "support/win32_process.h"
#include "support/win32_env.h"
#include "util/utf.h"

namespace vexa {
namespace {

struct FuzzCase {
  const char* library;
  unsigned seed;
  unsigned calls;
};

class GlideCallFuzz : public testing::TestWithParam<FuzzCase> {};

// What games repeat every frame, logged the first time only.
constexpr const char* kOnceMessages[] = {
    "Pre-fog colour blend (GR_BLEND_PREFOG_COLOR) is unsupported: blending with ONE",
    "Triangle strip continuation is currently unsupported!",
    "Triangle fan continuation is currently unsupported!",
    "grGlideSetVertexLayout: unknown layout handle",
    "Unhandled hint: ",
    "Unexpected render buffer: ",
    " is unknown and is ignored",
    " lies outside the attribute range or off a 4-byte boundary and is ignored",
};

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    n++;
  return n;
}

TEST_P(GlideCallFuzz, EveryCallReturnsAndLaterDrawsAreRight) {
  const FuzzCase& c = GetParam();
  const std::string logFolder = test::logFolder();
  ASSERT_FALSE(logFolder.empty()) << "run through tools/wine-test, which sets TESK_LOG_PATH";
  test::TempFolder folder;
  const std::string arguments =
      std::string(c.library) + " " + std::to_string(c.seed) + " " + std::to_string(c.calls);
  // A hang inside a call is reported by the program itself after a minute.
  const test::HelperRun run =
      test::runHelperCapturing(L"glide_call_fuzz", str::tows(arguments.c_str()), folder.file("output.txt"), 240000);
  ASSERT_TRUE(run.ended) << run.output;
  EXPECT_EQ(0u, run.exitCode) << run.output;
  EXPECT_NE(std::string::npos, run.output.find("seed " + std::to_string(c.seed) + ", ")) << run.output;
  EXPECT_EQ(std::string::npos, run.output.find("terminate called")) << run.output;

  const std::string library = c.library;
  const test::LibraryLog log =
      test::readLibraryLog(logFolder + "glide_call_fuzz_" + library.substr(0, library.find('.')) + ".log");
  ASSERT_EQ("", log.fault);
  for (const char* message : kOnceMessages)
    EXPECT_GE(1u, Count(log.text, message)) << message;
}

INSTANTIATE_TEST_SUITE_P(Libraries, GlideCallFuzz,
                         testing::Values(FuzzCase{"glide.dll", 1, 1000}, FuzzCase{"glide2x.dll", 2, 1000},
                                         FuzzCase{"glide3x.dll", 3, 1000}),
                         [](const testing::TestParamInfo<FuzzCase>& info) {
                           return test::GlideTestName(std::string(info.param.library) + "_seed" +
                                                      std::to_string(info.param.seed));
                         });

}  // namespace
}  // namespace vexa
