#pragma once

#include "backend/skeleton_log.h"

namespace vexa {

class VexaDevice;

// Skeleton: the shared sampler pool is not built yet; this stand-in only
// marks its place among the device's services.
class VexaSamplerPool {
public:
  explicit VexaSamplerPool(VexaDevice*) : m_lifetime("VexaSamplerPool") {}

private:
  VexaSkeletonLifetime m_lifetime;
};

}  // namespace vexa
