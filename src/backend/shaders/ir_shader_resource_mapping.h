#pragma once

#include <cstdint>

#include "irkit/spirv/resource_mapping.h"

namespace vexa {

class VexaBindingLookup;

// Answers the SPIR-V lowering through the pipeline's binding map, so the
// code uses the pipeline layout's sets, bindings and push-data offsets;
// without a map, the shader's own numbering. Lives for one lowering.
class VexaShaderResourceMapping final : public irkit::spirv::ResourceMapping {
public:
  VexaShaderResourceMapping(uint32_t stage, const VexaBindingLookup* bindingMap)
      : m_stage(stage), m_bindingMap(bindingMap) {}

  irkit::spirv::DescriptorBinding mapDescriptor(irkit::ir::ScalarType kind, uint32_t space,
                                                uint32_t index) override;
  uint32_t mapPushData(irkit::ir::ShaderStage stages) override;

private:
  uint32_t m_stage;
  const VexaBindingLookup* m_bindingMap;
};

}  // namespace vexa
