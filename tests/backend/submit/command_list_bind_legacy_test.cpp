#include "backend/submit/command_list_bind_legacy.h"

#include <gtest/gtest.h>

#include <array>
#include <utility>
#include <cstring>
#include <vector>

#include "bind_fixture.h"
#include "bind_legacy_test_comp.h"

namespace vexa {
namespace {

using test::LogWatch;

using F = VexaDeviceFunctions;
using K = VexaSamplerKey;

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

// The legacy binding model, its set binds and pushes recorded.
class LegacyBindTest : public test::BindFixture {
protected:
  LegacyBindTest() : BindFixture("vexa.enableDescriptorHeap=False;vexa.enableDescriptorBuffer=False") {}

  void SetUp() override {
    BindFixture::SetUp();
    ASSERT_EQ(VexaBindingModel::Legacy, device().bindingModel());
    spy().wrap<&F::vkUpdateDescriptorSetWithTemplate>();
    F& table = *spy().functions();
    m_recorded.realBind = std::exchange(table.vkCmdBindDescriptorSets2KHR, &recordBind);
    m_recorded.realPush = std::exchange(table.vkCmdPushConstants2KHR, &recordPush);
    g_recorded = &m_recorded;
    m_setPool = new VexaDescriptorSetPool(device().vkd(), device().statistics());
  }

  void TearDown() override {
    m_setPool = nullptr;
    BindFixture::TearDown();
    g_recorded = nullptr;
  }

  RecordedCommands m_recorded;
  Rc<VexaDescriptorSetPool> m_setPool;
};

TEST_F(LegacyBindTest, ComputeShaderSeesTheBoundSamplerImageAndBuffers) {
  EXPECT_EQ(1u, m_log.count("info:  Binding model: Legacy\n"));
  m_pipeline = device().createBuiltInComputePipeline(
      m_layout, {uint32_t(sizeof(bind_legacy_test_comp)), bind_legacy_test_comp, nullptr}, 0);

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
  const VexaDescriptor* image = uploadImage(cmd);

  VexaDescriptorInfo descriptors[3];
  descriptors[0].descriptorType = VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
  descriptors[0].descriptor = image;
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

  expectTransformedTexels(static_cast<const float*>(result->mapAddress()));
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
  const VexaPipelineLayout& layout = *test::computeBindLayout(device(), false, test::BindShaderTypes, 0);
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
