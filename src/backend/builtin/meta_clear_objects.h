#pragma once

#include "backend/skeleton_log.h"

namespace vexa {

class VexaDevice;

// Skeleton: the cache of built-in compute clear pipelines is not built yet; this
// stand-in only marks when the device creates and destroys it.
class VexaMetaClearObjects {
public:
  explicit VexaMetaClearObjects(VexaDevice*) : m_lifetime("VexaMetaClearObjects") {}

private:
  VexaSkeletonLifetime m_lifetime;
};

}  // namespace vexa
