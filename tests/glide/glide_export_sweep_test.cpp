// Every export of the three libraries fed all-zero and extreme arguments in
// each stage of a library's life (glide_export_sweep, a process per run on
// lavapipe with the validation layer on), after a shutdown both with the
// device kept and with it destroyed: each run returns from every call,
// makes no device and logs nothing before grGlideInit, and draws right
// afterwards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "glide/glide_test_name.h"
#include "support/win32_env.h"
#include "support/win32_process.h"
#include "util/utf.h"

namespace vexa {
namespace {

struct SweepCase {
  const char* library;
  const char* stage;
  // VEXA_CONFIG of the run, null for the defaults.
  const char* config;
};

class GlideExportSweep : public testing::TestWithParam<SweepCase> {};

TEST_P(GlideExportSweep, EveryCallReturnsAndLaterDrawsAreRight) {
  const SweepCase& c = GetParam();
  test::ScopedEnv config("VEXA_CONFIG", c.config);
  test::TempFolder folder;
  const test::HelperRun run = test::runHelperCapturing(
      L"glide_export_sweep", str::tows((std::string(c.library) + " " + c.stage).c_str()), folder.file("output.txt"),
      240000);
  ASSERT_TRUE(run.ended) << run.output;
  EXPECT_EQ(0u, run.exitCode) << run.output;
}

std::vector<SweepCase> AllCases() {
  std::vector<SweepCase> cases;
  for (const char* library : {"glide.dll", "glide2x.dll", "glide3x.dll"})
    for (const char* stage : {"before", "init", "open", "after"})
      cases.push_back({library, stage, nullptr});
  for (const char* library : {"glide.dll", "glide2x.dll", "glide3x.dll"})
    cases.push_back({library, "after", "glide.deviceReset=false"});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Libraries, GlideExportSweep, testing::ValuesIn(AllCases()),
                         [](const testing::TestParamInfo<SweepCase>& info) {
                           return test::GlideTestName(std::string(info.param.library) + "_" + info.param.stage +
                                                      (info.param.config ? "_noreset" : ""));
                         });

}  // namespace
}  // namespace vexa
