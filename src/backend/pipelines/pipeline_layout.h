#pragma once

#include <cstdint>

#include <vulkan/vulkan.h>

namespace vexa {

// Skeleton: the pipeline layout with its set layouts, binding maps and
// push-data remapping is not built yet. This stand-in carries what a
// built-in pipeline needs of it: the Vulkan layout and, in the
// descriptor-heap model, the set-and-binding mappings its shaders use. It
// owns neither.
class VexaPipelineLayout {
public:
  explicit VexaPipelineLayout(VkPipelineLayout layout, uint32_t mappingCount = 0,
                              const VkDescriptorSetAndBindingMappingEXT* mappings = nullptr)
      : m_layout(layout), m_mappingCount(mappingCount), m_mappings(mappings) {}

  VkPipelineLayout getPipelineLayout() const { return m_layout; }
  uint32_t getMappingCount() const { return m_mappingCount; }
  const VkDescriptorSetAndBindingMappingEXT* getMappings() const { return m_mappings; }

private:
  VkPipelineLayout m_layout;
  uint32_t m_mappingCount;
  const VkDescriptorSetAndBindingMappingEXT* m_mappings;
};

}  // namespace vexa
