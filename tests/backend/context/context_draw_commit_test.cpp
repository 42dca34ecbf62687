#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "context_bind_fixture.h"
#include "context_colour_draw_fixture.h"

namespace vexa {
namespace {

using F = VexaDeviceFunctions;
using test::ColouredVertex;
using test::ContextColourDrawTest;
using test::vertexAt;

constexpr uint32_t ClearedGrey = 0xff404040u;
constexpr VkDrawIndirectCommand OneTriangle = {3, 1, 0, 0};

// Texels the triangle covered: nothing it draws is the grey of the clear.
uint64_t coveredTexels(const std::vector<uint32_t>& texels) {
  uint64_t covered = 0;
  for (uint32_t texel : texels)
    covered += texel != ClearedGrey;
  return covered;
}

// A client occlusion query counts the samples of exactly the draws between
// its begin and end, also when it begins and ends inside a pass.
TEST_F(ContextColourDrawTest, AnOcclusionQueryCountsTheSamplesOfTheDrawsItSpans) {
  Rc<VexaQuery> outside = device().createGpuQuery(VK_QUERY_TYPE_OCCLUSION, VK_QUERY_CONTROL_PRECISE_BIT, 0);
  Rc<VexaQuery> inside = device().createGpuQuery(VK_QUERY_TYPE_OCCLUSION, VK_QUERY_CONTROL_PRECISE_BIT, 0);
  recorder().clear();
  // Begun before the pass: its pooled query starts with the pass.
  context().beginQuery(outside);
  context().draw(1, &OneTriangle);
  context().endQuery(outside);
  ASSERT_TRUE(context().flags().test(VexaContextFlag::RenderPassActive));
  // Begun and ended in the running pass, around two draws.
  context().beginQuery(inside);
  context().draw(1, &OneTriangle);
  context().draw(1, &OneTriangle);
  context().endQuery(inside);
  context().draw(1, &OneTriangle);
  EXPECT_EQ(1u, recorder().count("vkCmdBeginRendering")) << "the queries end no pass";

  const uint64_t covered = coveredTexels(readTarget());
  ASSERT_LT(0u, covered);
  ASSERT_GT(uint64_t(Size) * Size, covered);
  VexaQueryData first, second;
  ASSERT_EQ(VexaGpuQueryStatus::Available, outside->getData(first));
  ASSERT_EQ(VexaGpuQueryStatus::Available, inside->getData(second));
  EXPECT_EQ(covered, first.values[0]);
  EXPECT_EQ(2 * covered, second.values[0]);
}

// A buffer given new storage is bound again by the next draw, which then
// reads the new storage: a vertex buffer through its binding, an index
// buffer through its own.
struct InvalidatedDrawBuffer {
  const char* name;
  bool indexed;
};

class ContextInvalidateBufferTest : public ContextColourDrawTest,
                                    public testing::WithParamInterface<InvalidatedDrawBuffer> {};

TEST_P(ContextInvalidateBufferTest, TheNextDrawBindsTheNewStorage) {
  const bool indexed = GetParam().indexed;
  // The fixture's triangle, then a white one in the top-left corner.
  const ColouredVertex vertices[6] = {vertexAt(8.5f, 8.5f, 1, 0, 0), vertexAt(56.5f, 8.5f, 0, 1, 0),
                                      vertexAt(32.5f, 56.5f, 0, 0, 1), vertexAt(0, 0, 1, 1, 1),
                                      vertexAt(8, 0, 1, 1, 1),         vertexAt(0, 8, 1, 1, 1)};
  Rc<VexaBuffer> vertexBuffer = hostBuffer(sizeof(vertices), VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, vertices);
  context().bindVertexBuffer(0, {vertexBuffer, 0, sizeof(vertices)}, sizeof(ColouredVertex));
  const uint16_t indices[3] = {0, 1, 2};
  Rc<VexaBuffer> indexBuffer = hostBuffer(sizeof(indices), VK_BUFFER_USAGE_INDEX_BUFFER_BIT, indices);
  context().bindIndexBuffer({indexBuffer, 0, sizeof(indices)}, VK_INDEX_TYPE_UINT16);
  const VkDrawIndexedIndirectCommand indexedTriangle = {3, 1, 0, 0, 0};
  const auto drawTriangle = [&] {
    if (indexed)
      context().drawIndexed(1, &indexedTriangle);
    else
      context().draw(1, &OneTriangle);
  };
  drawTriangle();
  spy().wrap<&F::vkCmdBindVertexBuffers2>();
  spy().wrap<&F::vkCmdBindIndexBuffer2KHR>();
  drawTriangle();
  ASSERT_EQ(0u, spy().calls<&F::vkCmdBindVertexBuffers2>() + spy().calls<&F::vkCmdBindIndexBuffer2KHR>());

  // The old storage keeps the big triangle for the draws recorded; the
  // new one makes the next draw the white corner.
  VexaBuffer& buffer = indexed ? *indexBuffer : *vertexBuffer;
  const VkBuffer oldHandle = buffer.handle();
  const VkDeviceSize oldOffset = buffer.bufferOffset();
  context().invalidateBuffer(buffer, buffer.createStorage(0));
  ASSERT_TRUE(oldHandle != buffer.handle() || oldOffset != buffer.bufferOffset()) << "the storage is new";
  if (indexed) {
    const uint16_t corner[3] = {3, 4, 5};
    std::memcpy(buffer.mapAddress(), corner, sizeof(corner));
  } else {
    std::memcpy(buffer.mapAddress(), vertices + 3, 3 * sizeof(ColouredVertex));
  }
  drawTriangle();
  EXPECT_EQ(indexed ? 0u : 1u, spy().calls<&F::vkCmdBindVertexBuffers2>());
  EXPECT_EQ(indexed ? 1u : 0u, spy().calls<&F::vkCmdBindIndexBuffer2KHR>());

  const std::vector<uint32_t> texels = readTarget();
  EXPECT_EQ(0xffffffffu, texels[1 * Size + 1]);
  EXPECT_NEAR(85, int(texels[24 * Size + 32] & 0xff), 2) << "the first draws read the old storage";
}

INSTANTIATE_TEST_SUITE_P(Buffers, ContextInvalidateBufferTest,
                         testing::Values(InvalidatedDrawBuffer{"Vertex", false}, InvalidatedDrawBuffer{"Index", true}),
                         [](const testing::TestParamInfo<InvalidatedDrawBuffer>& info) { return info.param.name; });

// A device without multi-draw, as far as the context knows: with debug
// labels each run of equal draws sits in a label named like the command
// it stands for.
class ContextLabelledRunTest : public ContextColourDrawTest {
protected:
  void adjustDevice() override {
    const_cast<VexaDeviceFeatures&>(device().features()).extMultiDraw.multiDraw = VK_FALSE;
  }

  // The labels and draws after the last pass began, in order.
  std::vector<std::string> drawsAndLabels() {
    std::vector<std::string> names;
    for (const test::RecordedCommand& command : recorder().commands()) {
      if (command.name == "vkCmdDraw")
        names.push_back("draw");
      else if (command.name == "vkCmdBeginDebugUtilsLabelEXT" && command.label.rfind("vkCmdDrawMulti", 0) == 0)
        names.push_back(command.label);
      else if (command.name == "vkCmdEndDebugUtilsLabelEXT" && !names.empty())
        names.push_back("end");
    }
    return names;
  }
};

TEST_F(ContextLabelledRunTest, EachRunSitsInALabelOfItsLength) {
  ASSERT_FALSE(context().features().test(VexaContextFeature::MultiDraw));
  context().draw(1, &OneTriangle);
  recorder().clear();
  const VexaStatCounterSet& counters = context().commandList()->statCounters();
  const uint64_t drawCalls = counters.get(VexaStatCounter::DrawCalls);
  const uint64_t merged = counters.get(VexaStatCounter::MergedDraws);

  std::vector<VkDrawIndirectCommand> draws(5, OneTriangle);
  draws.push_back({3, 2, 0, 0});
  context().draw(uint32_t(draws.size()), draws.data());
  const std::vector<std::string> expected = {"vkCmdDrawMultiEXT(5)", "draw", "draw", "draw", "draw", "draw", "end",
                                             "vkCmdDrawMultiEXT(1)", "draw", "end"};
  EXPECT_EQ(expected, drawsAndLabels()) << recorder().summary();
  EXPECT_EQ(drawCalls + 2, counters.get(VexaStatCounter::DrawCalls));
  EXPECT_EQ(merged + 4, counters.get(VexaStatCounter::MergedDraws));
  EXPECT_NE(ClearedGrey, readTarget()[24 * Size + 32]);
}

// Descriptor buffers, the device's default model on lavapipe.
class ContextBufferModelTest : public test::ContextBindTest {
protected:
  ContextBufferModelTest() {
    m_options = "vexa.enableDescriptorHeap=False;vexa.enableGraphicsPipelineLibrary=False";
  }
};

// The worker writes the uniform-buffer descriptor of the draw's set. Held
// inside that write, it has not finished the batch the flush hands over:
// the list must not reach the queue before it has.
TEST_F(ContextBufferModelTest, AListIsSubmittedOnlyOnceItsSetsAreWritten) {
  ASSERT_EQ(VexaBindingModel::DescriptorBuffer, device().bindingModel());
  const std::thread::id recording = std::this_thread::get_id();
  std::atomic<bool> armed = false;
  std::atomic<bool> held = false;
  std::atomic<bool> submittedMeanwhile = false;
  std::atomic<uint32_t> submittedBefore = 0;
  spy().wrap<&F::vkGetDescriptorEXT>();
  spy().onCall<&F::vkGetDescriptorEXT>([&](VkDevice, auto...) {
    if (std::this_thread::get_id() == recording || !armed.exchange(false))
      return;
    held = true;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (!submittedMeanwhile && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      submittedMeanwhile = spy().calls<&F::vkQueueSubmit2>() > submittedBefore;
    }
  });
  drawOnce();
  submittedBefore = spy().calls<&F::vkQueueSubmit2>();
  armed = true;
  flush();
  EXPECT_TRUE(held) << "the worker wrote no buffer descriptor";
  EXPECT_FALSE(submittedMeanwhile);
  expectTexels(0, 0);
}

// New storage for a uniform buffer rewrites the set it is in and no other;
// the draw reads the new storage.
TEST_F(ContextBufferModelTest, ANewUniformStorageRewritesOnlyItsSet) {
  VexaBufferCreateInfo info;
  info.size = 16;
  info.usage = VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT;
  info.stages = VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT;
  info.access = VK_ACCESS_UNIFORM_READ_BIT;
  Rc<VexaBuffer> factor = device().createBuffer(info, HostVisible);
  std::memcpy(factor->mapAddress(), m_factors[0]->mapAddress(), 16);
  context().bindUniformBuffer(VK_SHADER_STAGE_FRAGMENT_BIT, UniformSlot, factor, 0, 16);
  drawOnce();
  drawOnce();
  m_binds.clear();

  context().invalidateBuffer(*factor, factor->createStorage(0));
  std::memcpy(factor->mapAddress(), m_factors[1]->mapAddress(), 16);
  drawOnce();
  EXPECT_EQ((std::vector<std::pair<uint32_t, uint32_t>>{{1, 1}}), m_binds);
  expectTexels(0, 1);
}

// Passes in secondary buffers: a secondary cannot bind another descriptor
// buffer. The draw that needs one ends the pass and retries in a new pass;
// when the retry needs yet another, the draw is skipped with one line and
// the next draw goes on.
class ContextSecondaryRangeRetryTest : public test::ContextBindTest {
protected:
  ContextSecondaryRangeRetryTest() {
    m_options = "vexa.enableDescriptorHeap=False;vexa.enableGraphicsPipelineLibrary=False;vexa.tilerMode=True";
  }

  // Every range of the list's descriptor buffer in use, the current one
  // full.
  static void exhaustBuffer(VexaCommandList& list) {
    const VkDeviceAddress buffer = list.descriptorRange()->bufferIdentity();
    for (uint32_t i = 1; i < VexaResourceDescriptorHeap<VexaDevice>::RangesPerBuffer; i++) {
      ASSERT_TRUE(list.nextResourceDescriptorRange());
      ASSERT_EQ(buffer, list.descriptorRange()->bufferIdentity());
    }
    list.descriptorRange()->allocated = list.descriptorRange()->size();
  }
};

TEST_F(ContextSecondaryRangeRetryTest, ASecondExhaustedRangeSkipsTheDraw) {
  expectErrors("found no room for its descriptors in a fresh range");
  ASSERT_EQ(VexaBindingModel::DescriptorBuffer, device().bindingModel());
  drawOnce();
  VexaCommandList& list = *context().commandList();
  exhaustBuffer(list);

  // The retry's pass begins a new secondary: by then the buffer the commit
  // moved to is spent too.
  bool armed = true;
  spy().wrap<&F::vkBeginCommandBuffer>();
  spy().onCall<&F::vkBeginCommandBuffer>([&](VkCommandBuffer, const VkCommandBufferBeginInfo* info) {
    if (!armed || !info->pInheritanceInfo)
      return;
    armed = false;
    exhaustBuffer(list);
  });
  context().bindResourceImageView(ViewSlot, m_textures[1]);
  drawOnce();
  EXPECT_FALSE(armed) << recorder().summary();
  EXPECT_EQ(1u, recorder().count("vkCmdDraw"));
  EXPECT_EQ(1u, m_log.count("found no room for its descriptors in a fresh range"));

  drawOnce();
  EXPECT_EQ(2u, recorder().count("vkCmdDraw"));
  expectTexels(1, 0);
}

}  // namespace
}  // namespace vexa
