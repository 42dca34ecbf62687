#pragma once

// A command context on lavapipe under Wine with the validation layer on, in
// the legacy binding model, its vkCmd* calls logged by a CommandRecorder.
// The context has a list to record into from SetUp on.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "backend/context/context.h"
#include "backend/context/context_attachments.h"
#include "submit_fixture.h"
#include "support/command_recorder.h"

namespace vexa::test {

class ContextTest : public LavapipeSubmitTest {
protected:
  ContextTest() { m_options = "vexa.enableDescriptorHeap=False;vexa.enableDescriptorBuffer=False"; }

  void SetUp() override {
    LavapipeSubmitTest::SetUp();
    if (HasFatalFailure())
      return;
    m_recorder = std::make_unique<CommandRecorder>(spy().functions(), [this](VkCommandBuffer cmd) {
      if (!m_context || !m_context->commandList())
        return -1;
      for (uint32_t kind = 0; kind < VexaCmdBufferCount; kind++) {
        if (m_context->commandList()->currentCmdBuffer(VexaCmdBuffer(kind)) == cmd)
          return int32_t(kind);
      }
      return -1;
    });
    adjustDevice();
    m_context = new VexaContext(deviceRef());
    m_context->beginRecording(device().createCommandList());
  }

  // Runs before the context is made: a test class may narrow what the
  // device offers the context.
  virtual void adjustDevice() {}

  void TearDown() override {
    if (m_context) {
      flush();
      m_context = nullptr;
    }
    if (m_device.device)
      device().waitForIdle();
    m_recorder.reset();
    LavapipeSubmitTest::TearDown();
  }

  VexaContext& context() { return *m_context; }

  static constexpr VkMemoryPropertyFlags HostMemory =
      VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
  static constexpr VkBufferUsageFlags TransferUsage =
      VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;

  // A host-visible buffer holding bytes seed, seed + step, seed + 2 step...
  Rc<VexaBuffer> patternBuffer(VkDeviceSize size, uint8_t seed = 0, uint8_t step = 1) {
    Rc<VexaBuffer> buffer = makeBuffer(size, TransferUsage, HostMemory);
    auto* bytes = static_cast<uint8_t*>(buffer->mapAddress());
    for (VkDeviceSize i = 0; i < size; i++)
      bytes[i] = uint8_t(seed + i * step);
    return buffer;
  }

  // What a host-visible buffer holds; all of it without a size.
  static std::vector<uint8_t> bytesOf(const VexaBuffer& buffer, VkDeviceSize offset = 0, VkDeviceSize size = 0) {
    const auto* bytes = static_cast<const uint8_t*>(buffer.mapAddress()) + offset;
    return std::vector<uint8_t>(bytes, bytes + (size ? size : buffer.info().size - offset));
  }

  // Copies the subresource into a host buffer through the context's own
  // barriers (deferred clears of the image run first) and returns its bytes
  // once the GPU is done.
  std::vector<uint8_t> readBack(VexaImage& image, VkImageAspectFlags aspect, uint32_t mip = 0, uint32_t layer = 0) {
    const VkExtent3D extent = image.mipLevelExtent(mip);
    const VexaFormatInfo& format = *image.formatInfo();
    const VkDeviceSize texel = aspect == VK_IMAGE_ASPECT_STENCIL_BIT ? 1
                               : aspect == VK_IMAGE_ASPECT_DEPTH_BIT ? 4
                                                                     : format.elementSize;
    const VkDeviceSize size = (VkDeviceSize(extent.width + format.blockSize.width - 1) / format.blockSize.width) *
                              ((extent.height + format.blockSize.height - 1) / format.blockSize.height) * texel;
    Rc<VexaBuffer> buffer = makeBuffer(size, VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                                       VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    VexaResourceAccess record;
    record.stages = VK_PIPELINE_STAGE_2_TRANSFER_BIT;
    record.access = VK_ACCESS_2_TRANSFER_READ_BIT;
    record.image = &image;
    record.subresources = {aspect, mip, 1, layer, 1};
    record.layout = image.pickLayout(VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    // Like every transfer, it ends the pass first.
    context().spillRenderPass();
    context().acquireResources(VexaCmdBuffer::Graphics, 1, &record, true);
    VkBufferImageCopy region = {};
    region.bufferOffset = buffer->bufferOffset();
    region.imageSubresource = {aspect, mip, layer, 1};
    region.imageExtent = extent;
    vkd().vkCmdCopyImageToBuffer(context().commandList()->getCmdBuffer(VexaCmdBuffer::Graphics), image.handle(),
                                 record.layout, buffer->handle(), 1, &region);
    context().releaseResource(VexaCmdBuffer::Graphics, record);
    context().accessMemory(VexaCmdBuffer::Graphics, VK_PIPELINE_STAGE_2_TRANSFER_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT,
                           VK_PIPELINE_STAGE_2_HOST_BIT, VK_ACCESS_2_HOST_READ_BIT);
    context().commandList()->trackResource(buffer.ptr(), VexaAccess::Write);
    flush();
    const auto* bytes = static_cast<const uint8_t*>(buffer->mapAddress());
    return std::vector<uint8_t>(bytes, bytes + size);
  }

  // A colour or depth image with the view a render target uses.
  Rc<VexaImageView> makeTargetView(VkFormat format, VkExtent3D extent, uint16_t swizzle = 0) {
    const bool depth = format == VK_FORMAT_D24_UNORM_S8_UINT || format == VK_FORMAT_D32_SFLOAT_S8_UINT ||
                       format == VK_FORMAT_D32_SFLOAT;
    VexaImageCreateInfo info = imageInfo(format, extent,
                                         (depth ? VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT
                                                : VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT) |
                                             VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
                                             VK_IMAGE_USAGE_SAMPLED_BIT);
    info.debugName = depth ? "Depth target" : "Colour target";
    Rc<VexaImage> image = makeImage(info);
    context().initImage(*image, VK_IMAGE_LAYOUT_UNDEFINED);
    return targetViewOf(image, swizzle);
  }

  // The whole image as a render target.
  static Rc<VexaImageView> targetViewOf(const Rc<VexaImage>& image, uint16_t swizzle = 0) {
    const VkFormat format = image->info().format;
    const bool depth = isDepthStencilAspect(image->formatInfo()->aspectMask);
    VexaImageViewKey key;
    key.viewType = VK_IMAGE_VIEW_TYPE_2D;
    key.usage = depth ? VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT : VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    key.format = format;
    key.layout = depth ? VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL : VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    key.aspects = image->formatInfo()->aspectMask;
    key.mipCount = 1;
    key.layerCount = 1;
    key.packedSwizzle = swizzle;
    return image->getOrCreateView(key);
  }
  // Layers of a colour image as a render target.
  static Rc<VexaImageView> targetLayersOf(const Rc<VexaImage>& image, uint32_t base, uint32_t count) {
    VexaImageViewKey key;
    key.viewType = count > 1 ? VK_IMAGE_VIEW_TYPE_2D_ARRAY : VK_IMAGE_VIEW_TYPE_2D;
    key.usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    key.format = image->info().format;
    key.layout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    key.aspects = VK_IMAGE_ASPECT_COLOR_BIT;
    key.mipCount = 1;
    key.layerIndex = uint16_t(base);
    key.layerCount = uint16_t(count);
    return image->getOrCreateView(key);
  }

  CommandRecorder& recorder() { return *m_recorder; }

  // Submits what was recorded and waits until the GPU has run it.
  void flush() {
    VexaSubmitStatus status;
    status.result = VK_NOT_READY;
    m_context->flushCommandList(nullptr, &status);
    ASSERT_EQ(VK_SUCCESS, device().waitForSubmission(&status));
    m_context->fence()->wait(m_context->sequence() - 1);
  }

  static VkClearValue clearColor(float r, float g, float b, float a) {
    VkClearValue value = {};
    value.color = {{r, g, b, a}};
    return value;
  }

  std::unique_ptr<CommandRecorder> m_recorder;
  Rc<VexaContext> m_context;
};

}  // namespace vexa::test
