/*
 * Translates the shader's register numbering into the sets, bindings and push-data offsets that
 * the SPIR-V lowering writes. Both methods first form the shader's own numbers, then let the
 * binding map replace them if there is one.
 */
#include "backend/shaders/ir_shader_resource_mapping.h"

#include <bit>

#include "backend/pipelines/binding_lookup.h"

namespace vexa {

namespace {

// The specialization-data buffer's register space: its set whatever the kind.
constexpr uint32_t SpecDataSpace = 7;

}  // namespace

irkit::spirv::DescriptorBinding VexaShaderResourceMapping::mapDescriptor(irkit::ir::ScalarType kind, uint32_t space,
                                                                         uint32_t index) {
  const uint32_t kindValue = uint32_t(kind);
  // Kinds 22 to 26 become sets 0 to 4, the same sets the binding records use.
  uint8_t set = kindValue >= 22 && kindValue <= 26 ? uint8_t(kindValue - 22) : uint8_t(255);
  if (space == SpecDataSpace)
    set = uint8_t(SpecDataSpace);
  const VexaBindingKey key = {uint8_t(m_stage), set, uint16_t(index)};
  if (m_bindingMap) {
    if (const VexaBindingKey* mapped = m_bindingMap->findBinding(key))
      return {mapped->set, mapped->binding};
  }
  return {key.set, key.binding};
}

uint32_t VexaShaderResourceMapping::mapPushData(irkit::ir::ShaderStage stages) {
  // Blocks of exactly one stage start at byte 32, others at 0.
  const uint32_t offset = std::popcount(uint32_t(stages)) == 1 ? 32u : 0u;
  return m_bindingMap ? m_bindingMap->findPushDataOffset(m_stage, offset) : offset;
}

}  // namespace vexa
