#pragma once

#include <cstdint>

#include <vulkan/vulkan.h>

#include "backend/pipelines/graphics_state.h"

namespace vexa {

// Bits of the render pass's attachment usage that the depth and stencil
// groups add.
enum VexaAttachmentUsage : uint32_t {
  VexaUsageDepthRead = 0x10000,
  VexaUsageDepthWrite = 0x20000,
  VexaUsageStencilRead = 0x40000,
  VexaUsageStencilWrite = 0x80000,
};

struct VexaDepthTestValues {
  VkBool32 testEnable = VK_FALSE;
  VkBool32 writeEnable = VK_FALSE;
  VkCompareOp compareOp = VK_COMPARE_OP_ALWAYS;
  uint32_t usage = 0;
};

struct VexaStencilFaceValues {
  VkStencilOp failOp = VK_STENCIL_OP_KEEP;
  VkStencilOp passOp = VK_STENCIL_OP_KEEP;
  VkStencilOp depthFailOp = VK_STENCIL_OP_KEEP;
  VkCompareOp compareOp = VK_COMPARE_OP_ALWAYS;
  uint32_t compareMask = 0;
  uint32_t writeMask = 0;
};

struct VexaStencilTestValues {
  VkBool32 testEnable = VK_FALSE;
  VexaStencilFaceValues front;
  VexaStencilFaceValues back;
  uint32_t usage = 0;
};

// What the depth and stencil groups record: the state as set, except that
// an aspect the render pass holds read-only is never written.
VexaDepthTestValues vexaDepthTestValues(const VexaDepthStencilState& state, VexaAttachmentFormats formats);
VexaStencilTestValues vexaStencilTestValues(const VexaDepthStencilState& state, VexaAttachmentFormats formats);

// Whether a colour attachment that blends reads the blend constants.
bool vexaUsesBlendConstants(const VexaGraphicsPipelineStateInfo& state);

}  // namespace vexa
