#include "irkit/spirv/resource_mapping.h"

#include <bit>

namespace irkit::spirv {

DescriptorBinding BasicResourceMapping::mapDescriptor(ir::ScalarType resourceClass,
    uint32_t registerSpace, uint32_t registerIndex) {
  return DescriptorBinding { .set = 0, .binding = m_nextBinding++ };
}

uint32_t BasicResourceMapping::mapPushData(ir::ShaderStage stages) {
  uint32_t mask = uint32_t(stages);

  // Data shared by several stages, and compute, which is alone in its
  // pipeline, start at the beginning of the push-data block.
  if (std::popcount(mask) > 1 || stages == ir::ShaderStage::Compute)
    return 0;

  return 64u + 32u * uint32_t(std::countr_zero(mask));
}

}
