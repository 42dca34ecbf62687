/*
 * Fills the Vulkan structures that describe pipeline stages without creating shader module
 * objects. Each added stage takes the next slot in parallel arrays, and its stage info chains to
 * either inline SPIR-V or a module identifier, which in turn chains to the heap mappings if there
 * are any.
 */
#include "backend/shaders/shader_stage_info.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "backend/pipelines/pipeline_layout.h"

namespace vexa {

VexaShaderStageInfo::VexaShaderStageInfo(bool descriptorHeap, const VexaPipelineLayout* layout) {
  if (descriptorHeap) {
    m_heapMappingInfo.sType = VK_STRUCTURE_TYPE_SHADER_DESCRIPTOR_SET_AND_BINDING_MAPPING_INFO_EXT;
    m_heapMappingInfo.mappingCount = layout->getMappingCount();
    // The mappings are referenced, not copied, so the layout has to outlive the pipeline creation.
    m_heapMappingInfo.pMappings = layout->getMappings();
    m_moduleNext = &m_heapMappingInfo;
  }
}

void VexaShaderStageInfo::addStage(VkShaderStageFlagBits stage, VexaSpirvCodeBuffer&& code,
                                   const VkSpecializationInfo* specInfo) {
  const uint32_t slot = m_stageCount++;
  // The code moves into its slot first, since pCode below must point at the words this object
  // owns.
  m_codes[slot] = std::move(code);

  VkShaderModuleCreateInfo& module = m_moduleInfos[slot];
  module.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
  module.pNext = m_moduleNext;
  module.codeSize = m_codes[slot].byteSize();
  module.pCode = m_codes[slot].data();

  VkPipelineShaderStageCreateInfo& info = m_stageInfos[slot];
  info.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
  info.pNext = &module;
  info.stage = stage;
  info.pName = "main";
  // Only the pointer is kept; the caller's structure has to live until the pipeline is created.
  info.pSpecializationInfo = specInfo;
}

void VexaShaderStageInfo::addStageIdentifier(VkShaderStageFlagBits stage, const VkShaderModuleIdentifierEXT& identifier) {
  const uint32_t slot = m_stageCount++;
  const uint32_t size = std::min<uint32_t>(identifier.identifierSize, VK_MAX_SHADER_MODULE_IDENTIFIER_SIZE_EXT);
  // Copied, so buildLibraryPipeline can drop its identifier lock before it creates the pipeline.
  std::memcpy(m_identifiers[slot], identifier.identifier, size);

  VkPipelineShaderStageModuleIdentifierCreateInfoEXT& module = m_identifierInfos[slot];
  module.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_MODULE_IDENTIFIER_CREATE_INFO_EXT;
  module.pNext = m_moduleNext;
  module.identifierSize = size;
  module.pIdentifier = m_identifiers[slot];

  VkPipelineShaderStageCreateInfo& info = m_stageInfos[slot];
  info.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
  info.pNext = &module;
  info.stage = stage;
  info.pName = "main";
}

}  // namespace vexa
