#pragma once

#include "backend/skeleton_log.h"

namespace vexa {

class VexaDevice;

// Skeleton: the pools of Vulkan queries are not built yet; this stand-in
// only marks their place among the device's services.
class VexaGpuQueryPool {
public:
  explicit VexaGpuQueryPool(VexaDevice*) : m_lifetime("VexaGpuQueryPool") {}

private:
  VexaSkeletonLifetime m_lifetime;
};

}  // namespace vexa
