#pragma once

#include "backend/skeleton_log.h"

namespace vexa {

class VexaDevice;

// Skeleton: the pool of Vulkan events is not built yet; this stand-in only
// marks its place among the device's services.
class VexaGpuEventPool {
public:
  explicit VexaGpuEventPool(VexaDevice*) : m_lifetime("VexaGpuEventPool") {}

private:
  VexaSkeletonLifetime m_lifetime;
};

}  // namespace vexa
