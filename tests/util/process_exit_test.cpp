// The callback before the process's end runs once, on the ending thread,
// while the process's other threads still run, for each way a program
// reaches ExitProcess: a return from main, exit() from the main thread or
// another one, and ExitProcess itself. A second thread ending the process
// meanwhile waits for the callback, answering the messages its windows are
// sent, and then for the first end to end the process, so another module's
// hook on the way runs once. It is left out where its waits
// could hang the end: on a thread of the library's own, and after a
// terminate. Each run is a process of its own (process_exit_probe).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/win32_env.h"
#include "support/win32_process.h"
#include "util/exit_process_imports.h"
#include "util/image_with_imports.h"
#include "util/process_exit.h"
#include "util/utf.h"

namespace vexa {
namespace {

struct ExitCase {
  const char* ending;
  DWORD exitCode;
  bool heard;
  // What the callback's own steps say, before it looks at the worker.
  const char* during = "";
  // What is said after the callback.
  const char* after = "";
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
                  "the worker joined\n" + exitCase.after,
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
                                         // Once: the second end waits on
                                         // for the first one's to end it,
                                         // answering messages.
                                         ExitCase{"exit-on-two-threads-hooked", 0, true,
                                                  "the second end answered a message\n",
                                                  "a foreign hook ran\nthe second end answered a message\n"},
                                         ExitCase{"exit-on-library-thread", 0, false},
                                         ExitCase{"terminate", 3, false}),
                         [](const testing::TestParamInfo<ExitCase>& info) {
                           std::string name = info.param.ending;
                           std::erase(name, '-');
                           return name;
                         });

// The take of entries that other modules' hooks hold, in a module image
// built in memory: each entry gets a hook of its own, which goes on to what
// that entry held when it was taken. An end through the hook ends no
// process here: what it goes on to is a stand-in that notes its code.
UINT g_firstHookCode = 0;
UINT g_secondHookCode = 0;
void WINAPI FirstForeignHook(UINT code) { g_firstHookCode = code; }
void WINAPI SecondForeignHook(UINT code) { g_secondHookCode = code; }

using TakenExitProcessFn = void(WINAPI*)(UINT);

void EndThrough(const uintptr_t* slot, UINT code) { reinterpret_cast<TakenExitProcessFn>(*slot)(code); }

class ProcessExitEntries : public testing::Test {
 protected:
  void SetUp() override {
    g_firstHookCode = 0;
    g_secondHookCode = 0;
  }

  const ExitProcessAddresses m_addresses = exitProcessAddresses();
  const test::ImageWithImports m_image{{{"KERNEL32.dll", "ExitProcess", false, true},
                                        {"KERNEL32.dll", "ExitProcess", false, true}},
                                       m_addresses[0]};
};

TEST_F(ProcessExitEntries, EachEntryGoesOnToWhatItHeld) {
  *m_image.Slot(0) = reinterpret_cast<uintptr_t>(&FirstForeignHook);
  *m_image.Slot(1) = reinterpret_cast<uintptr_t>(&SecondForeignHook);
  const std::vector<ExitProcessImport> entries = exitProcessImports(m_image.Base(), m_addresses);
  ASSERT_EQ(2u, entries.size());
  for (const ExitProcessImport& entry : entries)
    ASSERT_TRUE(takeExitProcessEntry(entry));
  EXPECT_NE(*m_image.Slot(0), *m_image.Slot(1));
  EndThrough(m_image.Slot(1), 9);
  EXPECT_EQ(0u, g_firstHookCode);
  EXPECT_EQ(9u, g_secondHookCode);
  EndThrough(m_image.Slot(0), 7);
  EXPECT_EQ(7u, g_firstHookCode);
}

// Another module hooks the entry after the scan found it and before the
// take: the take goes on to that hook, not to what the scan saw.
TEST_F(ProcessExitEntries, AnEntryWrittenAfterTheScanGoesOnToTheNewHook) {
  *m_image.Slot(0) = reinterpret_cast<uintptr_t>(&FirstForeignHook);
  const std::vector<ExitProcessImport> entries = exitProcessImports(m_image.Base(), m_addresses);
  ASSERT_LE(1u, entries.size());
  ASSERT_EQ(m_image.Slot(0), entries[0].slot);
  *m_image.Slot(0) = reinterpret_cast<uintptr_t>(&SecondForeignHook);
  ASSERT_TRUE(takeExitProcessEntry(entries[0]));
  EXPECT_NE(reinterpret_cast<uintptr_t>(&SecondForeignHook), *m_image.Slot(0));
  EndThrough(m_image.Slot(0), 5);
  EXPECT_EQ(0u, g_firstHookCode);
  EXPECT_EQ(5u, g_secondHookCode);
}

}  // namespace
}  // namespace vexa
