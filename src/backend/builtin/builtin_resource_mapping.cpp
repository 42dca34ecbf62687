#include "backend/builtin/builtin_resource_mapping.h"

namespace vexa {

irkit::spirv::DescriptorBinding VexaBuiltInResourceMapping::mapDescriptor(irkit::ir::ScalarType resourceClass,
    uint32_t, uint32_t registerIndex) {
  // Built-ins declare everything in space 0, so only the kind picks the set.
  const uint32_t set = resourceClass == irkit::ir::ScalarType::Sampler ? 0u : m_resourceSet;
  return { .set = set, .binding = registerIndex };
}

uint32_t VexaBuiltInResourceMapping::mapPushData(irkit::ir::ShaderStage) {
  return 0;
}

}  // namespace vexa
