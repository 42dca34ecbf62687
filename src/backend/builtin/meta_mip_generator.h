#pragma once

#include "backend/skeleton_log.h"

namespace vexa {

class VexaDevice;

// Skeleton: the cache of built-in mip-generation pipelines is not built yet; this
// stand-in only marks when the device creates and destroys it.
class VexaMetaMipGenerator {
public:
  explicit VexaMetaMipGenerator(VexaDevice*) : m_lifetime("VexaMetaMipGenerator") {}

private:
  VexaSkeletonLifetime m_lifetime;
};

}  // namespace vexa
