#pragma once

// A texel fetch from view slot 3 scaled by uniform-buffer slot 2, drawn
// over the whole target and read back texel by texel, in any binding
// model.

#include <array>
#include <utility>
#include <vector>

#include "context_draw_colour_vert.h"
#include "context_draw_fixture.h"
#include "context_draw_texel_frag.h"

namespace vexa::test {

// A texel fetch from view slot 3 scaled by uniform-buffer slot 2: the view
// lands in resource set 0, the uniform buffer in set 1.
class ContextBindTest : public ContextDrawTest {
protected:
  static constexpr uint32_t ViewSlot = 3;
  static constexpr uint32_t UniformSlot = 2;

  void SetUp() override {
    ContextDrawTest::SetUp();
    if (HasFatalFailure())
      return;
    const float fullScreen[3][6] = {{-1, -1, 0, 0, 0, 1}, {3, -1, 0, 0, 0, 1}, {-1, 3, 0, 0, 0, 1}};
    m_vertices = hostBuffer(sizeof(fullScreen), VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, fullScreen);
    bindTargetState();
    context().bindShader(VK_SHADER_STAGE_VERTEX_BIT,
                         shader(context_draw_colour_vert, sizeof(context_draw_colour_vert), "colour vertex shader"));
    const VexaBindingDesc bindings[] = {
        {.set = 0, .binding = 0, .resourceIndex = ViewSlot, .descriptorType = VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE,
         .arraySize = 1, .viewType = VK_IMAGE_VIEW_TYPE_2D, .access = VK_ACCESS_SHADER_READ_BIT},
        {.set = 0, .binding = 1, .resourceIndex = UniformSlot, .descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER,
         .arraySize = 1, .access = VK_ACCESS_UNIFORM_READ_BIT, .flags = 1},
    };
    VexaShaderCreateInfo info;
    info.bindingCount = 2;
    info.bindings = bindings;
    info.debugName = "texel fragment shader";
    m_fragmentShader = new VexaSpirvShader(
        info, VexaSpirvCodeBuffer(uint32_t(sizeof(context_draw_texel_frag) / 4), context_draw_texel_frag));
    context().bindShader(VK_SHADER_STAGE_FRAGMENT_BIT, m_fragmentShader);
    const uint32_t attributes[2] = {VexaVertexAttribute::pack(0, 0, VK_FORMAT_R32G32_SFLOAT, 0)->bits,
                                    VexaVertexAttribute::pack(1, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 8)->bits};
    const uint32_t binding = VexaVertexBinding::pack(0, 24, VK_VERTEX_INPUT_RATE_VERTEX, 0)->bits;
    context().setInputLayout(2, attributes, 1, &binding);
    context().bindVertexBuffer(0, {m_vertices, 0, sizeof(fullScreen)}, 24);

    for (uint32_t i = 0; i < 2; i++) {
      m_textures[i] = uploadTexture(i);
      const float factor[4] = {0.5f, 1.0f, 1.0f - 0.5f * float(i), 1.0f};
      m_factors[i] = hostBuffer(sizeof(factor), VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, factor);
    }
    context().bindResourceImageView(ViewSlot, m_textures[0]);
    context().bindUniformBuffer(VK_SHADER_STAGE_FRAGMENT_BIT, UniformSlot, m_factors[0], 0, 16);

    spy().wrap<&VexaDeviceFunctions::vkUpdateDescriptorSets>();
    spy().wrap<&VexaDeviceFunctions::vkUpdateDescriptorSetWithTemplate>();
    spy().wrap<&VexaDeviceFunctions::vkCmdBindDescriptorSets2KHR>();
    spy().onCall<&VexaDeviceFunctions::vkCmdBindDescriptorSets2KHR>([this](VkCommandBuffer, const VkBindDescriptorSetsInfoKHR* bind) {
      m_binds.emplace_back(bind->firstSet, bind->descriptorSetCount);
    });
    // Descriptor-buffer model: the binds of resource sets, not those of the
    // sampler buffer.
    spy().wrap<&VexaDeviceFunctions::vkCmdSetDescriptorBufferOffsets2EXT>();
    spy().onCall<&VexaDeviceFunctions::vkCmdSetDescriptorBufferOffsets2EXT>(
        [this](VkCommandBuffer, const VkSetDescriptorBufferOffsetsInfoEXT* info) {
          if (info->pBufferIndices[0] == 1)
            m_binds.emplace_back(info->firstSet, info->setCount);
        });
  }

  void TearDown() override {
    // What was recorded uses the textures: it runs before they go, also
    // when a test ends without reading back.
    if (m_context)
      flush();
    m_vertices = nullptr;
    m_fragmentShader = nullptr;
    for (uint32_t i = 0; i < 2; i++) {
      m_textures[i] = nullptr;
      m_textureImages[i] = nullptr;
      m_factors[i] = nullptr;
    }
    m_staging.clear();
    ContextDrawTest::TearDown();
  }

  // Texel (x, y) of texture t: (64x + t, 64y, 255 - 64x, 255).
  static uint32_t texel(uint32_t t, uint32_t x, uint32_t y) {
    return (64 * x + t) | (64 * y) << 8 | (255 - 64 * x) << 16 | 0xffu << 24;
  }

  Rc<VexaImageView> uploadTexture(uint32_t t) {
    std::array<uint32_t, 16> texels;
    for (uint32_t i = 0; i < 16; i++)
      texels[i] = texel(t, i % 4, i / 4);
    m_staging.push_back(hostBuffer(sizeof(texels), VK_BUFFER_USAGE_TRANSFER_SRC_BIT, texels.data()));
    VexaImageCreateInfo info;
    info.format = VK_FORMAT_R8G8B8A8_UNORM;
    info.extent = {4, 4, 1};
    info.usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    info.stages = VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT;
    info.access = VK_ACCESS_SHADER_READ_BIT;
    info.layout = VK_IMAGE_LAYOUT_GENERAL;
    Rc<VexaImage>& image = m_textureImages[t];
    image = device().createImage(info, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    const VkBuffer source = m_staging.back()->handle();
    const VkDeviceSize offset = m_staging.back()->bufferOffset();
    recordExternally([&](VkCommandBuffer cmd) {
      imageBarrier(cmd, *image, VK_IMAGE_LAYOUT_UNDEFINED, VK_PIPELINE_STAGE_2_NONE, 0, VK_PIPELINE_STAGE_2_TRANSFER_BIT,
              VK_ACCESS_2_TRANSFER_WRITE_BIT);
      VkBufferImageCopy region = {};
      region.bufferOffset = offset;
      region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
      region.imageExtent = {4, 4, 1};
      vkd().vkCmdCopyBufferToImage(cmd, source, image->handle(), VK_IMAGE_LAYOUT_GENERAL, 1, &region);
      imageBarrier(cmd, *image, VK_IMAGE_LAYOUT_GENERAL, VK_PIPELINE_STAGE_2_TRANSFER_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT,
              VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT, VK_ACCESS_2_SHADER_READ_BIT);
    });
    VexaImageViewKey key;
    key.viewType = VK_IMAGE_VIEW_TYPE_2D;
    key.usage = VK_IMAGE_USAGE_SAMPLED_BIT;
    key.format = info.format;
    key.layout = VK_IMAGE_LAYOUT_GENERAL;
    key.aspects = VK_IMAGE_ASPECT_COLOR_BIT;
    key.mipCount = 1;
    key.layerCount = 1;
    return image->getOrCreateView(key);
  }

  void drawOnce() {
    const VkDrawIndirectCommand draw = {3, 1, 0, 0};
    context().draw(1, &draw);
  }

  // Texel by texel: texture t scaled by factor f.
  void expectTexels(uint32_t t, uint32_t f) {
    const std::vector<uint32_t> pixels = readTarget();
    for (uint32_t y = 0; y < 4; y++) {
      for (uint32_t x = 0; x < 4; x++) {
        const uint32_t source = texel(t, x, y);
        const uint32_t pixel = pixels[(8 + y) * Size + 12 + x];
        const float scale[3] = {0.5f, 1.0f, f ? 0.5f : 1.0f};
        for (uint32_t c = 0; c < 3; c++) {
          EXPECT_NEAR(float((source >> (8 * c)) & 0xff) * scale[c], float((pixel >> (8 * c)) & 0xff), 1.0f)
              << "texel " << x << "," << y << " channel " << c;
        }
      }
    }
  }

  Rc<VexaBuffer> m_vertices;
  Rc<VexaShader> m_fragmentShader;
  std::array<Rc<VexaImage>, 2> m_textureImages;
  std::array<Rc<VexaImageView>, 2> m_textures;
  std::array<Rc<VexaBuffer>, 2> m_factors;
  std::vector<Rc<VexaBuffer>> m_staging;
  std::vector<std::pair<uint32_t, uint32_t>> m_binds;
};

}  // namespace vexa::test
