#pragma once

#include "backend/skeleton_log.h"

namespace vexa {

class VexaDevice;

// Skeleton: the cache of built-in blit pipelines is not built yet; this
// stand-in only marks when the device creates and destroys it.
class VexaMetaBlitObjects {
public:
  explicit VexaMetaBlitObjects(VexaDevice*) : m_lifetime("VexaMetaBlitObjects") {}

private:
  VexaSkeletonLifetime m_lifetime;
};

}  // namespace vexa
