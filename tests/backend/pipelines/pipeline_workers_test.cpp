/*
 * Runs the worker pool with real threads and checks its job counters and log, first with empty
 * jobs and then with a compile that throws. Jobs finish on other threads, so waitForJobs has to
 * come between queueing and reading the results.
 */
#include <gtest/gtest.h>

#include "pipeline_device_fixture.h"
#include "stub_shader.h"

namespace vexa {
namespace {

using test::LogWatch;
using test::StubShader;
using test::waitForJobs;

TEST(PipelineWorkersTest, ThreadsStartWithTheFirstJobAndStopOnce) {
  LogWatch log;
  VexaPipelineWorkers workers(3);
  EXPECT_EQ(0u, log.count("compiler threads"));

  // A null library makes an empty job that still counts as queued and completed.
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
  // The counters run on across a stop: four earlier jobs plus this one.
  EXPECT_EQ(5u, workers.tasksCompleted.load());
  EXPECT_EQ(2u, log.count("info:  VEXA: Using 3 compiler threads\n"));
}

using PipelineWorkersDeviceTest = test::PipelineDeviceTest;

TEST_F(PipelineWorkersDeviceTest, AFailingCompileEndsItsJobAndNotTheThread) {
  m_errorsExpected = true;
  VexaGraphicsShaders broken = shaders();
  // This stub is never given code, so getCode throws while the pipeline compiles.
  broken.fs = new StubShader("no code", VK_SHADER_STAGE_FRAGMENT_BIT, 0x1, 0x1);
  VexaGraphicsPipeline* pipeline = manager().createGraphicsPipeline(broken);
  VexaPipelineWorkers& workers = manager().getWorkers();

  workers.queueGraphicsPipeline(pipeline, triangleState(), VexaPipelinePriority::Low);
  waitForJobs(workers);
  // The empty job can only complete if the pool outlived the exception; the failed job counts as
  // completed too, which makes two.
  workers.queueShaderLibrary(nullptr, VexaPipelinePriority::Low);
  waitForJobs(workers);
  EXPECT_EQ(2u, workers.tasksCompleted.load());
  EXPECT_EQ(1u, m_log.count("err:   VexaGraphicsPipeline: Failed to compile pipeline: StubShader: no code\n"));
  EXPECT_EQ(VkPipeline(VK_NULL_HANDLE), pipeline->getPipelineHandle(triangleState()).handle);
}

}  // namespace
}  // namespace vexa
