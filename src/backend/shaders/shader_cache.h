#pragma once

#include "backend/skeleton_log.h"
#include "util/rc.h"

namespace vexa {

// Skeleton: the on-disk IR shader cache is not built yet. This stand-in only
// shows that a device asked for the cache; each request gets a cache of its
// own instead of the process-wide one.
class VexaShaderCache : public RcObject {
public:
  static Rc<VexaShaderCache> getInstance() {
    logSkeleton("VexaShaderCache", "getInstance");
    return new VexaShaderCache();
  }

private:
  VexaShaderCache() : m_lifetime("VexaShaderCache") {}

  VexaSkeletonLifetime m_lifetime;
};

}  // namespace vexa
