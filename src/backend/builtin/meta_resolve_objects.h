#pragma once

#include "backend/skeleton_log.h"

namespace vexa {

class VexaDevice;

// Skeleton: the cache of built-in resolve pipelines is not built yet; this
// stand-in only marks when the device creates and destroys it.
class VexaMetaResolveObjects {
public:
  explicit VexaMetaResolveObjects(VexaDevice*) : m_lifetime("VexaMetaResolveObjects") {}

private:
  VexaSkeletonLifetime m_lifetime;
};

}  // namespace vexa
