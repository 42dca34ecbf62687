#pragma once

#include <vulkan/vulkan.h>

#include "backend/skeleton_log.h"

namespace vexa {

class VexaDevice;

// Skeleton: the compute mip generator and its shader are not built yet.
// Its support check already decides the context's path, answering "not
// supported" for every format, so mip chains are blitted or drawn.
class VexaMetaMipGenerator {
public:
  explicit VexaMetaMipGenerator(VexaDevice*) : m_lifetime("VexaMetaMipGenerator") {}

  bool checkFormatSupport(VkFormat) const { return false; }

private:
  VexaSkeletonLifetime m_lifetime;
};

}  // namespace vexa
