/*
 * Draws the queued HUD strings through indirect draws, one command per string. A frame runs
 * beginFrame, then items queue text, then flushDraws writes characters, draw infos and commands
 * into one buffer and draws them, then endFrame. Text whose data the GPU wrote enters at
 * drawTextIndirect, which flushDraws also uses. Pipelines are kept per format and colour space,
 * and the font is made on first use.
 */
#include "backend/hud/hud_renderer.h"

#include "backend/device/device.h"
#include "backend/memory/buffer.h"
#include "backend/memory/image.h"
#include "backend/memory/image_view.h"
#include "backend/memory/sampler.h"
#include "backend/pipelines/descriptor_set_layout.h"
#include "backend/present/debug_label.h"
#include "backend/submit/command_list.h"

namespace vexa::hud {

namespace {

// Set 1 of the text shaders; set 0 binding 0 is the device's sampler heap.
const uint32_t TextBindings[] = {
    // font_buffer_t: font and glyph metrics.
    VexaDescriptorSetLayoutKey::makeEntry(VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, VK_SHADER_STAGE_VERTEX_BIT, 1),
    // draw_buffer_t: one draw_info_t per string.
    VexaDescriptorSetLayoutKey::makeEntry(VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, VK_SHADER_STAGE_VERTEX_BIT, 1),
    // text_buffer: one character code per texel.
    VexaDescriptorSetLayoutKey::makeEntry(VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER, VK_SHADER_STAGE_VERTEX_BIT, 1),
    // s_font: the distance field.
    VexaDescriptorSetLayoutKey::makeEntry(VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, VK_SHADER_STAGE_FRAGMENT_BIT, 1),
};

// Set 0 binding 0 becomes the sampler heap.
constexpr uint8_t UseSamplerHeap = 1;

}  // namespace

HudRenderer::HudRenderer(const Rc<VexaDevice>& device)
    : m_device(device),
      m_pipelineLayout(device->createBuiltInPipelineLayout(
          UseSamplerHeap, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, sizeof(HudPushData),
          uint32_t(std::size(TextBindings)), TextBindings)) {}

// Only the pipelines are destroyed by hand. Vulkan requires that the GPU has finished with them by
// then.
HudRenderer::~HudRenderer() {
  const VexaDeviceFunctions& vk = *m_device->vkd();
  for (const auto& [key, pipeline] : m_pipelines)
    vk.vkDestroyPipeline(vk.device(), pipeline, nullptr);
}

HudPipelineKey HudRenderer::getPipelineKey(const VexaImageView& view) {
  return {.format = uint32_t(view.format()), .colorSpace = view.image()->info().colorSpace};
}

void HudRenderer::beginFrame(VexaCommandList& cmdList, const VexaImageView& view, const HudOptions& options) {
  // The label opened here is closed by endFrame, so the two calls must stay paired even when no
  // text is drawn.
  beginDebugLabel(*m_device, cmdList, VexaCmdBuffer::Graphics, "HUD", HudLabelColor);
  // A null m_fontView marks the font as not yet made. This has to come before the push data, which
  // reads m_fontSampler.
  if (!m_fontView) {
    createFontResources();
    uploadFontResources(cmdList);
  }

  // The size is that of the viewed mip level, not of the whole image: level 1 of a 1920x1080 image
  // gives 960x540.
  const VkExtent3D extent = view.image()->mipLevelExtent(view.mipIndex());
  m_pushData = {
      .surfaceSize = {extent.width, extent.height},
      .opacity = options.opacity,
      .scale = options.scale,
      .samplerIndex = m_fontSampler->descriptor().index,
  };

  const VexaDeviceFunctions& vk = *m_device->vkd();
  VkCommandBuffer cmd = cmdList.getCmdBuffer(VexaCmdBuffer::Graphics);
  const VkViewport viewport = {0.0f, 0.0f, float(extent.width), float(extent.height), 0.0f, 1.0f};
  const VkRect2D scissor = {{0, 0}, {extent.width, extent.height}};
  // The WithCount calls set the number of viewports and scissors too, so a pipeline drawn under
  // them must declare both as dynamic state.
  vk.vkCmdSetViewportWithCount(cmd, 1, &viewport);
  vk.vkCmdSetScissorWithCount(cmd, 1, &scissor);
}

void HudRenderer::flushDraws(VexaCommandList& cmdList, const VexaImageView& view) {
  // Without strings there is nothing to size a buffer for, and the frame costs no draw.
  if (empty())
    return;

  const uint32_t count = uint32_t(draws().size());
  // One buffer holds the characters, the draw infos and the indirect commands, which is why the
  // usage below names three roles.
  const HudTextBufferLayout layout = HudTextBufferLayout::of(uint32_t(text().size()), count);
  VexaBufferCreateInfo info;
  info.size = layout.requiredSize;
  info.usage =
      VK_BUFFER_USAGE_UNIFORM_TEXEL_BUFFER_BIT | VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_INDIRECT_BUFFER_BIT;
  info.stages = VK_PIPELINE_STAGE_DRAW_INDIRECT_BIT | VK_PIPELINE_STAGE_VERTEX_SHADER_BIT;
  info.access = VK_ACCESS_INDIRECT_COMMAND_READ_BIT | VK_ACCESS_SHADER_READ_BIT;
  info.debugName = "HUD text buffer";
  VexaBuffer& buffer = m_textBuffers.take(*m_device, info);
  write(layout, static_cast<uint8_t*>(buffer.mapAddress()));

  VexaBufferViewKey key;
  key.format = VK_FORMAT_R8_UINT;
  key.usage = VK_BUFFER_USAGE_UNIFORM_TEXEL_BUFFER_BIT;
  // The view spans the buffer's own size, not requiredSize, so its key stays the same for a reused
  // buffer however long the text is.
  key.size = buffer.info().size;
  Rc<VexaBufferView> textView = buffer.getOrCreateView(key);
  // Each indirect command is four 32-bit values, 16 bytes in all, so three strings need 48 bytes
  // of arguments.
  drawTextIndirect(cmdList, getPipelineKey(view), {&buffer, layout.commandOffset, 16ull * count},
                   {&buffer, layout.infoOffset, layout.infoSize}, *textView, count);

  cmdList.trackResource(&buffer, VexaAccess::Read);
  // Clearing waits until the strings are written and drawn; without it a second flush would draw
  // them again.
  clear();
}

void HudRenderer::endFrame(VexaCommandList& cmdList) {
  endDebugLabel(*m_device, cmdList, VexaCmdBuffer::Graphics);
}

void HudRenderer::drawTextIndirect(VexaCommandList& cmdList, const HudPipelineKey& key,
                                   const HudBufferRange& drawArgs, const HudBufferRange& drawInfos,
                                   VexaBufferView& textView, uint32_t count) {
  const VexaDeviceFunctions& vk = *m_device->vkd();
  VkCommandBuffer cmd = cmdList.getCmdBuffer(VexaCmdBuffer::Graphics);
  vk.vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, getPipeline(key));

  // The order follows TextBindings: font metrics, draw infos, characters, font image. The sampler
  // is not among them, as the shader picks it from the heap by the index in the push data.
  VexaDescriptorInfo descriptors[4];
  descriptors[0] = storageDescriptor({m_fontBuffer.ptr(), 0, m_fontBuffer->info().size});
  descriptors[1] = storageDescriptor(drawInfos);
  descriptors[2].descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER;
  descriptors[2].descriptor = textView.typedView();
  descriptors[3].descriptorType = VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
  descriptors[3].descriptor = m_fontView->getHandle(VK_IMAGE_VIEW_TYPE_2D);
  cmdList.bindResources(VexaCmdBuffer::Graphics, m_pipelineLayout, 4, descriptors, sizeof(m_pushData), &m_pushData);

  if (cmdList.hasHangTracker())
    cmdList.addIndirectHangMarker(VexaCmdBuffer::Graphics, "DrawIndirect", count, 16);
  // The buffer may begin partway into its Vulkan buffer, so bufferOffset is added to the range's
  // own offset. A count above 1 needs the multiDrawIndirect device feature.
  vk.vkCmdDrawIndirect(cmd, drawArgs.buffer->handle(), drawArgs.buffer->bufferOffset() + drawArgs.offset, count, 16);

  // Only the font is tracked here. The caller tracks the buffers it passes in, as flushDraws does
  // with its text buffer.
  cmdList.trackResource(m_fontBuffer.ptr(), VexaAccess::Read);
  cmdList.trackResource(m_fontImage.ptr(), VexaAccess::Read);
}

}  // namespace vexa::hud
