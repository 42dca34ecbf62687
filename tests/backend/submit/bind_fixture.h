#pragma once

// A device on lavapipe, validation on, in the binding model its options
// give, with the layout of the bind test shader (set 0 the global sampler
// set or sampler heap, set 1 a sampled image, a uniform buffer and a
// storage buffer, 8 bytes of push data) and the resources that shader
// reads: a 4x4 image and host-visible buffers.

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "backend/device/device.h"
#include "backend/device/device_fixture.h"
#include "backend/submit/image_barrier.h"
#include "legacy_bind_layout.h"
#include "support/log_watch.h"
#include "support/win32_env.h"

namespace vexa::test {

// The resource set of the test shader, in binding order.
inline const std::vector<VkDescriptorType> BindShaderTypes = {
    VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER};

class BindFixture : public testing::Test {
protected:
  using F = VexaDeviceFunctions;
  static constexpr VkImageSubresourceRange ColorRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  static constexpr VkMemoryPropertyFlags HostVisible =
      VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;

  // `config` null: the device's default options.
  explicit BindFixture(const char* config) : m_debug("VEXA_DEBUG", "validation"), m_config("VEXA_CONFIG", config) {}

  void SetUp() override {
    ASSERT_TRUE(m_log.available()) << "run through tools/wine-test";
    m_device = createSpiedDevice(false);
    m_layout = computeBindLayout(device(), true, BindShaderTypes, 8);
    ASSERT_NE(nullptr, m_layout);
    ASSERT_TRUE(m_layout->usesSamplerSet());
  }

  void TearDown() override {
    const F& vk = *spy().real();
    if (m_pipeline)
      vk.vkDestroyPipeline(vk.device(), m_pipeline, nullptr);
    vk.vkDestroyImageView(vk.device(), m_view, nullptr);
    m_resources.clear();
    m_imageView = nullptr;
    m_image = nullptr;
    m_device.device = nullptr;
    m_device.spy.reset();
    EXPECT_FALSE(m_log.contains("err:   ")) << m_log.text();
  }

  VexaDevice& device() { return *m_device.device; }
  DeviceFunctionSpy& spy() { return *m_device.spy; }

  Rc<VexaBuffer> hostBuffer(VkDeviceSize size, VkBufferUsageFlags usage, const void* data = nullptr) {
    VexaBufferCreateInfo info;
    info.size = size;
    info.usage = usage | VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT;
    info.stages = VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT;
    info.access = VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_TRANSFER_READ_BIT;
    Rc<VexaBuffer> buffer = device().createBuffer(info, HostVisible);
    std::memset(buffer->mapAddress(), 0, size);
    if (data)
      std::memcpy(buffer->mapAddress(), data, size);
    m_resources.push_back(buffer);
    return buffer;
  }

  static VexaDescriptorInfo inlineBuffer(VkDescriptorType type, const Rc<VexaBuffer>& buffer) {
    VexaDescriptorInfo info;
    info.descriptorType = type;
    info.buffer = buffer->handle();
    info.offset = buffer->bufferOffset();
    info.range = buffer->length();
    info.gpuAddress = buffer->gpuAddress();
    return info;
  }

  // A 4x4 RGBA8 image, texel (x, y) = (16x, 16y, 255 - 16x, 255), filled by
  // a copy recorded into cmd, and its view record as the device's model
  // needs it.
  const VexaDescriptor* uploadImage(VkCommandBuffer cmd) {
    std::array<uint8_t, 64> texels;
    for (uint32_t i = 0; i < 16; i++) {
      const uint8_t x = uint8_t(i % 4), y = uint8_t(i / 4);
      texels[4 * i + 0] = uint8_t(16 * x);
      texels[4 * i + 1] = uint8_t(16 * y);
      texels[4 * i + 2] = uint8_t(255 - 16 * x);
      texels[4 * i + 3] = 255;
    }
    Rc<VexaBuffer> staging = hostBuffer(texels.size(), VK_BUFFER_USAGE_TRANSFER_SRC_BIT, texels.data());

    makeImage(VK_FORMAT_R8G8B8A8_UNORM, VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT,
              VK_IMAGE_LAYOUT_GENERAL, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_ACCESS_SHADER_READ_BIT);
    toLayout(cmd, VK_IMAGE_LAYOUT_GENERAL, VK_PIPELINE_STAGE_2_TRANSFER_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT);
    const F& vk = *spy().real();
    VkBufferImageCopy region = {};
    region.bufferOffset = staging->bufferOffset();
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageExtent = {4, 4, 1};
    vk.vkCmdCopyBufferToImage(cmd, staging->handle(), m_image->handle(), VK_IMAGE_LAYOUT_GENERAL, 1, &region);
    memoryBarrier(cmd, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT,
                  VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_ACCESS_SHADER_READ_BIT);

    if (device().bindingModel() == VexaBindingModel::Legacy) {
      m_imageRecord.image = {VK_NULL_HANDLE, m_view, VK_IMAGE_LAYOUT_GENERAL};
      return &m_imageRecord;
    }
    // The buffer models read the raw bytes the image's own view map wrote.
    VexaImageViewKey key;
    key.viewType = VK_IMAGE_VIEW_TYPE_2D;
    key.usage = VK_IMAGE_USAGE_SAMPLED_BIT;
    key.format = m_image->info().format;
    key.layout = VK_IMAGE_LAYOUT_GENERAL;
    key.aspects = VK_IMAGE_ASPECT_COLOR_BIT;
    key.mipCount = 1;
    key.layerCount = 1;
    m_imageView = m_image->getOrCreateView(key);
    return m_imageView->getHandle();
  }

  // A 4x4 image of the format in m_image, its own view in m_view.
  void makeImage(VkFormat format, VkImageUsageFlags usage, VkImageLayout layout, VkPipelineStageFlags stages,
                 VkAccessFlags access) {
    VexaImageCreateInfo info;
    info.format = format;
    info.extent = {4, 4, 1};
    info.usage = usage;
    info.stages = stages;
    info.access = access;
    info.layout = layout;
    m_image = device().createImage(info, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);

    const F& vk = *spy().real();
    VkImageViewCreateInfo viewInfo = {};
    viewInfo.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
    viewInfo.image = m_image->handle();
    viewInfo.viewType = VK_IMAGE_VIEW_TYPE_2D;
    viewInfo.format = format;
    viewInfo.subresourceRange = ColorRange;
    EXPECT_EQ(VK_SUCCESS, vk.vkCreateImageView(vk.device(), &viewInfo, nullptr, &m_view));
  }

  // m_image from undefined contents into `layout`, for what follows.
  void toLayout(VkCommandBuffer cmd, VkImageLayout layout, VkPipelineStageFlags2 dstStage, VkAccessFlags2 dstAccess) {
    const VkImageMemoryBarrier2 barrier = imageBarrier(m_image->handle(), ColorRange, VK_PIPELINE_STAGE_2_NONE,
                                                       VK_ACCESS_2_NONE, VK_IMAGE_LAYOUT_UNDEFINED, dstStage,
                                                       dstAccess, layout);
    VkDependencyInfo dependency = {};
    dependency.sType = VK_STRUCTURE_TYPE_DEPENDENCY_INFO;
    dependency.imageMemoryBarrierCount = 1;
    dependency.pImageMemoryBarriers = &barrier;
    spy().real()->vkCmdPipelineBarrier2(cmd, &dependency);
  }

  void memoryBarrier(VkCommandBuffer cmd, VkPipelineStageFlags srcStage, VkAccessFlags srcAccess,
                     VkPipelineStageFlags dstStage, VkAccessFlags dstAccess) {
    const F& vk = *spy().real();
    VkMemoryBarrier barrier = {};
    barrier.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER;
    barrier.srcAccessMask = srcAccess;
    barrier.dstAccessMask = dstAccess;
    vk.vkCmdPipelineBarrier(cmd, srcStage, dstStage, 0, 1, &barrier, 0, nullptr, 0, nullptr);
  }

  // Finishes the list, runs it through the submission queue and waits.
  void submit(const Rc<VexaCommandList>& list) {
    list->finalizeSubmission();
    submitFinished(list);
  }

  // Runs a finished list and waits until it has released what it used.
  void submitFinished(const Rc<VexaCommandList>& list) {
    Rc<sync::Fence> released = new sync::Fence();
    list->queueSignal(released, 1);
    VexaSubmitStatus status;
    status.result = VK_NOT_READY;
    device().submitCommandList(list, nullptr, 0, &status);
    EXPECT_EQ(VK_SUCCESS, device().waitForSubmission(&status));
    released->wait(1);
    device().waitForIdle();
  }

  // The shader's result for each texel: the image through a nearest
  // sampler, scaled by 2 and biased by 0.25.
  static void expectTransformedTexels(const float* values) {
    for (uint32_t i = 0; i < 16; i++) {
      const float x = float(i % 4), y = float(i / 4);
      const float expected[4] = {2 * (16 * x / 255) + 0.25f, 2 * (16 * y / 255) + 0.25f,
                                 2 * ((255 - 16 * x) / 255) + 0.25f, 2.25f};
      for (uint32_t c = 0; c < 4; c++)
        EXPECT_NEAR(expected[c], values[4 * i + c], 1e-5f) << "texel " << i << " component " << c;
    }
  }

  ScopedEnv m_debug;
  ScopedEnv m_config;
  LogWatch m_log;
  SpiedDevice m_device;
  VkPipeline m_pipeline = VK_NULL_HANDLE;
  VkImageView m_view = VK_NULL_HANDLE;
  const VexaPipelineLayout* m_layout = nullptr;
  Rc<VexaImage> m_image;
  Rc<VexaImageView> m_imageView;
  VexaDescriptor m_imageRecord;
  std::vector<Rc<VexaBuffer>> m_resources;
};

}  // namespace vexa::test
