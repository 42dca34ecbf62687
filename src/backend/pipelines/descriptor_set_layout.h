#pragma once

#include <cstdint>

#include <vulkan/vulkan.h>

namespace vexa {

// Skeleton: the set layout built from its key is not built yet. This
// stand-in carries what binding resources reads of it in the legacy
// model: the Vulkan set layout, its number of bindings and the update
// template that writes one 24-byte descriptor-info slot per descriptor in
// binding order. It owns none of them.
class VexaDescriptorSetLayout {
public:
  VexaDescriptorSetLayout(VkDescriptorSetLayout layout, uint32_t bindingCount,
                          VkDescriptorUpdateTemplate updateTemplate)
      : m_layout(layout), m_bindingCount(bindingCount), m_updateTemplate(updateTemplate) {}

  VkDescriptorSetLayout getSetLayout() const { return m_layout; }
  uint32_t getBindingCount() const { return m_bindingCount; }
  VkDescriptorUpdateTemplate getUpdateTemplate() const { return m_updateTemplate; }

private:
  VkDescriptorSetLayout m_layout;
  uint32_t m_bindingCount;
  VkDescriptorUpdateTemplate m_updateTemplate;
};

}  // namespace vexa
