#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <vector>

#include "backend/pipelines/graphics_state.h"
#include "backend/pipelines/pipeline_worker_classes.h"
#include "util/thread.h"

namespace vexa {

class VexaGraphicsPipeline;
class VexaShaderPipelineLibrary;

// One background compile: a shader library, or the complete pipeline of a
// graphics pipeline object for a copy of one state.
struct VexaPipelineJob {
  VexaShaderPipelineLibrary* library = nullptr;
  VexaGraphicsPipeline* pipeline = nullptr;
  VexaGraphicsPipelineStateInfo state;
};

// The device's compiler threads, started with the first job. Three queues
// of falling priority; each thread serves the queues up to its class.
class VexaPipelineWorkers {
public:
  explicit VexaPipelineWorkers(int32_t numCompilerThreads) : m_numCompilerThreads(numCompilerThreads) {}
  ~VexaPipelineWorkers();

  VexaPipelineWorkers(const VexaPipelineWorkers&) = delete;
  VexaPipelineWorkers& operator=(const VexaPipelineWorkers&) = delete;

  void queueGraphicsPipeline(VexaGraphicsPipeline* pipeline, const VexaGraphicsPipelineStateInfo& state,
                             VexaPipelinePriority priority);
  void queueShaderLibrary(VexaShaderPipelineLibrary* library, VexaPipelinePriority priority);

  // Joins the threads, each once its job under way is done; the jobs still
  // queued wait, and the next queued job starts the threads again.
  void stopWorkers();

  // Read without the lock by the device's statistics.
  std::atomic<uint64_t> tasksTotal = 0;
  std::atomic<uint64_t> tasksCompleted = 0;

private:
  struct Bucket {
    condition_variable cond;
    std::deque<VexaPipelineJob> queue;
    uint32_t idleWorkers = 0;
  };

  const int32_t m_numCompilerThreads;
  mutex m_lock;
  Bucket m_buckets[3];
  bool m_workersRunning = false;
  // Counts the stops: a worker ends when it changed since its start, even
  // when a restart already runs the next threads.
  uint32_t m_generation = 0;
  std::vector<thread> m_threads;

  void queueJob(const VexaPipelineJob& job, VexaPipelinePriority priority);
  void startWorkers();
  void notifyWorkers(uint32_t priority);
  void runWorker(uint32_t workerClass, uint32_t generation);
  static void runJob(const VexaPipelineJob& job);
};

}  // namespace vexa
