#pragma once

#include <vulkan/vulkan.h>

namespace vexa::test {

// Begins dynamic rendering into one stored colour attachment that covers
// `extent`: what a test needs to draw into a target it reads back.
template <typename DeviceFunctions>
void beginColorRendering(const DeviceFunctions& vk, VkCommandBuffer cmd, VkImageView view, VkImageLayout layout,
                         VkAttachmentLoadOp loadOp, VkExtent2D extent, VkRenderingFlags flags = 0) {
  VkRenderingAttachmentInfo attachment = {};
  attachment.sType = VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO;
  attachment.imageView = view;
  attachment.imageLayout = layout;
  attachment.loadOp = loadOp;
  attachment.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
  VkRenderingInfo rendering = {};
  rendering.sType = VK_STRUCTURE_TYPE_RENDERING_INFO;
  rendering.flags = flags;
  rendering.renderArea = {{0, 0}, extent};
  rendering.layerCount = 1;
  rendering.colorAttachmentCount = 1;
  rendering.pColorAttachments = &attachment;
  vk.vkCmdBeginRendering(cmd, &rendering);
}

}  // namespace vexa::test
