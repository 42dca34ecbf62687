#include "backend/submit/command_list_bind_legacy.h"

#include <gtest/gtest.h>

#include <array>
#include <utility>
#include <cstring>
#include <vector>

#include "backend/device/device.h"
#include "backend/device/device_fixture.h"
#include "bind_legacy_test_comp.h"
#include "legacy_bind_layout.h"
#include "support/log_watch.h"
#include "support/win32_env.h"

namespace vexa {
namespace {

using test::createSpiedDevice;
using test::LogWatch;
using test::ScopedEnv;
using test::SpiedDevice;

using F = VexaDeviceFunctions;
using K = VexaSamplerKey;

constexpr VkMemoryPropertyFlags HostVisible = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;

// The binding commands the device records, copied while each call runs.
// The spy wraps device-level entries only, so the fixture puts these two
// in the device's table itself; one fixture at a time.
struct RecordedCommands {
  struct Bind {
    uint32_t firstSet;
    std::vector<VkDescriptorSet> sets;
    VkShaderStageFlags stages;
  };

  PFN_vkCmdBindDescriptorSets2KHR realBind = nullptr;
  PFN_vkCmdPushConstants2KHR realPush = nullptr;
  std::vector<Bind> binds;
  std::vector<std::vector<uint8_t>> pushes;
};

RecordedCommands* g_recorded = nullptr;

// The resource set of the test shader, in binding order.
const std::vector<VkDescriptorType> TestShaderTypes = {
    VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER};

VKAPI_ATTR void VKAPI_CALL recordBind(VkCommandBuffer cmd, const VkBindDescriptorSetsInfoKHR* info) {
  g_recorded->binds.push_back({info->firstSet, {info->pDescriptorSets, info->pDescriptorSets + info->descriptorSetCount},
                               info->stageFlags});
  g_recorded->realBind(cmd, info);
}

VKAPI_ATTR void VKAPI_CALL recordPush(VkCommandBuffer cmd, const VkPushConstantsInfoKHR* info) {
  const auto* bytes = static_cast<const uint8_t*>(info->pValues);
  g_recorded->pushes.emplace_back(bytes, bytes + info->size);
  g_recorded->realPush(cmd, info);
}

// A device in the legacy binding model on lavapipe, validation on, with the
// layouts of the test shader: set 0 the global sampler set, set 1 a sampled
// image, a uniform buffer and a storage buffer, 8 bytes of push data.
class LegacyBindTest : public testing::Test {
protected:
  LegacyBindTest()
      : m_debug("VEXA_DEBUG", "validation"),
        m_config("VEXA_CONFIG", "vexa.enableDescriptorHeap=False;vexa.enableDescriptorBuffer=False") {}

  void SetUp() override {
    ASSERT_TRUE(m_log.available()) << "run through tools/wine-test";
    m_device = createSpiedDevice(false);
    ASSERT_EQ(VexaBindingModel::Legacy, device().bindingModel());
    spy().wrap<&F::vkUpdateDescriptorSetWithTemplate>();
    F& table = *spy().functions();
    m_recorded.realBind = std::exchange(table.vkCmdBindDescriptorSets2KHR, &recordBind);
    m_recorded.realPush = std::exchange(table.vkCmdPushConstants2KHR, &recordPush);
    g_recorded = &m_recorded;
    createLayouts();
    m_setPool = new VexaDescriptorSetPool(device().vkd(), device().statistics());
  }

  void TearDown() override {
    const F& vk = *spy().real();
    m_setPool = nullptr;
    if (m_pipeline)
      vk.vkDestroyPipeline(vk.device(), m_pipeline, nullptr);
    vk.vkDestroyImageView(vk.device(), m_view, nullptr);
    m_resources.clear();
    m_image = nullptr;
    m_device.device = nullptr;
    m_device.spy.reset();
    g_recorded = nullptr;
    EXPECT_FALSE(m_log.contains("err:   ")) << m_log.text();
  }

  VexaDevice& device() { return *m_device.device; }
  test::DeviceFunctionSpy& spy() { return *m_device.spy; }

  void createLayouts() {
    m_layout = test::computeBindLayout(device(), true, TestShaderTypes, 8);
    ASSERT_NE(nullptr, m_layout);
    ASSERT_TRUE(m_layout->usesSamplerSet());
  }

  Rc<VexaBuffer> hostBuffer(VkDeviceSize size, VkBufferUsageFlags usage, const void* data = nullptr) {
    VexaBufferCreateInfo info;
    info.size = size;
    info.usage = usage;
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
  // a copy recorded into cmd, and its view record.
  VexaDescriptor uploadImage(VkCommandBuffer cmd) {
    std::array<uint8_t, 64> texels;
    for (uint32_t i = 0; i < 16; i++) {
      const uint8_t x = uint8_t(i % 4), y = uint8_t(i / 4);
      texels[4 * i + 0] = uint8_t(16 * x);
      texels[4 * i + 1] = uint8_t(16 * y);
      texels[4 * i + 2] = uint8_t(255 - 16 * x);
      texels[4 * i + 3] = 255;
    }
    Rc<VexaBuffer> staging = hostBuffer(texels.size(), VK_BUFFER_USAGE_TRANSFER_SRC_BIT, texels.data());

    VexaImageCreateInfo info;
    info.format = VK_FORMAT_R8G8B8A8_UNORM;
    info.extent = {4, 4, 1};
    info.usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    info.stages = VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT;
    info.access = VK_ACCESS_SHADER_READ_BIT;
    info.layout = VK_IMAGE_LAYOUT_GENERAL;
    m_image = device().createImage(info, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);

    const F& vk = *spy().real();
    const VkImageSubresourceRange range = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    VkImageViewCreateInfo viewInfo = {};
    viewInfo.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
    viewInfo.image = m_image->handle();
    viewInfo.viewType = VK_IMAGE_VIEW_TYPE_2D;
    viewInfo.format = info.format;
    viewInfo.subresourceRange = range;
    EXPECT_EQ(VK_SUCCESS, vk.vkCreateImageView(vk.device(), &viewInfo, nullptr, &m_view));

    VkImageMemoryBarrier toGeneral = {};
    toGeneral.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
    toGeneral.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    toGeneral.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    toGeneral.newLayout = VK_IMAGE_LAYOUT_GENERAL;
    toGeneral.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    toGeneral.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    toGeneral.image = m_image->handle();
    toGeneral.subresourceRange = range;
    vk.vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr,
                            0, nullptr, 1, &toGeneral);
    VkBufferImageCopy region = {};
    region.bufferOffset = staging->bufferOffset();
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageExtent = {4, 4, 1};
    vk.vkCmdCopyBufferToImage(cmd, staging->handle(), m_image->handle(), VK_IMAGE_LAYOUT_GENERAL, 1, &region);
    memoryBarrier(cmd, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT,
                  VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_ACCESS_SHADER_READ_BIT);

    VexaDescriptor record;
    record.image = {VK_NULL_HANDLE, m_view, VK_IMAGE_LAYOUT_GENERAL};
    return record;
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
    VexaSubmitStatus status;
    status.result = VK_NOT_READY;
    device().submitCommandList(list, nullptr, 0, &status);
    EXPECT_EQ(VK_SUCCESS, device().waitForSubmission(&status));
    device().waitForIdle();
  }

  VexaLegacyBindTarget target(VkCommandBuffer cmd) {
    VexaLegacyBindTarget result;
    result.vkd = device().vkd().ptr();
    result.cmd = cmd;
    result.setPool = m_setPool.ptr();
    result.trackingId = 1;
    result.samplerSet = device().objects().samplerPool.getSamplerSetInfo().set;
    return result;
  }

  ScopedEnv m_debug;
  ScopedEnv m_config;
  LogWatch m_log;
  RecordedCommands m_recorded;
  SpiedDevice m_device;
  VkPipeline m_pipeline = VK_NULL_HANDLE;
  VkImageView m_view = VK_NULL_HANDLE;
  const VexaPipelineLayout* m_layout = nullptr;
  Rc<VexaDescriptorSetPool> m_setPool;
  Rc<VexaImage> m_image;
  std::vector<Rc<VexaBuffer>> m_resources;
};

TEST_F(LegacyBindTest, ComputeShaderSeesTheBoundSamplerImageAndBuffers) {
  EXPECT_EQ(1u, m_log.count("info:  Binding model: Legacy\n"));
  m_pipeline = device().createBuiltInComputePipeline(
      m_layout, {uint32_t(sizeof(bind_legacy_test_comp)), bind_legacy_test_comp, nullptr});

  K nearest;
  nearest.set<K::AddressModeU>(0, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE);
  nearest.set<K::AddressModeV>(0, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE);
  Rc<VexaSampler> sampler = device().createSampler(nearest);
  const uint32_t samplerIndex = sampler->descriptor().index;
  ASSERT_NE(0u, samplerIndex);

  const float transform[8] = {2, 2, 2, 2, 0.25f, 0.25f, 0.25f, 0.25f};
  Rc<VexaBuffer> uniform = hostBuffer(sizeof(transform), VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, transform);
  Rc<VexaBuffer> result = hostBuffer(16 * 4 * sizeof(float), VK_BUFFER_USAGE_STORAGE_BUFFER_BIT);

  Rc<VexaCommandList> list = device().createCommandList();
  list->beginRecording(1);
  list->setDescriptorPool(m_setPool);
  const VkCommandBuffer cmd = list->getCmdBuffer(VexaCmdBuffer::Graphics);
  const VexaDescriptor image = uploadImage(cmd);

  VexaDescriptorInfo descriptors[3];
  descriptors[0].descriptorType = VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
  descriptors[0].descriptor = &image;
  descriptors[1] = inlineBuffer(VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, uniform);
  descriptors[2] = inlineBuffer(VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, result);

  // The shader adds the second push word to alpha: only the sampler index
  // is given, so that word must arrive as zero.
  const F& vk = *spy().real();
  vk.vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, m_pipeline);
  list->bindResources(VexaCmdBuffer::Graphics, m_layout, 3, descriptors, sizeof(samplerIndex), &samplerIndex);
  EXPECT_EQ(1u, device().statistics().get(VexaStatCounter::DescriptorPools));
  list->bindResources(VexaCmdBuffer::Graphics, m_layout, 3, descriptors, sizeof(samplerIndex), &samplerIndex);
  vk.vkCmdDispatch(cmd, 1, 1, 1);
  memoryBarrier(cmd, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_ACCESS_SHADER_WRITE_BIT, VK_PIPELINE_STAGE_HOST_BIT,
                VK_ACCESS_HOST_READ_BIT);

  const std::vector<uint8_t> expectedPush = {uint8_t(samplerIndex), uint8_t(samplerIndex >> 8), 0, 0, 0, 0, 0, 0};
  ASSERT_EQ(2u, m_recorded.pushes.size());
  EXPECT_EQ(expectedPush, m_recorded.pushes[1]);
  // The global sampler set at 0, each bind's own new set at 1.
  ASSERT_EQ(2u, m_recorded.binds.size());
  for (const RecordedCommands::Bind& bind : m_recorded.binds) {
    EXPECT_EQ(0u, bind.firstSet);
    ASSERT_EQ(2u, bind.sets.size());
    EXPECT_EQ(device().objects().samplerPool.getSamplerSetInfo().set, bind.sets[0]);
    EXPECT_EQ(VkShaderStageFlags(VK_SHADER_STAGE_COMPUTE_BIT), bind.stages);
  }
  EXPECT_NE(m_recorded.binds[0].sets[1], m_recorded.binds[1].sets[1]);

  submit(list);
  EXPECT_EQ(2u, device().getStatCounters().get(VexaStatCounter::DescriptorSets));
  EXPECT_EQ(1u, device().getStatCounters().get(VexaStatCounter::DescriptorPools));

  const auto* values = static_cast<const float*>(result->mapAddress());
  for (uint32_t i = 0; i < 16; i++) {
    const float x = float(i % 4), y = float(i / 4);
    const float expected[4] = {2 * (16 * x / 255) + 0.25f, 2 * (16 * y / 255) + 0.25f,
                               2 * ((255 - 16 * x) / 255) + 0.25f, 2.25f};
    for (uint32_t c = 0; c < 4; c++)
      EXPECT_NEAR(expected[c], values[4 * i + c], 1e-5f) << "texel " << i << " component " << c;
  }
}

TEST_F(LegacyBindTest, TemplateEntriesFollowTheDescriptorTypes) {
  // The update data as the template reads it: three 24-byte slots.
  std::vector<std::array<uint64_t, 3>> entries;
  spy().onCall<&F::vkUpdateDescriptorSetWithTemplate>(
      [&](VkDevice, VkDescriptorSet, VkDescriptorUpdateTemplate, const void* data) {
        const auto* words = static_cast<const uint64_t*>(data);
        for (uint32_t i = 0; i < 3; i++)
          entries.push_back({words[3 * i], words[3 * i + 1], words[3 * i + 2]});
      });
  Rc<VexaBuffer> storage = hostBuffer(256, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT);
  VexaDescriptor view;
  view.image = {VK_NULL_HANDLE, VK_NULL_HANDLE, VK_IMAGE_LAYOUT_GENERAL};

  VexaDescriptorInfo descriptors[3];
  descriptors[0].descriptorType = VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
  descriptors[0].descriptor = &view;
  // A uniform buffer slot with nothing bound.
  descriptors[1].descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
  descriptors[1].offset = 0;
  descriptors[1].range = 64;
  descriptors[2] = inlineBuffer(VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, storage);

  Rc<VexaCommandList> list = device().createCommandList();
  list->beginRecording(1);
  list->setDescriptorPool(m_setPool);
  list->bindResources(VexaCmdBuffer::Graphics, m_layout, 3, descriptors, 0, nullptr);
  EXPECT_TRUE(m_recorded.pushes.empty());

  ASSERT_EQ(3u, entries.size());
  EXPECT_EQ((std::array<uint64_t, 3>{0, 0, uint64_t(VK_IMAGE_LAYOUT_GENERAL)}), entries[0]);
  EXPECT_EQ((std::array<uint64_t, 3>{0, 0, VK_WHOLE_SIZE}), entries[1]);
  EXPECT_EQ((std::array<uint64_t, 3>{uint64_t(storage->handle()), storage->bufferOffset(), 256}), entries[2]);
  submit(list);
}

TEST_F(LegacyBindTest, WithoutTheSamplerSetTheNewSetIsSetZero) {
  const VexaPipelineLayout& layout = *test::computeBindLayout(device(), false, TestShaderTypes, 0);
  ASSERT_FALSE(layout.usesSamplerSet());

  Rc<VexaBuffer> storage = hostBuffer(256, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT);
  VexaDescriptorInfo descriptors[3];
  // A type the legacy model does not write: logged, its slot left empty.
  descriptors[0].descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
  descriptors[1] = inlineBuffer(VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, storage);
  descriptors[2] = inlineBuffer(VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, storage);

  Rc<VexaCommandList> list = device().createCommandList();
  list->beginRecording(1);
  list->setDescriptorPool(m_setPool);
  // The push data is ignored: this layout has none.
  const uint32_t push = 7;
  list->bindResources(VexaCmdBuffer::Graphics, &layout, 3, descriptors, sizeof(push), &push);
  EXPECT_TRUE(m_recorded.pushes.empty());
  ASSERT_EQ(1u, m_recorded.binds.size());
  EXPECT_EQ(0u, m_recorded.binds[0].firstSet);
  EXPECT_EQ(1u, m_recorded.binds[0].sets.size());
  EXPECT_EQ(1u, m_log.count("err:   Unhandled descriptor type 1\n"));
  m_log = LogWatch();
  submit(list);
}

}  // namespace
}  // namespace vexa
