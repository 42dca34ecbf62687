// The rendering that image copies and resolves by drawing record once they
// have their views and pipelines: one attachment, a triangle per layer,
// and without stencil export the stencil set bit by bit.

#include "backend/context/context_sampled_draw.h"

#include "backend/context/context.h"
#include "backend/context/context_attachments.h"

namespace vexa {

// The branch follows the aspects of the image's format, not those of the range, so a range that
// names only stencil still gets the depth-stencil stages and accesses.
VexaResourceAccess sampledDrawTarget(VexaImage& image, const VkImageSubresourceRange& range, VkImageLayout layout,
                                     bool whole) {
  VexaResourceAccess record;
  record.image = &image;
  record.subresources = range;
  record.layout = layout;
  record.discard = whole;
  if (isDepthStencilAspect(image.formatInfo()->aspectMask)) {
    // Vulkan loads depth and stencil in the early fragment tests and stores them in the late ones,
    // so the record has to cover both stages.
    record.stages = VK_PIPELINE_STAGE_2_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_2_LATE_FRAGMENT_TESTS_BIT;
    record.access = whole ? VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT
                          : VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_READ_BIT |
                                VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
  } else {
    record.stages = VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT;
    record.access = whole ? VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT
                          : VK_ACCESS_2_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT;
  }
  return record;
}

VexaResourceAccess sampledDrawSource(VexaImage& image, const VkImageSubresourceRange& range, VkImageLayout layout) {
  VexaResourceAccess record;
  record.image = &image;
  record.subresources = range;
  record.layout = layout;
  record.stages = VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT;
  record.access = VK_ACCESS_2_SHADER_READ_BIT;
  return record;
}

// The acquire comes before the rendering begins and the release after it ends, because image
// layout transitions may not be recorded inside it. records[0] has to be the destination, as its
// layout becomes the attachment layout. pushLayer and pushBit are written for each draw, so they
// must be non-null whenever a pipeline is set.
void VexaContext::recordSampledDraw(const VexaSampledDraw& draw) {
  acquireResources(VexaCmdBuffer::Graphics, 2, draw.records, true);

  const VexaDeviceFunctions& vk = *m_device->vkd();
  const VkCommandBuffer cmd = m_cmdList->getCmdBuffer(VexaCmdBuffer::Graphics);
  VkRenderingAttachmentInfo attachments[3] = {};
  // One view serves depth and stencil alike, so the infos share it. Vulkan reads only those linked
  // through draw.aspects below, and a CLEAR load takes its value from the zeroed clearValue.
  for (uint32_t i = 0; i < 3; i++) {
    attachments[i].sType = VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO;
    attachments[i].imageView = draw.view;
    attachments[i].imageLayout = draw.records[0].layout;
    attachments[i].loadOp = draw.loadOps[i];
    attachments[i].storeOp = draw.storeOps[i];
  }
  VkRenderingInfo rendering = {};
  rendering.sType = VK_STRUCTURE_TYPE_RENDERING_INFO;
  rendering.renderArea = draw.area;
  rendering.layerCount = draw.layerCount;
  if (draw.aspects & VK_IMAGE_ASPECT_COLOR_BIT) {
    rendering.colorAttachmentCount = 1;
    rendering.pColorAttachments = &attachments[0];
  }
  if (draw.aspects & VK_IMAGE_ASPECT_DEPTH_BIT)
    rendering.pDepthAttachment = &attachments[1];
  if (draw.aspects & VK_IMAGE_ASPECT_STENCIL_BIT)
    rendering.pStencilAttachment = &attachments[2];
  if (m_cmdList->hasHangTracker())
    m_cmdList->addHangMarker(VexaCmdBuffer::Graphics, "BeginRendering");
  vk.vkCmdBeginRendering(cmd, &rendering);
  const VkViewport viewport = {float(draw.area.offset.x), float(draw.area.offset.y), float(draw.area.extent.width),
                               float(draw.area.extent.height), 0.0f, 1.0f};
  vk.vkCmdSetViewportWithCount(cmd, 1, &viewport);
  vk.vkCmdSetScissorWithCount(cmd, 1, &draw.area);

  // The layer and bit words have to be in place before bindResources is handed the push data, or
  // the draw would go out with the previous draw's values.
  const auto drawLayer = [&](const VexaPipelineLayout* layout, uint32_t layer, uint32_t bit) {
    *draw.pushLayer = layer;
    *draw.pushBit = bit;
    m_cmdList->bindResources(VexaCmdBuffer::Graphics, layout, 2, draw.descriptors, draw.pushSize, draw.push);
    if (m_cmdList->hasHangTracker())
      m_cmdList->addHangMarker2(VexaCmdBuffer::Graphics, "Draw", 3, draw.instances);
    vk.vkCmdDraw(cmd, 3, draw.instances, 0, 0);
  };
  if (draw.mainPipeline) {
    vk.vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, draw.mainPipeline);
    // With layerDraws 6 and instances 1 this makes six draws, pushing layers 0 to 5. With
    // layerDraws 1 and instances 6 it makes one draw that pushes layer 0, and only the instance
    // index tells the six triangles apart.
    for (uint32_t layer = 0; layer < draw.layerDraws; layer++)
      drawLayer(draw.mainLayout, layer, 0);
  }
  if (draw.stencilPipeline) {
    vk.vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, draw.stencilPipeline);
    for (uint32_t layer = 0; layer < draw.layerDraws; layer++) {
      // The bit runs 1, 2, 4 up to 0x80, so each layer takes eight draws and two layers take
      // sixteen. Under its write mask a draw can change only its own bit, which keeps what the
      // earlier draws wrote.
      for (uint32_t bit = 1; bit <= 0x80; bit <<= 1) {
        vk.vkCmdSetStencilWriteMask(cmd, VK_STENCIL_FACE_FRONT_AND_BACK, bit);
        drawLayer(draw.stencilLayout, layer, bit);
      }
    }
  }
  if (m_cmdList->hasHangTracker())
    m_cmdList->addHangMarker(VexaCmdBuffer::Graphics, "EndRendering");
  vk.vkCmdEndRendering(cmd);
  releaseGraphicsQueueResources(VexaCmdBuffer::Graphics, 2, draw.records);
}

}  // namespace vexa
