#pragma once

#include <cstdint>

#include "irkit/spirv/resource_mapping.h"

namespace vexa {

// Flag bit of a built-in pipeline layout: set 0 is the device's sampler heap
// and the shader's own descriptors live in set 1.
constexpr uint8_t VexaBuiltInLayoutSamplerHeap = 1u << 0;

// Where the resources of a built-in shader live: each declaration's index
// is its binding in the pipeline layout's binding list, samplers read the
// heap in set 0, and all push data starts at byte 0 of one range.
class VexaBuiltInResourceMapping final : public irkit::spirv::ResourceMapping {
public:
  // From the flag byte the shader's pipeline layout was created with.
  explicit VexaBuiltInResourceMapping(uint8_t layoutFlags)
  : m_resourceSet(layoutFlags & VexaBuiltInLayoutSamplerHeap) { }

  irkit::spirv::DescriptorBinding mapDescriptor(irkit::ir::ScalarType resourceClass,
    uint32_t registerSpace, uint32_t registerIndex) override;

  uint32_t mapPushData(irkit::ir::ShaderStage stages) override;

  uint32_t getResourceSet() const { return m_resourceSet; }

private:
  uint32_t m_resourceSet;
};

}  // namespace vexa
