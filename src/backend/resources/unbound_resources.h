#pragma once

#include "backend/skeleton_log.h"

namespace vexa {

class VexaDevice;

// Skeleton: the placeholder resources for unbound slots are not built yet;
// this stand-in only marks their place among the device's services.
class VexaUnboundResources {
public:
  explicit VexaUnboundResources(VexaDevice*) : m_lifetime("VexaUnboundResources") {}

private:
  VexaSkeletonLifetime m_lifetime;
};

}  // namespace vexa
