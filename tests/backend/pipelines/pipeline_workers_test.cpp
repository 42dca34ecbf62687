#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "backend/pipelines/pipeline_workers.h"
#include "support/log_watch.h"

namespace vexa {
namespace {

using test::LogWatch;

void waitForJobs(const VexaPipelineWorkers& workers) {
  // Empty jobs finish at once; the bound only keeps a broken pool from
  // hanging the run.
  for (int i = 0; i < 10000 && workers.tasksCompleted.load() < workers.tasksTotal.load(); i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST(PipelineWorkersTest, ThreadsStartWithTheFirstJobAndStopOnce) {
  LogWatch log;
  VexaPipelineWorkers workers(3);
  EXPECT_EQ(0u, log.count("compiler threads"));

  for (VexaPipelinePriority priority : {VexaPipelinePriority::High, VexaPipelinePriority::Normal,
                                        VexaPipelinePriority::Low, VexaPipelinePriority::Low})
    workers.queueShaderLibrary(nullptr, priority);
  waitForJobs(workers);
  EXPECT_EQ(4u, workers.tasksTotal.load());
  EXPECT_EQ(4u, workers.tasksCompleted.load());
  EXPECT_EQ(1u, log.count("info:  VEXA: Using 3 compiler threads\n"));

  workers.stopWorkers();
  workers.stopWorkers();

  // A later job starts a fresh set of threads.
  workers.queueShaderLibrary(nullptr, VexaPipelinePriority::Low);
  waitForJobs(workers);
  EXPECT_EQ(5u, workers.tasksCompleted.load());
  EXPECT_EQ(2u, log.count("info:  VEXA: Using 3 compiler threads\n"));
}

}  // namespace
}  // namespace vexa
