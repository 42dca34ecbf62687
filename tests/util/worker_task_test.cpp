#include "util/worker_task.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/log_watch.h"

namespace vexa {
namespace {

struct WorkerTaskCase {
  const char* name;
  std::function<void()> task;
  std::vector<std::string> expectedLines;
};

// Whatever a task throws comes back as false with one line naming the task;
// a task that returns logs nothing.
TEST(WorkerTask, FailureIsLoggedOnceUnderTheTaskName) {
  const WorkerTaskCase cases[] = {
      {"returns", [] {}, {}},
      {"vexa error", [] { throw VexaError("pipeline gone"); }, {"err:   worker: pipeline gone"}},
      {"std exception", [] { throw std::runtime_error("bad state"); }, {"err:   worker: bad state"}},
      {"anything else", [] { throw 3; }, {"err:   worker: Unknown exception"}},
  };
  for (const WorkerTaskCase& c : cases) {
    test::LogWatch log;
    ASSERT_TRUE(log.available()) << "run through tools/wine-test, which sets TESK_LOG_PATH";
    EXPECT_EQ(c.expectedLines.empty(), runWorkerTask("worker", c.task)) << c.name;
    EXPECT_EQ(c.expectedLines, log.lines()) << c.name;
  }
}

}  // namespace
}  // namespace vexa
