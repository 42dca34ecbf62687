// The callback before the process's end runs once, on the ending thread,
// while the process's other threads still run, for each way a program
// reaches ExitProcess: a return from main, exit() from the main thread or
// another one, and ExitProcess itself. Each run is a process of its own
// (process_exit_probe).
#include <gtest/gtest.h>

#include <string>

#include "support/win32_env.h"
#include "support/win32_process.h"
#include "util/utf.h"

namespace vexa {
namespace {

class ProcessExit : public testing::TestWithParam<const char*> {};

TEST_P(ProcessExit, CallsBackWhileOtherThreadsRun) {
  test::TempFolder folder;
  const test::HelperRun run =
      test::runHelperCapturing(L"process_exit_probe", str::tows(GetParam()), folder.file("output.txt"), 60000);
  ASSERT_TRUE(run.ended);
  EXPECT_EQ(0u, run.exitCode);
  EXPECT_EQ(
      "entries taken\n"
      "a second callback is ignored\n"
      "heard before the exit\n"
      "the worker still runs\n"
      "the worker joined\n",
      run.output);
}

INSTANTIATE_TEST_SUITE_P(Endings, ProcessExit, testing::Values("return", "exit", "exit-process", "exit-on-other-thread"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           std::erase(name, '-');
                           return name;
                         });

}  // namespace
}  // namespace vexa
