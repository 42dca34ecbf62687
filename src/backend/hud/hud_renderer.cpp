#include "backend/hud/hud_renderer.h"

#include "backend/device/device.h"
#include "backend/memory/image.h"
#include "backend/memory/image_view.h"
#include "backend/pipelines/descriptor_set_layout.h"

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

// push_data_t: surface size, opacity, scale, sampler index.
constexpr uint32_t TextPushDataSize = 20;

// Set 0 binding 0 becomes the sampler heap.
constexpr uint8_t UseSamplerHeap = 1;

}  // namespace

HudRenderer::HudRenderer(const Rc<VexaDevice>& device)
    : m_device(device),
      m_pipelineLayout(device->createBuiltInPipelineLayout(
          UseSamplerHeap, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, TextPushDataSize,
          uint32_t(std::size(TextBindings)), TextBindings)) {}

HudRenderer::~HudRenderer() = default;

HudPipelineKey HudRenderer::getPipelineKey(const VexaImageView& view) {
  return {.format = uint32_t(view.format()), .colorSpace = view.image()->info().colorSpace};
}

}  // namespace vexa::hud
