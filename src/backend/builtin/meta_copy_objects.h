#pragma once

#include "backend/skeleton_log.h"

namespace vexa {

class VexaDevice;

// Skeleton: the cache of built-in copy pipelines is not built yet; this
// stand-in only marks when the device creates and destroys it.
class VexaMetaCopyObjects {
public:
  explicit VexaMetaCopyObjects(VexaDevice*) : m_lifetime("VexaMetaCopyObjects") {}

private:
  VexaSkeletonLifetime m_lifetime;
};

}  // namespace vexa
