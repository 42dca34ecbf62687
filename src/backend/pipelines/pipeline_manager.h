#pragma once

#include <atomic>
#include <cstdint>

#include "backend/skeleton_log.h"

namespace vexa {

class VexaDevice;

struct VexaPipelineCount {
  uint32_t numGraphicsPipelines = 0;
  uint32_t numGraphicsLibraries = 0;
  uint32_t numComputePipelines = 0;
};

// Skeleton: the pipeline manager with its caches and compiler workers is
// not built yet. This stand-in holds what the device reads of it (counts
// and job counters, all zero) and takes the call that stops the workers.
class VexaPipelineManager {
public:
  explicit VexaPipelineManager(VexaDevice*) : m_lifetime("VexaPipelineManager") {}

  VexaPipelineCount getStats() const { return {}; }

  void stopWorkerThreads() { logSkeleton(m_lifetime.service(), "stopWorkerThreads"); }

  // Raised by the compiler workers; read without a lock.
  std::atomic<uint64_t> jobsQueued = 0;
  std::atomic<uint64_t> jobsCompleted = 0;

private:
  VexaSkeletonLifetime m_lifetime;
};

}  // namespace vexa
