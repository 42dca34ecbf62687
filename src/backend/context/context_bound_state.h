#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include <vulkan/vulkan.h>

#include "backend/context/context_push_data.h"
#include "backend/context/context_state.h"
#include "backend/memory/buffer_slice.h"
#include "backend/memory/buffer_view.h"
#include "backend/memory/image_view.h"
#include "backend/memory/sampler.h"
#include "backend/pipelines/compute_pipeline.h"
#include "backend/pipelines/graphics_shaders.h"
#include "backend/pipelines/pipeline_bindings.h"
#include "util/rc.h"

namespace vexa {

class VexaGraphicsPipeline;

constexpr uint32_t VexaSamplerSlotCount = 128;
constexpr uint32_t VexaUniformBufferSlotCount = 128;
constexpr uint32_t VexaViewSlotCount = 1024;
constexpr uint32_t VexaVertexBufferSlotCount = 32;
constexpr uint32_t VexaGraphicsPipelineLookupSize = 4096;
constexpr uint32_t VexaComputePipelineLookupSize = 256;
constexpr uint32_t VexaXfbBufferCount = 4;

struct VexaViewSlot {
  Rc<VexaBufferView> bufferView;
  Rc<VexaImageView> imageView;
};

// One element of the legacy model's descriptor writes: what a
// VkWriteDescriptorSet points at, 24 bytes as the update templates read.
union VexaLegacyDescriptorInfo {
  VkDescriptorImageInfo image;
  VkDescriptorBufferInfo buffer;
  VkBufferView bufferView;
};
static_assert(sizeof(VexaLegacyDescriptorInfo) == 24);

// Everything the front end binds for draws, and what the commit keeps of
// the pipeline it selected.
struct VexaContextBoundState {
  VexaContextState state;
  VexaGraphicsShaders shaders;
  VexaStagePushData stagePushData;
  VexaResourcePushData resourcePushData;

  std::array<VexaBufferSlice, VexaVertexBufferSlotCount> vertexBuffers;
  std::array<uint32_t, VexaVertexBufferSlotCount> vertexBufferStrides = {};
  VexaBufferSlice indexBuffer;
  VkIndexType indexType = VK_INDEX_TYPE_UINT32;

  VexaBufferSlice drawArgumentBuffer;
  VexaBufferSlice drawCountBuffer;

  std::array<VexaBufferSlice, VexaXfbBufferCount> xfbBuffers;
  std::array<VexaBufferSlice, VexaXfbBufferCount> xfbCounters;
  // The counters the running capture began with, which its end stores to.
  std::array<VexaBufferSlice, VexaXfbBufferCount> activeXfbCounters;

  Rc<VexaShader> computeShader;
  VexaComputePipeline* computePipeline = nullptr;
  std::array<VexaComputePipeline*, VexaComputePipelineLookupSize> computePipelineLookup = {};
  // No setter gives compute specialization constants: the key stays zero.
  VexaComputePipelineStateInfo computeState;

  std::array<Rc<VexaSampler>, VexaSamplerSlotCount> samplerSlots;
  std::array<VexaBufferSlice, VexaUniformBufferSlotCount> uniformBufferSlots;
  std::array<VexaViewSlot, VexaViewSlotCount> viewSlots;

  VexaGraphicsPipeline* graphicsPipeline = nullptr;
  uint32_t graphicsPipelineFlags = 0;
  std::array<VexaGraphicsPipeline*, VexaGraphicsPipelineLookupSize> graphicsPipelineLookup = {};

  // Legacy model scratch, grown to the largest pipeline seen.
  std::vector<VkWriteDescriptorSet> descriptorWrites;
  std::vector<VexaLegacyDescriptorInfo> descriptorInfos;
};

}  // namespace vexa
