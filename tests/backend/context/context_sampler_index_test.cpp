#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <vector>

#include "context_bind_fixture.h"
#include "backend/memory/sampler_pool.h"
#include "context_draw_sampler_frag.h"
#include "util/signal.h"

namespace vexa {
namespace {

using F = VexaDeviceFunctions;
using K = VexaSamplerKey;

// The texel shader of the bind fixture with a sampler in between: the
// fragment shader samples the texture a quarter texel past each texel
// centre through the sampler of slot 5, whose heap index the binding
// commit writes into push data. A nearest sampler gives the texels, a
// linear one blends each with its right and lower neighbours 3:1.
class ContextSamplerIndexTest : public test::ContextBindTest {
protected:
  static constexpr uint32_t SamplerSlot = 5;
  static constexpr uint32_t IndexOffset = 32;

  void SetUp() override {
    ContextBindTest::SetUp();
    if (HasFatalFailure())
      return;
    const VexaBindingDesc bindings[] = {
        {.set = 0, .binding = 0, .resourceIndex = ViewSlot, .descriptorType = VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE,
         .arraySize = 1, .viewType = VK_IMAGE_VIEW_TYPE_2D, .access = VK_ACCESS_SHADER_READ_BIT},
        {.set = 0, .binding = 1, .resourceIndex = UniformSlot, .descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER,
         .arraySize = 1, .access = VK_ACCESS_UNIFORM_READ_BIT, .flags = 1},
        // Flag 4: the sampler's heap index goes into push data.
        {.set = 1, .binding = 0, .resourceIndex = SamplerSlot, .descriptorType = VK_DESCRIPTOR_TYPE_SAMPLER,
         .arraySize = 1, .access = VK_ACCESS_SHADER_READ_BIT, .flags = 4, .pushOffset = IndexOffset},
    };
    VexaShaderCreateInfo info;
    info.bindingCount = uint32_t(std::size(bindings));
    info.bindings = bindings;
    info.localPushData = {.stages = 0, .alignment = 4, .offset = IndexOffset, .size = 4, .dwordMask = 1};
    info.samplerHeapKey = {.stage = VexaStageFragment, .set = 1, .binding = 0};
    info.debugName = "sampler fragment shader";
    context().bindShader(VK_SHADER_STAGE_FRAGMENT_BIT,
                         new VexaSpirvShader(info, VexaSpirvCodeBuffer(uint32_t(sizeof(context_draw_sampler_frag) / 4),
                                                                       context_draw_sampler_frag)));
    m_nearest = samplerWith(VK_FILTER_NEAREST);
    m_linear = samplerWith(VK_FILTER_LINEAR);
    ASSERT_NE(m_nearest->descriptor().index, m_linear->descriptor().index);
    spy().wrap<&F::vkCmdPushConstants2KHR>();
  }

  void TearDown() override {
    if (m_context)
      flush();
    m_nearest = nullptr;
    m_linear = nullptr;
    ContextBindTest::TearDown();
  }

  Rc<VexaSampler> samplerWith(VkFilter filter) {
    K key;
    key.set<K::MinFilter>(0, filter);
    key.set<K::MagFilter>(0, filter);
    key.set<K::AddressModeU>(0, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE);
    key.set<K::AddressModeV>(0, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE);
    return device().createSampler(key);
  }

  // Texture 0 through the linear sampler, texel by texel: 3:1 with the
  // right and the lower neighbour (clamped at the edge), from pixel
  // column `left` on.
  void expectBlendedTexels(uint32_t left = 12) {
    const std::vector<uint32_t> pixels = readTarget();
    const float scale[3] = {0.5f, 1.0f, 1.0f};
    for (uint32_t y = 0; y < 4; y++) {
      for (uint32_t x = 0; x < 4; x++) {
        const uint32_t x1 = std::min(x + 1, 3u), y1 = std::min(y + 1, 3u);
        const uint32_t pixel = pixels[(8 + y) * Size + left + x];
        for (uint32_t c = 0; c < 3; c++) {
          const auto at = [&](uint32_t tx, uint32_t ty) { return float((texel(0, tx, ty) >> (8 * c)) & 0xff); };
          const float blended = 0.5625f * at(x, y) + 0.1875f * (at(x1, y) + at(x, y1)) + 0.0625f * at(x1, y1);
          EXPECT_NEAR(blended * scale[c], float((pixel >> (8 * c)) & 0xff), 2.0f)
              << "texel " << x << "," << y << " channel " << c;
        }
      }
    }
  }

  // A sampler change alone rewrites no set, only the index in push data.
  void switchSamplers() {
    context().bindResourceSampler(SamplerSlot, m_nearest);
    drawOnce();
    expectTexels(0, 0);
    // The read-back ended the pass: the first draw after it binds all.
    drawOnce();

    m_binds.clear();
    spy().resetCounts();
    context().bindResourceSampler(SamplerSlot, m_linear);
    drawOnce();
    EXPECT_TRUE(m_binds.empty()) << m_binds.size() << " binds, the first of set " << m_binds[0].first;
    EXPECT_EQ(1u, spy().calls<&F::vkCmdPushConstants2KHR>());
    EXPECT_EQ(0u, spy().calls<&F::vkUpdateDescriptorSets>());
    expectBlendedTexels();
  }

  // Draws only into the columns from `left` on, `width` wide.
  void scissorColumns(int32_t left, uint32_t width) {
    const VexaViewportRecord viewport = {{0.0f, 0.0f, float(Size), float(Size), 0.0f, 1.0f}, {{left, 0}, {width, Size}}};
    context().setViewports(1, &viewport);
  }

  // The nearest sampler's last holder is a list that has not run yet, held
  // behind a gate on "vexa-submit", while more new keys than the pool has
  // slots come and go: some drawn, the rest only bound. The pool must not
  // give the nearest sampler's slot to one of them, or the held list
  // samples through that key's linear filter instead.
  void keepTheSamplerOfAPendingList() {
    struct Gate {
      Rc<sync::Fence> fence = new sync::Fence();
      // Open on every way out, so nothing waits on the held list for ever.
      ~Gate() { fence->signal(1); }
    } gate;
    Rc<VexaCommandList> held = recordEmpty(nullptr);
    held->setSubmitWaitSignal(gate.fence, 1);
    device().submitCommandList(held, nullptr, 0, nullptr);

    scissorColumns(0, Size / 2);
    context().bindResourceSampler(SamplerSlot, m_nearest);
    drawOnce();
    context().flushCommandList(nullptr, nullptr);
    m_nearest = nullptr;

    constexpr uint32_t Keys = VexaSamplerPool::SlotCount + 52;
    constexpr uint32_t DrawnKeys = 1000;
    scissorColumns(Size / 2, Size / 2);
    for (uint32_t k = 1; k <= Keys; k++) {
      K key = m_linear->key();
      key.set<K::MipLodBias>(0, k);
      context().bindResourceSampler(SamplerSlot, device().createSampler(key));
      if (k <= DrawnKeys)
        drawOnce();
    }
    context().bindResourceSampler(SamplerSlot, nullptr);
    gate.fence->signal(1);

    expectTexels(0, 0);
    expectBlendedTexels(Size / 2 + 12);
  }

  // Another context of the device, its lists numbered past this context's
  // current one, tracks the nearest sampler as its draws through it would,
  // and its list completes. The samplers are the device's: this context's
  // list must still take a reference of its own when it draws through it.
  void trackTheNearestSamplerInAnotherContext() {
    const Rc<VexaContext> other = new VexaContext(deviceRef());
    other->beginRecording(device().createCommandList());
    const auto submit = [&] {
      VexaSubmitStatus status;
      status.result = VK_NOT_READY;
      other->flushCommandList(nullptr, &status);
      ASSERT_EQ(VK_SUCCESS, device().waitForSubmission(&status));
      other->fence()->wait(other->sequence() - 1);
    };
    while (other->sequence() < context().sequence() + 2)
      submit();
    other->commandList()->trackSampler(m_nearest.ptr());
    submit();
  }

  Rc<VexaSampler> m_nearest;
  Rc<VexaSampler> m_linear;
};

TEST_F(ContextSamplerIndexTest, LegacySetsSampleThroughTheSamplerOfThePushedIndex) {
  ASSERT_EQ(VexaBindingModel::Legacy, device().bindingModel());
  switchSamplers();
}

class ContextSamplerIndexBufferTest : public ContextSamplerIndexTest {
protected:
  ContextSamplerIndexBufferTest() {
    m_options = "vexa.enableDescriptorHeap=False;vexa.enableGraphicsPipelineLibrary=False";
  }
};

TEST_F(ContextSamplerIndexBufferTest, DescriptorBuffersSampleThroughTheSamplerOfThePushedIndex) {
  ASSERT_EQ(VexaBindingModel::DescriptorBuffer, device().bindingModel());
  switchSamplers();
}

TEST_F(ContextSamplerIndexTest, LegacySetsKeepTheSamplerOfAPendingList) {
  ASSERT_EQ(VexaBindingModel::Legacy, device().bindingModel());
  keepTheSamplerOfAPendingList();
}

TEST_F(ContextSamplerIndexTest, APendingListKeepsASamplerThatAnotherContextTrackedLater) {
  trackTheNearestSamplerInAnotherContext();
  keepTheSamplerOfAPendingList();
}

TEST_F(ContextSamplerIndexBufferTest, DescriptorBuffersKeepTheSamplerOfAPendingList) {
  ASSERT_EQ(VexaBindingModel::DescriptorBuffer, device().bindingModel());
  keepTheSamplerOfAPendingList();
}

}  // namespace
}  // namespace vexa
