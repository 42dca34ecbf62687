#pragma once

#include <vulkan/vulkan.h>

#include "backend/context/context_types.h"
#include "backend/memory/image_view.h"
#include "backend/pipelines/pipeline_layout.h"
#include "backend/submit/descriptor_info.h"

namespace vexa {

// One rendering into one destination view that loads a sampled source per
// fragment: what image copies and resolves by drawing share once they have
// their views, pipelines and push data.
struct VexaSampledDraw {
  // The destination's and the source's records, acquired around the pass.
  VexaResourceAccess records[2];
  VkImageView view = VK_NULL_HANDLE;
  // The destination format's aspects: a colour, depth or stencil attachment.
  VkImageAspectFlags aspects = 0;
  // Colour, depth, stencil. A stencil CLEAR clears to 0.
  VkAttachmentLoadOp loadOps[3] = {VK_ATTACHMENT_LOAD_OP_DONT_CARE, VK_ATTACHMENT_LOAD_OP_DONT_CARE,
                                   VK_ATTACHMENT_LOAD_OP_DONT_CARE};
  VkAttachmentStoreOp storeOps[3] = {VK_ATTACHMENT_STORE_OP_STORE, VK_ATTACHMENT_STORE_OP_STORE,
                                     VK_ATTACHMENT_STORE_OP_STORE};
  VkRect2D area = {};
  uint32_t layerCount = 1;
  // Draws per pipeline (and per stencil bit), each of `instances`.
  uint32_t layerDraws = 1;
  uint32_t instances = 1;
  // The source view and its stencil view, sampled.
  VexaDescriptorInfo descriptors[2] = {};
  // Null pipelines are not drawn. Without stencil export the stencil
  // pipeline sets one bit a draw under the same write mask.
  const VexaPipelineLayout* mainLayout = nullptr;
  VkPipeline mainPipeline = VK_NULL_HANDLE;
  const VexaPipelineLayout* stencilLayout = nullptr;
  VkPipeline stencilPipeline = VK_NULL_HANDLE;
  // The push data, and its layer and stencil-bit words set per draw.
  void* push = nullptr;
  uint32_t pushSize = 0;
  uint32_t* pushLayer = nullptr;
  uint32_t* pushBit = nullptr;

  // The source's sampled views, and the pipelines of the copy or resolve.
  template <typename Pipeline>
  void use(VexaImageView& source, VexaImageView& sourceStencil, const Pipeline& main, const Pipeline& stencil) {
    descriptors[0] = {VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, source.getHandle()};
    descriptors[1] = {VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, sourceStencil.getHandle()};
    mainLayout = main.layout;
    mainPipeline = main.pipeline;
    stencilLayout = stencil.layout;
    stencilPipeline = stencil.pipeline;
  }
};

// The destination's record: attachment writes, reads too unless the whole
// subresource is written, whose old contents are then dropped.
VexaResourceAccess sampledDrawTarget(VexaImage& image, const VkImageSubresourceRange& range, VkImageLayout layout,
                                     bool whole);
VexaResourceAccess sampledDrawSource(VexaImage& image, const VkImageSubresourceRange& range, VkImageLayout layout);

}  // namespace vexa
