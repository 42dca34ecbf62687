// Each library fed a seeded random call sequence (glide_call_fuzz, a
// process per run on lavapipe with the validation layer on): every call
// returns, nothing faults, and a fresh output draws right afterwards. The
// seeds are fixed so a failure repeats; the program names the call that
// faulted or hung.
#include <gtest/gtest.h>

#include <string>

#include "glide/glide_test_name.h"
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

TEST_P(GlideCallFuzz, EveryCallReturnsAndLaterDrawsAreRight) {
  const FuzzCase& c = GetParam();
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
