#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "backend/device/debug_flags.h"
#include "context_colour_draw_fixture.h"
#include "context_compute_double_comp.h"
#include "context_compute_fill_comp.h"

namespace vexa {
namespace {

constexpr uint32_t WordCount = 64;
constexpr uint32_t StorageSlot = 5;

// Dispatches beside draws, in the legacy and the descriptor-buffer model.
class ContextDispatchTest : public test::ContextColourDrawTest, public testing::WithParamInterface<bool> {
protected:
  ContextDispatchTest() {
    if (GetParam())
      m_options = "vexa.enableDescriptorHeap=False;vexa.enableGraphicsPipelineLibrary=False";
  }

  void SetUp() override {
    ContextColourDrawTest::SetUp();
    if (HasFatalFailure())
      return;
    ASSERT_EQ(GetParam() ? VexaBindingModel::DescriptorBuffer : VexaBindingModel::Legacy, device().bindingModel());
    VexaBufferCreateInfo info;
    info.size = WordCount * 4;
    info.usage = VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
    info.stages = VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT | VK_PIPELINE_STAGE_HOST_BIT;
    info.access = VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT | VK_ACCESS_HOST_READ_BIT;
    m_words = device().createBuffer(info, HostVisible);
    uint32_t* words = static_cast<uint32_t*>(m_words->mapAddress());
    for (uint32_t i = 0; i < WordCount; i++)
      words[i] = i;
    VexaBufferViewKey key;
    key.usage = VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
    key.size = info.size;
    context().bindResourceBufferView(StorageSlot, m_words->getOrCreateView(key));

    spy().wrap<&VexaDeviceFunctions::vkCmdBindDescriptorSets2KHR>();
    spy().wrap<&VexaDeviceFunctions::vkCmdSetDescriptorBufferOffsets2EXT>();
    spy().onCall<&VexaDeviceFunctions::vkCmdBindDescriptorSets2KHR>(
        [this](VkCommandBuffer, const VkBindDescriptorSetsInfoKHR* bind) {
          m_computeBinds += bind->stageFlags == VK_SHADER_STAGE_COMPUTE_BIT;
        });
    spy().onCall<&VexaDeviceFunctions::vkCmdSetDescriptorBufferOffsets2EXT>(
        [this](VkCommandBuffer, const VkSetDescriptorBufferOffsetsInfoEXT* info) {
          m_computeBinds += info->stageFlags == VK_SHADER_STAGE_COMPUTE_BIT && info->pBufferIndices[0] == 1;
        });
  }

  void TearDown() override {
    m_words = nullptr;
    ContextColourDrawTest::TearDown();
  }

  void bindComputeShader(const uint32_t* code, size_t bytes, uint32_t access) {
    const VexaBindingDesc binding = {.set = 0, .binding = 0, .resourceIndex = StorageSlot,
                                     .descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, .arraySize = 1,
                                     .access = access};
    VexaShaderCreateInfo info;
    info.bindingCount = 1;
    info.bindings = &binding;
    info.debugName = "storage compute shader";
    context().bindShader(VK_SHADER_STAGE_COMPUTE_BIT,
                         new VexaSpirvShader(info, VexaSpirvCodeBuffer(uint32_t(bytes / 4), code)));
  }

  void drawOnce() {
    const VkDrawIndirectCommand draw = {3, 1, 0, 0};
    context().draw(1, &draw);
  }

  std::vector<uint32_t> words() {
    flush();
    const uint32_t* data = static_cast<const uint32_t*>(m_words->mapAddress());
    return std::vector<uint32_t>(data, data + WordCount);
  }

  Rc<VexaBuffer> m_words;
  uint32_t m_computeBinds = 0;
};

// Each dispatch reads what the one before wrote: the second waits for the
// first through a barrier the hazard tracking asks for.
TEST_P(ContextDispatchTest, AShaderReadsWhatTheDispatchBeforeWrote) {
  bindComputeShader(context_compute_double_comp, sizeof(context_compute_double_comp),
                    VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT);
  context().dispatch(WordCount / 16, 1, 1);
  recorder().clear();
  context().dispatch(WordCount / 16, 1, 1);
  const std::vector<test::RecordedCommand>& commands = recorder().commands();
  ASSERT_FALSE(commands.empty());
  EXPECT_EQ("vkCmdPipelineBarrier2", commands.front().name) << recorder().summary();
  const std::vector<uint32_t> result = words();
  for (uint32_t i = 0; i < WordCount; i++)
    ASSERT_EQ((i * 2 + 1) * 2 + 1, result[i]) << i;
}

// Writes only, under relaxed write-only synchronisation: the second
// dispatch finds nothing to wait for and binds nothing again; the first
// after a draw binds everything.
TEST_P(ContextDispatchTest, OnlyTheFirstDispatchAfterADrawBindsDescriptors) {
  bindComputeShader(context_compute_fill_comp, sizeof(context_compute_fill_comp), VK_ACCESS_SHADER_WRITE_BIT);
  context().setBarrierControl(RelaxComputeWriteOnly);
  drawOnce();
  context().dispatch(WordCount / 16, 1, 1);
  EXPECT_EQ(1u, m_computeBinds);
  context().dispatch(WordCount / 16, 1, 1);
  EXPECT_EQ(1u, m_computeBinds);
  drawOnce();
  context().dispatch(WordCount / 16, 1, 1);
  EXPECT_EQ(2u, m_computeBinds);
  EXPECT_EQ(3u, recorder().count("vkCmdDispatch"));
  EXPECT_EQ(2u, recorder().count("vkCmdDraw"));
  const std::vector<uint32_t> result = words();
  for (uint32_t i = 0; i < WordCount; i++)
    ASSERT_EQ(i * 3, result[i]) << i;
}

// New storage for the bound storage buffer dirties its descriptors: the
// next dispatch binds again and writes the new storage.
TEST_P(ContextDispatchTest, ANewStorageIsBoundByTheNextDispatch) {
  bindComputeShader(context_compute_fill_comp, sizeof(context_compute_fill_comp), VK_ACCESS_SHADER_WRITE_BIT);
  context().setBarrierControl(RelaxComputeWriteOnly);
  context().dispatch(WordCount / 16, 1, 1);
  context().dispatch(WordCount / 16, 1, 1);
  ASSERT_EQ(1u, m_computeBinds);

  const VkBuffer oldHandle = m_words->handle();
  const VkDeviceSize oldOffset = m_words->bufferOffset();
  context().invalidateBuffer(*m_words, m_words->createStorage(0));
  ASSERT_TRUE(oldHandle != m_words->handle() || oldOffset != m_words->bufferOffset()) << "the storage is new";
  std::memset(m_words->mapAddress(), 0, WordCount * 4);
  context().dispatch(WordCount / 16, 1, 1);
  EXPECT_EQ(2u, m_computeBinds);
  const std::vector<uint32_t> result = words();
  for (uint32_t i = 0; i < WordCount; i++)
    ASSERT_EQ(i * 3, result[i]) << i;
}

INSTANTIATE_TEST_SUITE_P(Models, ContextDispatchTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Buffer" : "Legacy"; });

// The layer finds what a dispatch's shader writes through the descriptors
// it reads when the dispatch is recorded. In the descriptor-buffer model
// the context's descriptor thread writes them beside the recording, often
// after the layer looked, so only the legacy model's reports are certain.
// Each test fills the words in relaxed dispatches and ends with the words
// and the one report it expects.
class ContextDispatchSyncTest : public ContextDispatchTest {
protected:
  void SetUp() override {
    ContextDispatchTest::SetUp();
    if (HasFatalFailure())
      return;
    const char* syncRun = std::getenv("TESK_SYNC_VALIDATION");
    if (!syncRun || std::string(syncRun) != "1")
      GTEST_SKIP() << "only in the synchronization-validation runs, TESK_SYNC_VALIDATION=1";
    bindComputeShader(context_compute_fill_comp, sizeof(context_compute_fill_comp), VK_ACCESS_SHADER_WRITE_BIT);
    context().setBarrierControl(RelaxComputeReadWrite);
  }

  // One write-after-write report, naming the earlier write as `prior` does.
  void expectFilledWordsAndOneReport(const char* prior) {
    const std::vector<uint32_t> result = words();
    EXPECT_EQ(1u, m_log.count("SYNC-HAZARD-WRITE-AFTER-WRITE")) << m_log.text();
    EXPECT_TRUE(m_log.contains(prior)) << m_log.text();
    // Reported as it must be: the fixture fails on any error logged later.
    m_log = test::LogWatch();
    for (uint32_t i = 0; i < WordCount; i++)
      ASSERT_EQ(i * 3, result[i]) << i;
  }
};

// The relaxed region leaves out only the barriers between the writes of
// its own dispatches. A copy into the storage that the context was not told
// of has no barrier before the first dispatch: the synchronization run
// reports that once, and not the dispatches' overlapping writes.
TEST_P(ContextDispatchSyncTest, ACopyWithoutABarrierBeforeRelaxedDispatchesIsReported) {
  const Rc<VexaBuffer> source = patternBuffer(WordCount * 4);
  context().spillRenderPass();
  const VkBufferCopy region = {source->bufferOffset(), m_words->bufferOffset(), WordCount * 4};
  vkd().vkCmdCopyBuffer(context().commandList()->getCmdBuffer(VexaCmdBuffer::Graphics), source->handle(),
                        m_words->handle(), 1, &region);
  context().commandList()->trackResource(source.ptr(), VexaAccess::Read);
  context().dispatch(WordCount / 16, 1, 1);
  context().dispatch(WordCount / 16, 1, 1);
  expectFilledWordsAndOneReport("previously written by vkCmdCopyBuffer");
}

// Two relaxed regions one after the other need a barrier between them: the
// writes of the first are not the second's own. The context's region is
// closed here by hand and the next one opened with no barrier between, as
// a context that forgot it would leave them: the synchronization run
// reports the third dispatch's write after the second's, and not the
// second's after the first's inside their region.
TEST_P(ContextDispatchSyncTest, AMissingBarrierBetweenTwoRelaxedRegionsIsReported) {
  context().dispatch(WordCount / 16, 1, 1);
  context().dispatch(WordCount / 16, 1, 1);
  EXPECT_EQ(0u, m_log.count("SYNC-HAZARD-WRITE-AFTER-WRITE")) << m_log.text();

  const VkCommandBuffer cmd = context().commandList()->getCmdBuffer(VexaCmdBuffer::Graphics);
  const std::string next = relaxedSyncRegionLabel(RelaxedSyncLabel, 2);
  VkDebugUtilsLabelEXT label = {};
  label.sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_LABEL_EXT;
  label.pLabelName = next.c_str();
  vkd().instanceFunctions()->vkCmdEndDebugUtilsLabelEXT(cmd);
  vkd().instanceFunctions()->vkCmdBeginDebugUtilsLabelEXT(cmd, &label);
  context().dispatch(WordCount / 16, 1, 1);
  expectFilledWordsAndOneReport("::Relaxed sync 1] command");
}

INSTANTIATE_TEST_SUITE_P(Models, ContextDispatchSyncTest, testing::Values(false),
                         [](const testing::TestParamInfo<bool>&) { return "Legacy"; });

}  // namespace
}  // namespace vexa
