#pragma once

// The context on lavapipe with images whose subresources tests fill from
// the host and read back, for blits and mip generation.

#include <cstdint>
#include <vector>

#include "context_fixture.h"

namespace vexa::test {

class ContextBlitTest : public ContextTest {
protected:
  static constexpr VkImageUsageFlags BlitUsage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
                                                 VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;

  void TearDown() override {
    // The staging buffers go once the GPU is done and before the device.
    if (m_context)
      flush();
    m_uploads.clear();
    ContextTest::TearDown();
  }

  Rc<VexaImage> makeBlitImage(VkFormat format, VkExtent3D extent, uint32_t mips = 1, uint32_t layers = 1,
                              VkSampleCountFlagBits samples = VK_SAMPLE_COUNT_1_BIT) {
    VexaImageCreateInfo info = imageInfo(format, extent, BlitUsage, mips, layers);
    info.sampleCount = samples;
    info.debugName = "Blit image";
    Rc<VexaImage> image = makeImage(info);
    context().initImage(*image, VK_IMAGE_LAYOUT_UNDEFINED);
    return image;
  }

  // A view of the image's levels and layers (all when the counts are 0).
  static Rc<VexaImageView> viewOf(const Rc<VexaImage>& image, VkImageViewType type, VkImageUsageFlags usage,
                                  uint32_t mip = 0, uint32_t mipCount = 0, uint32_t layer = 0,
                                  uint32_t layerCount = 0) {
    VexaImageViewKey key;
    key.viewType = type;
    key.usage = usage;
    key.format = image->info().format;
    key.layout = usage == VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT ? VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL
                                                              : VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    key.aspects = image->formatInfo()->aspectMask;
    key.allowOtherTypes = 1;
    key.mipIndex = uint8_t(mip);
    key.mipCount = uint8_t(mipCount ? mipCount : image->info().mipLevels - mip);
    key.layerIndex = uint16_t(layer);
    key.layerCount = uint16_t(layerCount ? layerCount : image->info().numLayers - layer);
    return image->getOrCreateView(key);
  }

  // Writes the bytes into one subresource (every slice of a 3D level)
  // through the context's barriers.
  // `aspect` 0: every aspect of the format, which a depth-stencil format
  // cannot take in one copy.
  void upload(VexaImage& image, const std::vector<uint8_t>& bytes, uint32_t mip = 0, uint32_t layer = 0,
              VkImageAspectFlags aspect = 0) {
    Rc<VexaBuffer> buffer = makeBuffer(bytes.size(), VK_BUFFER_USAGE_TRANSFER_SRC_BIT,
                                       VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    std::copy(bytes.begin(), bytes.end(), static_cast<uint8_t*>(buffer->mapAddress()));
    VexaResourceAccess record;
    record.stages = VK_PIPELINE_STAGE_2_TRANSFER_BIT;
    record.access = VK_ACCESS_2_TRANSFER_WRITE_BIT;
    record.image = &image;
    record.subresources = {aspect ? aspect : image.formatInfo()->aspectMask, mip, 1, layer, 1};
    record.layout = image.pickLayout(VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    context().spillRenderPass();
    context().acquireResources(VexaCmdBuffer::Graphics, 1, &record, true);
    VkBufferImageCopy region = {};
    region.bufferOffset = buffer->bufferOffset();
    region.imageSubresource = {record.subresources.aspectMask, mip, layer, 1};
    region.imageExtent = image.mipLevelExtent(mip);
    vkd().vkCmdCopyBufferToImage(context().commandList()->getCmdBuffer(VexaCmdBuffer::Graphics), buffer->handle(),
                                 image.handle(), record.layout, 1, &region);
    context().releaseResource(VexaCmdBuffer::Graphics, record);
    context().commandList()->trackResource(buffer.ptr(), VexaAccess::Read);
    m_uploads.push_back(buffer);
  }

  // RGBA8 texels of a w x h level from a function of x and y.
  template <typename Fn>
  static std::vector<uint8_t> rgbaPattern(uint32_t width, uint32_t height, Fn&& texel) {
    std::vector<uint8_t> bytes;
    bytes.reserve(size_t(width) * height * 4);
    for (uint32_t y = 0; y < height; y++) {
      for (uint32_t x = 0; x < width; x++) {
        const std::array<uint8_t, 4> value = texel(x, y);
        bytes.insert(bytes.end(), value.begin(), value.end());
      }
    }
    return bytes;
  }

  std::vector<Rc<VexaBuffer>> m_uploads;
};

}  // namespace vexa::test
