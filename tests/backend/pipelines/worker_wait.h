#pragma once

#include <windows.h>

#include "backend/pipelines/pipeline_workers.h"

namespace vexa::test {

// Empty jobs and failed compiles finish at once; the bound only keeps a
// broken pool from hanging the run.
inline void waitForJobs(const VexaPipelineWorkers& workers) {
  for (int i = 0; i < 10000 && workers.tasksCompleted.load() < workers.tasksTotal.load(); i++)
    Sleep(1);
}

}  // namespace vexa::test
