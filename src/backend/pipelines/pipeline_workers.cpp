/*
 * Runs background compiles on a set of threads that share three queues under one lock. Queueing a
 * job starts the threads if none run, appends the job and wakes an idle thread that may serve it;
 * that thread compiles outside the lock and then looks for more. Stopping raises a generation
 * number that each thread compares with its own, so old threads end even while new ones start.
 */
#include "backend/pipelines/pipeline_workers.h"

#include <exception>
#include <mutex>

#include "backend/pipelines/graphics_pipeline.h"
#include "backend/shaders/shader_pipeline_library.h"
#include "util/env.h"
#include "util/error.h"
#include "util/format.h"
#include "util/log.h"
#include "util/worker_task.h"

namespace vexa {

// The threads use the lock and the queues, so they are joined before these members are destroyed.
VexaPipelineWorkers::~VexaPipelineWorkers() { stopWorkers(); }

void VexaPipelineWorkers::queueGraphicsPipeline(VexaGraphicsPipeline* pipeline,
                                                const VexaGraphicsPipelineStateInfo& state,
                                                VexaPipelinePriority priority) {
  std::lock_guard lock(m_lock);
  startWorkers();
  // Taken before a worker can see the job; runJob gives it back after the compile.
  pipeline->acquirePipeline();
  queueJob({nullptr, pipeline, state}, priority);
}

void VexaPipelineWorkers::queueShaderLibrary(VexaShaderPipelineLibrary* library, VexaPipelinePriority priority) {
  std::lock_guard lock(m_lock);
  startWorkers();
  // No reference is taken here, so the library must exist until its job has run.
  queueJob({library, nullptr, {}}, priority);
}

void VexaPipelineWorkers::queueJob(const VexaPipelineJob& job, VexaPipelinePriority priority) {
  tasksTotal.fetch_add(1);
  m_buckets[uint32_t(priority)].queue.push_back(job);
  notifyWorkers(uint32_t(priority));
}

void VexaPipelineWorkers::stopWorkers() {
  std::vector<thread> stopped;
  {
    std::lock_guard lock(m_lock);
    if (!m_workersRunning)
      return;
    m_workersRunning = false;
    m_generation++;
    stopped = std::move(m_threads);
    m_threads.clear();
    for (Bucket& bucket : m_buckets)
      bucket.cond.notify_all();
  }
  // Joined without the lock: a worker needs it to see the new generation, so holding it here would
  // deadlock.
  for (thread& worker : stopped)
    worker.join();
}

void VexaPipelineWorkers::startWorkers() {
  if (m_workersRunning)
    return;
  m_workersRunning = true;

  // For 8 requested threads the classes are 2, 2, 1, 1, 1, 0, 0, 0.
  const std::vector<uint32_t> classes = getCompilerThreadClasses(m_numCompilerThreads, thread::hardware_concurrency());
  m_threads.reserve(classes.size());
  for (uint32_t workerClass : classes) {
    try {
      m_threads.emplace_back([this, workerClass, generation = m_generation] { runWorker(workerClass, generation); });
    } catch (const std::exception& error) {
      // The threads that did start serve every queue, as the first one
      // always has the widest class; with none a later job tries again.
      Logger::err(str::format("VEXA: Failed to start compiler thread: ", error.what()));
      m_workersRunning = !m_threads.empty();
      break;
    }
    m_threads.back().setPriority(ThreadPriority::Lowest);
  }
  if (!m_threads.empty())
    Logger::info(str::format("VEXA: Using ", uint32_t(m_threads.size()), " compiler threads"));
}

// Prefers the narrowest class that may take the job, which keeps wider threads free for lower
// priorities: Normal tries class 1, then 2. With no thread idle nobody is woken, as a busy one
// scans the queues before it waits.
void VexaPipelineWorkers::notifyWorkers(uint32_t priority) {
  if (priority > 2u)
    return;
  if (m_buckets[priority].idleWorkers) {
    m_buckets[priority].cond.notify_one();
  } else if (priority < 2u && m_buckets[priority + 1u].idleWorkers) {
    m_buckets[priority + 1u].cond.notify_one();
  } else if (priority == 0u && m_buckets[2].idleWorkers) {
    m_buckets[2].cond.notify_one();
  }
}

void VexaPipelineWorkers::runWorker(uint32_t workerClass, uint32_t generation) {
  env::setThreadName(getCompilerThreadName(workerClass));
  Bucket& own = m_buckets[workerClass];
  for (;;) {
    VexaPipelineJob job;
    {
      std::unique_lock lock(m_lock);
      own.idleWorkers++;
      for (bool found = false; !found;) {
        // A stopped worker takes no job: what is queued waits for the
        // threads of a restart.
        if (m_generation != generation) {
          own.idleWorkers--;
          return;
        }
        for (uint32_t priority = 0; priority <= workerClass && !found; priority++) {
          std::deque<VexaPipelineJob>& queue = m_buckets[priority].queue;
          if (!queue.empty()) {
            job = queue.front();
            queue.pop_front();
            found = true;
          }
        }
        // A wake-up promises no job, since another thread may have taken it, so the loop checks
        // generation and queues again.
        if (!found)
          own.cond.wait(lock);
      }
      own.idleWorkers--;
    }
    runJob(job);
    tasksCompleted.fetch_add(1);
  }
}

void VexaPipelineWorkers::runJob(const VexaPipelineJob& job) {
  // Nothing a compile throws may end the thread: the job counts as done.
  runWorkerTask("VEXA: Compiler thread", [&] {
    if (job.library)
      job.library->compilePipeline();
    else if (job.pipeline)
      job.pipeline->compileOptimizedPipeline(job.state);
  });
  // Stands outside the task so that the reference is dropped even if the compile threw.
  if (job.pipeline)
    job.pipeline->releasePipeline();
}

}  // namespace vexa
