#pragma once

#include "backend/skeleton_log.h"

namespace vexa {

class VexaDevice;

// Skeleton: the table of descriptor sizes of the buffer and heap binding
// models is not built yet; this stand-in only marks its place among the
// device's services.
class VexaDescriptorSizeInfo {
public:
  explicit VexaDescriptorSizeInfo(VexaDevice*) : m_lifetime("VexaDescriptorSizeInfo") {}

private:
  VexaSkeletonLifetime m_lifetime;
};

}  // namespace vexa
