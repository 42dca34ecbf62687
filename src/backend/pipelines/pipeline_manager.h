#pragma once

#include <atomic>
#include <cstdint>

#include "backend/skeleton_log.h"
#include "util/rc.h"

namespace vexa {

class VexaDevice;
class VexaShader;

struct VexaPipelineCount {
  uint32_t numGraphicsPipelines = 0;
  uint32_t numGraphicsLibraries = 0;
  uint32_t numComputePipelines = 0;
};

// Skeleton: the pipeline manager with its caches and compiler workers is
// not built yet. This stand-in holds what the device reads of it (counts
// and job counters, all zero) and takes the calls that queue shader
// libraries and stop the workers.
class VexaPipelineManager {
public:
  explicit VexaPipelineManager(VexaDevice*) : m_lifetime("VexaPipelineManager") {}

  VexaPipelineCount getStats() const { return {}; }

  void registerShader(const Rc<VexaShader>&) { logSkeleton(m_lifetime.service(), "registerShader"); }
  void requestCompileShader(const Rc<VexaShader>&) { logSkeleton(m_lifetime.service(), "requestCompileShader"); }

  void stopWorkerThreads() { logSkeleton(m_lifetime.service(), "stopWorkerThreads"); }

  // Raised by the compiler workers; read without a lock.
  std::atomic<uint64_t> jobsQueued = 0;
  std::atomic<uint64_t> jobsCompleted = 0;

private:
  VexaSkeletonLifetime m_lifetime;
};

}  // namespace vexa
