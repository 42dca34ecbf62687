#pragma once

#include <vulkan/vulkan.h>

#include "backend/pipelines/pipeline_state_parts.h"

namespace vexa {

class VexaDevice;

// The two fixed-function sides of a linked pipeline, one Vulkan pipeline
// library per distinct state part. The pipeline manager keeps them at
// fixed addresses until the device goes; a base pipeline refers to them by
// address and handle. Both constructors throw VexaError when Vulkan
// refuses the library.

class VexaGraphicsPipelineVertexInputLibrary {
public:
  VexaGraphicsPipelineVertexInputLibrary(VexaDevice* device, const VexaGraphicsPipelineVertexInputState& state);
  ~VexaGraphicsPipelineVertexInputLibrary();

  VexaGraphicsPipelineVertexInputLibrary(const VexaGraphicsPipelineVertexInputLibrary&) = delete;
  VexaGraphicsPipelineVertexInputLibrary& operator=(const VexaGraphicsPipelineVertexInputLibrary&) = delete;

  VkPipeline getHandle() const { return m_handle; }

private:
  VexaDevice* m_device;
  VkPipeline m_handle = VK_NULL_HANDLE;
};

class VexaGraphicsPipelineFragmentOutputLibrary {
public:
  VexaGraphicsPipelineFragmentOutputLibrary(VexaDevice* device, const VexaGraphicsPipelineFragmentOutputState& state);
  ~VexaGraphicsPipelineFragmentOutputLibrary();

  VexaGraphicsPipelineFragmentOutputLibrary(const VexaGraphicsPipelineFragmentOutputLibrary&) = delete;
  VexaGraphicsPipelineFragmentOutputLibrary& operator=(const VexaGraphicsPipelineFragmentOutputLibrary&) = delete;

  VkPipeline getHandle() const { return m_handle; }

private:
  VexaDevice* m_device;
  VkPipeline m_handle = VK_NULL_HANDLE;
};

}  // namespace vexa
