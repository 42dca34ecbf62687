#pragma once

#include <array>
#include <cstdint>

#include <vulkan/vulkan.h>

#include "backend/pipelines/descriptor_set_layout.h"

namespace vexa {

// Bit of VexaPipelineLayout's flags: the layout starts with the global
// sampler set (descriptor heap: the sampler-heap mapping).
constexpr uint8_t VexaPipelineLayoutUsesSamplerSet = 0x1;

// What binding resources reads of a pipeline layout besides its Vulkan
// layout.
struct VexaPipelineLayoutBindingInfo {
  uint8_t flags = 0;
  VkShaderStageFlags stageMask = 0;
  // By set number, null where the layout has none.
  std::array<const VexaDescriptorSetLayout*, 4> setLayouts = {};
  VkShaderStageFlags pushDataStages = 0;
  uint16_t pushDataOffset = 0;
  uint16_t pushDataSize = 0;
};

// Skeleton: the pipeline layout with its set layouts, binding maps and
// push-data remapping is not built yet. This stand-in carries what a
// built-in pipeline needs of it (the Vulkan layout and, in the
// descriptor-heap model, the set-and-binding mappings its shaders use) and
// what binding resources reads of it. It owns none of them.
class VexaPipelineLayout {
public:
  explicit VexaPipelineLayout(VkPipelineLayout layout, uint32_t mappingCount = 0,
                              const VkDescriptorSetAndBindingMappingEXT* mappings = nullptr)
      : m_layout(layout), m_mappingCount(mappingCount), m_mappings(mappings) {}

  VexaPipelineLayout(VkPipelineLayout layout, const VexaPipelineLayoutBindingInfo& binding)
      : m_layout(layout), m_binding(binding) {}

  VkPipelineLayout getPipelineLayout() const { return m_layout; }
  uint32_t getMappingCount() const { return m_mappingCount; }
  const VkDescriptorSetAndBindingMappingEXT* getMappings() const { return m_mappings; }

  bool usesSamplerSet() const { return m_binding.flags & VexaPipelineLayoutUsesSamplerSet; }
  VkShaderStageFlags getStageMask() const { return m_binding.stageMask; }
  const VexaDescriptorSetLayout* getSetLayout(uint32_t set) const { return m_binding.setLayouts[set]; }
  VkShaderStageFlags getPushDataStages() const { return m_binding.pushDataStages; }
  uint16_t getPushDataOffset() const { return m_binding.pushDataOffset; }
  uint16_t getPushDataSize() const { return m_binding.pushDataSize; }

private:
  VkPipelineLayout m_layout;
  uint32_t m_mappingCount = 0;
  const VkDescriptorSetAndBindingMappingEXT* m_mappings = nullptr;
  VexaPipelineLayoutBindingInfo m_binding;
};

}  // namespace vexa
