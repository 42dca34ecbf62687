/*
 * Creates the GPU copy of the HUD's built-in font and fills it: a storage buffer with the glyph
 * metadata for the vertex stage and a one-channel texture for the fragment stage.
 * createFontResources must run first, because uploadFontResources copies into the buffer and image
 * it leaves in the members. The upload packs both parts into one staging buffer, records two
 * copies into the Init command buffer and ends with a barrier that opens the results to the
 * shaders.
 */
#include <cstring>

#include "backend/device/device.h"
#include "backend/hud/hud_font.h"
#include "backend/hud/hud_font_metadata.h"
#include "backend/hud/hud_renderer.h"
#include "backend/memory/buffer.h"
#include "backend/memory/image.h"
#include "backend/memory/image_view.h"
#include "backend/memory/sampler.h"
#include "backend/submit/command_list.h"
#include "backend/submit/image_barrier.h"

namespace vexa::hud {

namespace {

// Texture coordinates in texels, as the glyph table gives them.
VexaSamplerKey fontSamplerKey() {
  VexaSamplerKey key = VexaSamplerKey::defaultKey();
  // Vulkan accepts unnormalized coordinates only with nearest mipmap mode and a zero LOD range, so
  // these three settings have to change together.
  key.set<VexaSamplerKey::MipmapMode>(0, VK_SAMPLER_MIPMAP_MODE_NEAREST);
  key.set<VexaSamplerKey::MaxLod>(1, 0);
  key.set<VexaSamplerKey::UnnormalizedCoordinates>(1, 1);
  return key;
}

}  // namespace

void HudRenderer::createFontResources() {
  VexaBufferCreateInfo bufferInfo;
  bufferInfo.size = sizeof(HudFontMetadata);
  bufferInfo.usage =
      VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
  bufferInfo.stages = VK_PIPELINE_STAGE_TRANSFER_BIT | VK_PIPELINE_STAGE_VERTEX_SHADER_BIT;
  bufferInfo.access = VK_ACCESS_TRANSFER_READ_BIT | VK_ACCESS_TRANSFER_WRITE_BIT | VK_ACCESS_SHADER_READ_BIT;
  bufferInfo.debugName = "HUD font metadata";
  m_fontBuffer = m_device->createBuffer(bufferInfo, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);

  VexaImageCreateInfo imageInfo;
  imageInfo.type = VK_IMAGE_TYPE_2D;
  imageInfo.format = VK_FORMAT_R8_UNORM;
  imageInfo.extent = {BuiltInFont.textureWidth, BuiltInFont.textureHeight, 1};
  imageInfo.usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
  imageInfo.stages = VK_PIPELINE_STAGE_TRANSFER_BIT | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT;
  imageInfo.access = VK_ACCESS_TRANSFER_READ_BIT | VK_ACCESS_TRANSFER_WRITE_BIT | VK_ACCESS_SHADER_READ_BIT;
  // The layout the image rests in between uses. The upload reads it back from info() for its last
  // barrier, and the view below has to name the same one.
  imageInfo.layout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
  imageInfo.debugName = "HUD font texture";
  m_fontImage = m_device->createImage(imageInfo, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);

  VexaImageViewKey viewKey;
  viewKey.viewType = VK_IMAGE_VIEW_TYPE_2D;
  viewKey.usage = VK_IMAGE_USAGE_SAMPLED_BIT;
  viewKey.format = VK_FORMAT_R8_UNORM;
  viewKey.layout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
  viewKey.aspects = VK_IMAGE_ASPECT_COLOR_BIT;
  viewKey.mipCount = 1;
  viewKey.layerCount = 1;
  m_fontView = m_fontImage->getOrCreateView(viewKey);

  m_fontSampler = m_device->createSampler(fontSamplerKey());
}

void HudRenderer::uploadFontResources(VexaCommandList& cmdList) {
  const HudFontMetadata metadata = buildFontMetadata(BuiltInFont);
  // R8_UNORM takes one byte per texel, so a 256 by 128 texture would need 32768 bytes. The cast
  // makes the multiplication run in size_t.
  const size_t texelBytes = size_t(BuiltInFont.textureWidth) * BuiltInFont.textureHeight;

  VexaBufferCreateInfo stagingInfo;
  stagingInfo.size = sizeof(metadata) + texelBytes;
  stagingInfo.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
  stagingInfo.stages = VK_PIPELINE_STAGE_TRANSFER_BIT;
  stagingInfo.access = VK_ACCESS_TRANSFER_READ_BIT;
  // Host-coherent memory needs no explicit flush after the memcpy calls below; the writes only
  // have to be done before the command list is submitted.
  Rc<VexaBuffer> staging = m_device->createBuffer(
      stagingInfo, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
  auto* bytes = static_cast<uint8_t*>(staging->mapAddress());
  std::memcpy(bytes, &metadata, sizeof(metadata));
  std::memcpy(bytes + sizeof(metadata), BuiltInFont.texels, texelBytes);

  const VexaDeviceFunctions& vk = *m_device->vkd();
  VkCommandBuffer cmd = cmdList.getCmdBuffer(VexaCmdBuffer::Init);
  VexaImage& image = *m_fontImage;
  const VkImageSubresourceRange range = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  const VkImageLayout transferLayout = image.pickLayout(VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
  // The old contents are discarded (UNDEFINED), which is fine because the copy overwrites the
  // whole image. With no source stage the barrier waits for no earlier GPU use, so the upload has
  // to come before the first use of the texture.
  recordImageBarrier(cmdList, VexaCmdBuffer::Init,
                     imageBarrier(image.handle(), range, VK_PIPELINE_STAGE_2_NONE, VK_ACCESS_2_NONE,
                                  VK_IMAGE_LAYOUT_UNDEFINED, VK_PIPELINE_STAGE_2_TRANSFER_BIT,
                                  VK_ACCESS_2_TRANSFER_WRITE_BIT, transferLayout));

  VkBufferCopy2 bufferRegion = {};
  bufferRegion.sType = VK_STRUCTURE_TYPE_BUFFER_COPY_2;
  // A buffer may start partway into its VkBuffer, so the offsets of both sides go into the region
  // instead of zero.
  bufferRegion.srcOffset = staging->bufferOffset();
  bufferRegion.dstOffset = m_fontBuffer->bufferOffset();
  bufferRegion.size = sizeof(metadata);
  VkCopyBufferInfo2 bufferCopy = {};
  bufferCopy.sType = VK_STRUCTURE_TYPE_COPY_BUFFER_INFO_2;
  bufferCopy.srcBuffer = staging->handle();
  bufferCopy.dstBuffer = m_fontBuffer->handle();
  bufferCopy.regionCount = 1;
  bufferCopy.pRegions = &bufferRegion;
  if (cmdList.hasHangTracker())
    cmdList.addHangMarker(VexaCmdBuffer::Init, "CopyBuffer");
  vk.vkCmdCopyBuffer2(cmd, &bufferCopy);

  VkBufferImageCopy2 imageRegion = {};
  imageRegion.sType = VK_STRUCTURE_TYPE_BUFFER_IMAGE_COPY_2;
  // The texels follow the metadata directly: with a staging offset of 4096 and 1000 bytes of
  // metadata they would start at 5096. Row length and image height stay zero, which tells Vulkan
  // that the rows are tightly packed, as the memcpy left them.
  imageRegion.bufferOffset = staging->bufferOffset() + sizeof(metadata);
  imageRegion.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  imageRegion.imageExtent = image.info().extent;
  VkCopyBufferToImageInfo2 imageCopy = {};
  imageCopy.sType = VK_STRUCTURE_TYPE_COPY_BUFFER_TO_IMAGE_INFO_2;
  imageCopy.srcBuffer = staging->handle();
  imageCopy.dstImage = image.handle();
  imageCopy.dstImageLayout = transferLayout;
  imageCopy.regionCount = 1;
  imageCopy.pRegions = &imageRegion;
  if (cmdList.hasHangTracker())
    cmdList.addHangMarker(VexaCmdBuffer::Init, "CopyBufferToImage");
  vk.vkCmdCopyBufferToImage2(cmd, &imageCopy);

  // One dependency finishes both copies: the global memory barrier covers the font buffer, the
  // image barrier also changes the layout. The destination masks come from the create infos, so a
  // new shader stage that reads the font must be added there, or it is not synchronized with this
  // upload.
  VkMemoryBarrier2 memoryBarrier = {};
  memoryBarrier.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER_2;
  memoryBarrier.srcStageMask = VK_PIPELINE_STAGE_2_TRANSFER_BIT;
  memoryBarrier.srcAccessMask = VK_ACCESS_2_TRANSFER_WRITE_BIT;
  memoryBarrier.dstStageMask = m_fontBuffer->info().stages;
  memoryBarrier.dstAccessMask = m_fontBuffer->info().access;
  VkImageMemoryBarrier2 imageDone =
      imageBarrier(image.handle(), range, VK_PIPELINE_STAGE_2_TRANSFER_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT,
                   transferLayout, image.info().stages, image.info().access, image.info().layout);
  VkDependencyInfo dependency = {};
  dependency.sType = VK_STRUCTURE_TYPE_DEPENDENCY_INFO;
  dependency.memoryBarrierCount = 1;
  dependency.pMemoryBarriers = &memoryBarrier;
  dependency.imageMemoryBarrierCount = 1;
  dependency.pImageMemoryBarriers = &imageDone;
  cmdList.cmdPipelineBarrierTraced(VexaCmdBuffer::Init, dependency);
  // Keeps the layout noted for the image in step with the barrier just recorded; later barriers
  // that start from a stale layout would be invalid.
  image.setRangeLayout(range, image.info().layout);

  // The local reference to the staging buffer ends with this function, but the GPU reads it only
  // once the list executes, so the list has to know about all three resources.
  cmdList.trackResource(staging.ptr(), VexaAccess::Read);
  cmdList.trackResource(m_fontBuffer.ptr(), VexaAccess::Write);
  cmdList.trackResource(m_fontImage.ptr(), VexaAccess::Write);
}

}  // namespace vexa::hud
