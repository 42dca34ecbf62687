#pragma once

// The Vulkan side of a legacy-model layout for binding tests: one set of
// single descriptors of the given types for the compute stage, its update
// template with one 24-byte slot per descriptor, and a pipeline layout of
// the global sampler set, that set and push data from offset 0.

#include <vector>

#include <vulkan/vulkan.h>

#include "vulkan/vulkan_device_functions.h"

namespace vexa::test {

struct LegacyBindLayout {
  VkDescriptorSetLayout setLayout = VK_NULL_HANDLE;
  VkDescriptorUpdateTemplate updateTemplate = VK_NULL_HANDLE;
  VkPipelineLayout pipelineLayout = VK_NULL_HANDLE;

  // Any handle left null tells a creation failed.
  static LegacyBindLayout create(const VexaDeviceFunctions& vk, VkDescriptorSetLayout samplerSetLayout,
                                 const std::vector<VkDescriptorType>& types, uint32_t pushDataSize) {
    LegacyBindLayout layout;
    std::vector<VkDescriptorSetLayoutBinding> bindings;
    std::vector<VkDescriptorUpdateTemplateEntry> entries;
    for (uint32_t i = 0; i < types.size(); i++) {
      bindings.push_back({i, types[i], 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr});
      entries.push_back({i, 0, 1, types[i], 24 * i, 24});
    }
    VkDescriptorSetLayoutCreateInfo setInfo = {};
    setInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
    setInfo.bindingCount = uint32_t(bindings.size());
    setInfo.pBindings = bindings.data();
    vk.vkCreateDescriptorSetLayout(vk.device(), &setInfo, nullptr, &layout.setLayout);

    VkDescriptorUpdateTemplateCreateInfo templateInfo = {};
    templateInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_UPDATE_TEMPLATE_CREATE_INFO;
    templateInfo.descriptorUpdateEntryCount = uint32_t(entries.size());
    templateInfo.pDescriptorUpdateEntries = entries.data();
    templateInfo.templateType = VK_DESCRIPTOR_UPDATE_TEMPLATE_TYPE_DESCRIPTOR_SET;
    templateInfo.descriptorSetLayout = layout.setLayout;
    vk.vkCreateDescriptorUpdateTemplate(vk.device(), &templateInfo, nullptr, &layout.updateTemplate);

    const VkDescriptorSetLayout setLayouts[2] = {samplerSetLayout, layout.setLayout};
    const VkPushConstantRange push = {VK_SHADER_STAGE_COMPUTE_BIT, 0, pushDataSize};
    VkPipelineLayoutCreateInfo layoutInfo = {};
    layoutInfo.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
    layoutInfo.setLayoutCount = 2;
    layoutInfo.pSetLayouts = setLayouts;
    layoutInfo.pushConstantRangeCount = 1;
    layoutInfo.pPushConstantRanges = &push;
    vk.vkCreatePipelineLayout(vk.device(), &layoutInfo, nullptr, &layout.pipelineLayout);
    return layout;
  }

  void destroy(const VexaDeviceFunctions& vk) {
    vk.vkDestroyPipelineLayout(vk.device(), pipelineLayout, nullptr);
    vk.vkDestroyDescriptorUpdateTemplate(vk.device(), updateTemplate, nullptr);
    vk.vkDestroyDescriptorSetLayout(vk.device(), setLayout, nullptr);
  }
};

}  // namespace vexa::test
