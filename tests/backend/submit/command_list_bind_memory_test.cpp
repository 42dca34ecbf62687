// Binding in the descriptor-buffer model (lavapipe's own choice) and, where
// a driver offers it, the descriptor-heap model: sets assembled in the
// command list's resource descriptor range, read by a compute shader, and
// the range and descriptor-buffer bookkeeping seen through captured calls.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "support/color_rendering.h"
#include "backend/memory/descriptor_size_source.h"
#include "backend/memory/resource_descriptor_heap.h"
#include "bind_fixture.h"
#include "bind_legacy_test_comp.h"

namespace vexa {
namespace {

using DeviceHeap = VexaResourceDescriptorHeap<VexaDevice>;
using DeviceRange = VexaResourceDescriptorRange<VexaDevice>;

// What the binding commands of the buffer model recorded, in call order.
struct BufferModelCalls {
  struct Offsets {
    VkCommandBuffer cmd;
    std::vector<uint32_t> indices;
    std::vector<VkDeviceSize> offsets;
  };
  struct Bind {
    VkCommandBuffer cmd;
    std::vector<VkDeviceAddress> addresses;
  };

  std::vector<Offsets> offsets;
  std::vector<Bind> binds;
  uint32_t pushes = 0;
};

class MemoryBindTest : public test::BindFixture {
protected:
  explicit MemoryBindTest(const char* config = nullptr) : BindFixture(config) {}

  void TearDown() override {
    for (DeviceRange* range : m_heldRanges)
      range->releaseUse();
    m_heap = nullptr;
    m_setPool = nullptr;
    m_result = nullptr;
    BindFixture::TearDown();
  }

  void captureCalls() {
    spy().wrap<&F::vkCmdSetDescriptorBufferOffsets2EXT>();
    spy().wrap<&F::vkCmdBindDescriptorBuffersEXT>();
    spy().wrap<&F::vkCmdPushConstants2KHR>();
    spy().onCall<&F::vkCmdSetDescriptorBufferOffsets2EXT>(
        [this](VkCommandBuffer cmd, const VkSetDescriptorBufferOffsetsInfoEXT* info) {
          m_calls.offsets.push_back({cmd, {info->pBufferIndices, info->pBufferIndices + info->setCount},
                                     {info->pOffsets, info->pOffsets + info->setCount}});
        });
    spy().onCall<&F::vkCmdBindDescriptorBuffersEXT>(
        [this](VkCommandBuffer cmd, uint32_t count, const VkDescriptorBufferBindingInfoEXT* infos) {
          BufferModelCalls::Bind& bind = m_calls.binds.emplace_back(BufferModelCalls::Bind{cmd, {}});
          for (uint32_t i = 0; i < count; i++)
            bind.addresses.push_back(infos[i].address);
        });
    spy().onCall<&F::vkCmdPushConstants2KHR>([this](VkCommandBuffer, const VkPushConstantsInfoKHR*) {
      m_calls.pushes++;
    });
  }

  Rc<DeviceHeap> makeHeap() {
    return new DeviceHeap(m_device.device, resourceHeapInfo(VexaDescriptorSizeSource::fromDevice(device()),
                                                            device().objects().descriptorSizes));
  }

  // A list recording, with the descriptor memory its device's model needs.
  Rc<VexaCommandList> beginList() {
    Rc<VexaCommandList> list = device().createCommandList();
    list->beginRecording(1);
    if (device().bindingModel() == VexaBindingModel::Legacy) {
      m_setPool = new VexaDescriptorSetPool(device().vkd(), device().statistics());
      list->setDescriptorPool(m_setPool);
    } else {
      if (!m_heap)
        m_heap = makeHeap();
      list->setResourceDescriptorHeap(m_heap);
    }
    return list;
  }

  // Takes every idle range of the current range's buffer, as if other
  // lists still used them.
  void holdTheOtherRanges() {
    for (uint32_t i = 1; i < DeviceHeap::RangesPerBuffer; i++)
      m_heldRanges.push_back(m_heap->acquireRange());
  }

  uint64_t setSize() const { return m_layout->getSetLayout(0)->getMemorySize(); }

  // The storage buffer and three descriptors of the test shader.
  std::vector<VexaDescriptorInfo> shaderDescriptors(const VexaDescriptor* image) {
    const float transform[8] = {2, 2, 2, 2, 0.25f, 0.25f, 0.25f, 0.25f};
    Rc<VexaBuffer> uniform = hostBuffer(sizeof(transform), VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, transform);
    m_result = hostBuffer(16 * 4 * sizeof(float), VK_BUFFER_USAGE_STORAGE_BUFFER_BIT);
    std::vector<VexaDescriptorInfo> descriptors(3);
    descriptors[0].descriptorType = VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
    descriptors[0].descriptor = image;
    descriptors[1] = inlineBuffer(VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, uniform);
    descriptors[2] = inlineBuffer(VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, m_result);
    return descriptors;
  }

  // The compute test of the sampler pool: a nearest sampler found by its
  // slot through push data, the image, a uniform and a storage buffer in
  // the layout's own set, read back from the GPU.
  void runComputeShader() {
    m_pipeline = device().createBuiltInComputePipeline(
        m_layout, {uint32_t(sizeof(bind_legacy_test_comp)), bind_legacy_test_comp, nullptr}, 0);
    VexaSamplerKey nearest;
    nearest.set<VexaSamplerKey::AddressModeU>(0, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE);
    nearest.set<VexaSamplerKey::AddressModeV>(0, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE);
    Rc<VexaSampler> sampler = device().createSampler(nearest);
    const uint32_t samplerIndex = sampler->descriptor().index;
    ASSERT_NE(0u, samplerIndex);

    Rc<VexaCommandList> list = beginList();
    const VkCommandBuffer cmd = list->getCmdBuffer(VexaCmdBuffer::Graphics);
    const std::vector<VexaDescriptorInfo> descriptors = shaderDescriptors(uploadImage(cmd));
    const F& vk = *spy().real();
    vk.vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, m_pipeline);
    // A first set the shader never reads, so the one it reads is not at the
    // range's start; the second push word must arrive as zero.
    EXPECT_TRUE(list->bindResources(VexaCmdBuffer::Graphics, m_layout, 3, descriptors.data(), 4, &samplerIndex));
    EXPECT_TRUE(list->bindResources(VexaCmdBuffer::Graphics, m_layout, 3, descriptors.data(), 4, &samplerIndex));
    vk.vkCmdDispatch(cmd, 1, 1, 1);
    memoryBarrier(cmd, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_ACCESS_SHADER_WRITE_BIT, VK_PIPELINE_STAGE_HOST_BIT,
                  VK_ACCESS_HOST_READ_BIT);
    list->finalizeSubmission();
    m_bytesUsed = list->statCounters().get(VexaStatCounter::DescriptorHeapBytesUsed);
    submitFinished(list);
    expectTransformedTexels(static_cast<const float*>(m_result->mapAddress()));
  }

  // Starts rendering into a 4x4 colour image whose contents come from
  // secondaries, as those of the list are begun for.
  void beginRendering(VkCommandBuffer cmd) {
    makeImage(m_colorFormat, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
              VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT);
    toLayout(cmd, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT,
             VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT);

    test::beginColorRendering(*spy().real(), cmd, m_view, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_ATTACHMENT_LOAD_OP_DONT_CARE,
                              {4, 4}, VK_RENDERING_CONTENTS_SECONDARY_COMMAND_BUFFERS_BIT);
  }

  // A secondary for rendering into one colour attachment.
  VkCommandBufferInheritanceInfo secondaryInheritance() {
    m_rendering.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_INHERITANCE_RENDERING_INFO;
    m_rendering.colorAttachmentCount = 1;
    m_rendering.pColorAttachmentFormats = &m_colorFormat;
    m_rendering.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
    VkCommandBufferInheritanceInfo inheritance = {};
    inheritance.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_INHERITANCE_INFO;
    inheritance.pNext = &m_rendering;
    return inheritance;
  }

  Rc<DeviceHeap> m_heap;
  Rc<VexaDescriptorSetPool> m_setPool;
  Rc<VexaBuffer> m_result;
  std::vector<DeviceRange*> m_heldRanges;
  BufferModelCalls m_calls;
  uint64_t m_bytesUsed = 0;
  VkFormat m_colorFormat = VK_FORMAT_R8G8B8A8_UNORM;
  VkCommandBufferInheritanceRenderingInfo m_rendering = {};
};

TEST_F(MemoryBindTest, DefaultModelRunsTheSamplerPoolComputeShader) {
  if (!m_log.contains("info:  Binding model: Descriptor buffer\n"))
    std::printf("lavapipe did not take the descriptor-buffer model; running the model it logged:\n%s",
                m_log.text().c_str());
  runComputeShader();
  if (device().bindingModel() != VexaBindingModel::Legacy) {
    // Both sets were counted once the list was finished.
    EXPECT_EQ(2 * setSize(), m_bytesUsed);
    // The finished list released its range.
    EXPECT_TRUE(m_heap->current()->isIdle());
  }
}

class HeapModelBindTest : public MemoryBindTest {
protected:
  HeapModelBindTest() : MemoryBindTest("vexa.enableDescriptorHeap=True") {}
};

TEST_F(HeapModelBindTest, HeapModelRunsTheSamplerPoolComputeShader) {
  if (device().bindingModel() != VexaBindingModel::DescriptorHeap)
    GTEST_SKIP() << "the driver does not expose VK_EXT_descriptor_heap, so the device cannot take that model";
  runComputeShader();
}

class BufferModelBindTest : public MemoryBindTest {
protected:
  void SetUp() override {
    MemoryBindTest::SetUp();
    if (device().bindingModel() != VexaBindingModel::DescriptorBuffer)
      GTEST_SKIP() << "the driver did not take the descriptor-buffer model";
    captureCalls();
    m_descriptors = shaderDescriptors(nullptr);
  }

  bool bind(VexaCommandList& list) {
    const uint32_t push[2] = {1, 2};
    return list.bindResources(VexaCmdBuffer::Graphics, m_layout, 3, m_descriptors.data(), sizeof(push), push);
  }

  std::vector<VexaDescriptorInfo> m_descriptors;
};

TEST_F(BufferModelBindTest, SetsFillARangeAndRebindOnlyOnABufferChange) {
  Rc<VexaCommandList> list = beginList();
  const VkCommandBuffer graphics = list->getCmdBuffer(VexaCmdBuffer::Graphics);
  DeviceRange* first = list->descriptorRange();
  ASSERT_EQ(1u, m_calls.binds.size());
  EXPECT_EQ(graphics, m_calls.binds[0].cmd);
  EXPECT_EQ((std::vector<VkDeviceAddress>{device().objects().samplerPool.getSamplerHeapInfo().address,
                                          first->bufferIdentity()}),
            m_calls.binds[0].addresses);

  // Two sets that fit take consecutive offsets, behind the sampler set.
  ASSERT_TRUE(bind(*list));
  ASSERT_TRUE(bind(*list));
  ASSERT_EQ(2u, m_calls.offsets.size());
  EXPECT_EQ((std::vector<uint32_t>{0, 1}), m_calls.offsets[0].indices);
  EXPECT_EQ((std::vector<VkDeviceSize>{0, first->bufferOffset()}), m_calls.offsets[0].offsets);
  EXPECT_EQ(first->bufferOffset() + setSize(), m_calls.offsets[1].offsets[1]);

  // The first that does not fit takes the next range of the same buffer,
  // with no rebind.
  const uint64_t firstUsed = first->size() - setSize() + 1;
  first->allocated = firstUsed;
  ASSERT_TRUE(bind(*list));
  DeviceRange* second = list->descriptorRange();
  ASSERT_NE(first, second);
  EXPECT_EQ(first->bufferIdentity(), second->bufferIdentity());
  EXPECT_EQ(second->bufferOffset(), m_calls.offsets[2].offsets[1]);
  EXPECT_EQ(1u, m_calls.binds.size());

  // With every range of that buffer in use, the next lies in a new buffer,
  // bound before the set's offset is given.
  holdTheOtherRanges();
  second->allocated = second->size();
  ASSERT_TRUE(bind(*list));
  DeviceRange* third = list->descriptorRange();
  EXPECT_NE(first->bufferIdentity(), third->bufferIdentity());
  ASSERT_EQ(2u, m_calls.binds.size());
  EXPECT_EQ(graphics, m_calls.binds[1].cmd);
  EXPECT_EQ(third->bufferIdentity(), m_calls.binds[1].addresses[1]);
  EXPECT_EQ(third->bufferOffset(), m_calls.offsets[3].offsets[1]);

  list->finalizeSubmission();
  // What each range handed out while it was the list's.
  EXPECT_EQ(firstUsed + second->size() + setSize(),
            list->statCounters().get(VexaStatCounter::DescriptorHeapBytesUsed));
  EXPECT_EQ(nullptr, list->descriptorRange());
  submitFinished(list);
}

TEST_F(BufferModelBindTest, NewBuffersAndExecutedSecondariesGetTheDescriptorBuffers) {
  Rc<VexaCommandList> list = beginList();
  const VkCommandBuffer init = list->getCmdBuffer(VexaCmdBuffer::Init);
  list->getCmdBuffer(VexaCmdBuffer::Upload);
  list->getCmdBuffer(VexaCmdBuffer::InitBarriers);
  // Graphics at the heap's arrival, then Init; never the barrier or upload
  // buffers, which bind nothing.
  ASSERT_EQ(2u, m_calls.binds.size());
  EXPECT_EQ(init, m_calls.binds[1].cmd);

  const VkCommandBuffer graphics = list->getCmdBuffer(VexaCmdBuffer::Graphics);
  beginRendering(graphics);
  list->beginSecondaryCommandBuffer(secondaryInheritance());
  const VkCommandBuffer secondary = list->getCmdBuffer(VexaCmdBuffer::Graphics);
  ASSERT_EQ(3u, m_calls.binds.size());
  EXPECT_EQ(secondary, m_calls.binds[2].cmd);
  EXPECT_TRUE(bind(*list));
  const VkCommandBuffer ended = list->endSecondaryCommandBuffer();
  EXPECT_EQ(secondary, ended);

  list->executeCommands(1, &ended);
  ASSERT_EQ(4u, m_calls.binds.size());
  EXPECT_EQ(graphics, m_calls.binds[3].cmd);
  spy().real()->vkCmdEndRendering(graphics);
  list->finalizeSubmission();
  submitFinished(list);
}

TEST_F(BufferModelBindTest, InsideASecondaryARangeInAnotherBufferBindsNothing) {
  Rc<VexaCommandList> list = beginList();
  DeviceRange* first = list->descriptorRange();
  holdTheOtherRanges();
  first->allocated = first->size();
  const size_t rangesBefore = m_heap->rangeCount();

  list->beginSecondaryCommandBuffer(secondaryInheritance());
  const size_t bindsBefore = m_calls.binds.size();
  const size_t logBefore = m_log.text().size();
  EXPECT_FALSE(bind(*list));
  EXPECT_TRUE(m_calls.offsets.empty());
  EXPECT_EQ(0u, m_calls.pushes);
  EXPECT_EQ(bindsBefore, m_calls.binds.size());
  EXPECT_EQ(nullptr, list->descriptorRange());
  // The new buffer's range was handed back untouched.
  ASSERT_EQ(rangesBefore + DeviceHeap::RangesPerBuffer, m_heap->rangeCount());
  EXPECT_TRUE(m_heap->current()->isIdle());
  EXPECT_EQ(0u, m_heap->current()->allocated);
  // A routine case for the caller: no warning, no error.
  const std::string logged = m_log.text().substr(logBefore);
  EXPECT_EQ(std::string::npos, logged.find("err:")) << logged;
  EXPECT_EQ(std::string::npos, logged.find("warn:")) << logged;
  list->endSecondaryCommandBuffer();

  // Back on the primary, the same binding lands in the new buffer.
  EXPECT_TRUE(bind(*list));
  EXPECT_EQ(m_heap->current(), list->descriptorRange());
  EXPECT_EQ(list->getCmdBuffer(VexaCmdBuffer::Graphics), m_calls.binds.back().cmd);
  EXPECT_EQ(m_heap->current()->bufferIdentity(), m_calls.binds.back().addresses[1]);
  list->finalizeSubmission();
  submitFinished(list);
}

}  // namespace
}  // namespace vexa
