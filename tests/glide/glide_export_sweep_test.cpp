// Every export of the three libraries fed all-zero arguments in each stage
// of a library's life (glide_export_sweep, a process per run on lavapipe
// with the validation layer on): each run returns from every call, prints
// no fault, and draws right afterwards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "glide/glide_test_name.h"
#include "support/win32_process.h"
#include "util/utf.h"

namespace vexa {
namespace {

struct SweepCase {
  const char* library;
  const char* stage;
};

class GlideExportSweep : public testing::TestWithParam<SweepCase> {};

TEST_P(GlideExportSweep, EveryCallReturnsAndLaterDrawsAreRight) {
  const SweepCase& c = GetParam();
  EXPECT_EQ(0u, test::runHelperProgram(L"glide_export_sweep",
                                       str::tows((std::string(c.library) + " " + c.stage).c_str())));
}

std::vector<SweepCase> AllCases() {
  std::vector<SweepCase> cases;
  for (const char* library : {"glide.dll", "glide2x.dll", "glide3x.dll"})
    for (const char* stage : {"before", "init", "open", "after"})
      cases.push_back({library, stage});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Libraries, GlideExportSweep, testing::ValuesIn(AllCases()),
                         [](const testing::TestParamInfo<SweepCase>& info) {
                           return test::GlideTestName(std::string(info.param.library) + "_" + info.param.stage);
                         });

}  // namespace
}  // namespace vexa
