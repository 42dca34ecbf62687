#pragma once

#include <cstdint>

#include <vulkan/vulkan.h>

#include "backend/shaders/spirv_code_buffer.h"

namespace vexa {

class VexaPipelineLayout;

// Up to five stage descriptions for one pipeline creation, owning the code
// they point to. The stages point into the object itself, so it stays
// where it was made while Vulkan reads it.
class VexaShaderStageInfo {
public:
  static constexpr uint32_t MaxStages = 5;

  // With a descriptor heap every module carries the layout's set-and-
  // binding mappings.
  VexaShaderStageInfo(bool descriptorHeap, const VexaPipelineLayout* layout);

  VexaShaderStageInfo(const VexaShaderStageInfo&) = delete;
  VexaShaderStageInfo& operator=(const VexaShaderStageInfo&) = delete;

  // Takes the code over; the module is created inline with the pipeline.
  void addStage(VkShaderStageFlagBits stage, VexaSpirvCodeBuffer&& code, const VkSpecializationInfo* specInfo);

  // A stage the driver finds by the identifier of a module it compiled
  // before; the creation fails rather than compile when it has forgotten.
  void addStageIdentifier(VkShaderStageFlagBits stage, const VkShaderModuleIdentifierEXT& identifier);

  uint32_t getStageCount() const { return m_stageCount; }
  const VkPipelineShaderStageCreateInfo* getStageInfos() const { return m_stageInfos; }

private:
  VkShaderDescriptorSetAndBindingMappingInfoEXT m_heapMappingInfo = {};
  const void* m_moduleNext = nullptr;
  VexaSpirvCodeBuffer m_codes[MaxStages];
  VkShaderModuleCreateInfo m_moduleInfos[MaxStages] = {};
  VkPipelineShaderStageModuleIdentifierCreateInfoEXT m_identifierInfos[MaxStages] = {};
  uint8_t m_identifiers[MaxStages][VK_MAX_SHADER_MODULE_IDENTIFIER_SIZE_EXT] = {};
  VkPipelineShaderStageCreateInfo m_stageInfos[MaxStages] = {};
  uint32_t m_stageCount = 0;
};

}  // namespace vexa
