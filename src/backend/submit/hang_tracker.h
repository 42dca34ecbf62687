#pragma once

#include "backend/skeleton_log.h"

namespace vexa {

class VexaDevice;

// Skeleton: GPU hang detection is not built yet; this stand-in only marks
// its place among the device's services.
class VexaHangTracker {
public:
  explicit VexaHangTracker(VexaDevice*) : m_lifetime("VexaHangTracker") {}

private:
  VexaSkeletonLifetime m_lifetime;
};

}  // namespace vexa
