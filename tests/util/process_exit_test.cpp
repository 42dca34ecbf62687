// The callback before the process's end runs once, on the ending thread,
// while the process's other threads still run, for each way a program
// reaches ExitProcess: a return from main, exit() from the main thread or
// another one, and ExitProcess itself. A second thread ending the process
// meanwhile waits for the callback, answering the messages its windows are
// sent. It is left out where its waits
// could hang the end: on a thread of the library's own, and after a
// terminate. Each run is a process of its own (process_exit_probe).
#include <gtest/gtest.h>

#include <string>

#include "support/win32_env.h"
#include "support/win32_process.h"
#include "util/utf.h"

namespace vexa {
namespace {

struct ExitCase {
  const char* ending;
  DWORD exitCode;
  bool heard;
  // What the callback's own steps say, before it looks at the worker.
  const char* during = "";
};

class ProcessExit : public testing::TestWithParam<ExitCase> {};

TEST_P(ProcessExit, CallsBackWhileOtherThreadsRun) {
  const ExitCase& exitCase = GetParam();
  test::TempFolder folder;
  const test::HelperRun run = test::runHelperCapturing(L"process_exit_probe", str::tows(exitCase.ending),
                                                       folder.file("output.txt"), 60000);
  ASSERT_TRUE(run.ended);
  EXPECT_EQ(exitCase.exitCode, run.exitCode);
  const std::string installed =
      "entries taken\n"
      "a second callback is ignored\n";
  if (exitCase.heard) {
    EXPECT_EQ(installed + "heard before the exit\n" + exitCase.during +
                  "the worker still runs\n"
                  "the worker joined\n",
              run.output);
  } else {
    EXPECT_TRUE(run.output.starts_with(installed)) << run.output;
    EXPECT_EQ(std::string::npos, run.output.find("heard")) << run.output;
  }
}

INSTANTIATE_TEST_SUITE_P(Endings, ProcessExit,
                         testing::Values(ExitCase{"return", 0, true}, ExitCase{"exit", 0, true},
                                         ExitCase{"exit-process", 0, true}, ExitCase{"exit-on-other-thread", 0, true},
                                         ExitCase{"exit-on-two-threads", 0, true, "the second end answered a message\n"},
                                         ExitCase{"exit-on-library-thread", 0, false},
                                         ExitCase{"terminate", 3, false}),
                         [](const testing::TestParamInfo<ExitCase>& info) {
                           std::string name = info.param.ending;
                           std::erase(name, '-');
                           return name;
                         });

}  // namespace
}  // namespace vexa
