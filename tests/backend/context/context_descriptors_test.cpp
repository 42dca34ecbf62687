/*
 * Draws through the descriptor-buffer and descriptor-heap binding models and checks the texels
 * that come out. Each fixture sets its option string in the constructor, and its SetUp then
 * confirms which model the device chose. The descriptor-buffer tests also compare the recorded set
 * binds, which pair a first set with a count, so {0, 2} covers sets 0 and 1. They clear the record
 * before each step they measure.
 */
#include <gtest/gtest.h>

#include "context_bind_fixture.h"

namespace vexa {
namespace {

using SetBinds = std::vector<std::pair<uint32_t, uint32_t>>;

// The device's default model on lavapipe: sets assembled by the copy
// worker into descriptor buffers.
class ContextDescriptorBufferTest : public test::ContextBindTest {
protected:
  ContextDescriptorBufferTest() {
    m_options = "vexa.enableDescriptorHeap=False;vexa.enableGraphicsPipelineLibrary=False";
  }

  void SetUp() override {
    ContextBindTest::SetUp();
    // A fatal assertion in the base SetUp returns only from that function, so it has to be checked
    // here before the device is used.
    if (HasFatalFailure())
      return;
    ASSERT_EQ(VexaBindingModel::DescriptorBuffer, device().bindingModel());
  }
};

TEST_F(ContextDescriptorBufferTest, ChangedSlotsRewriteAndBindOnlyTheirSets) {
  drawOnce();
  EXPECT_EQ((SetBinds{{0, 2}}), m_binds);
  // The arguments are the indices of the texture and the factor the draw should have read.
  expectTexels(0, 0);

  m_binds.clear();
  // No slot has changed, yet this first draw after the texel check binds both sets again; the draw
  // after it binds set 0 alone, which holds the view.
  drawOnce();
  context().bindResourceImageView(ViewSlot, m_textures[1]);
  drawOnce();
  EXPECT_EQ((SetBinds{{0, 2}, {0, 1}}), m_binds);

  m_binds.clear();
  context().bindUniformBuffer(VK_SHADER_STAGE_FRAGMENT_BIT, UniformSlot, m_factors[1], 0, 16);
  drawOnce();
  // The uniform buffer sits in set 1, so set 0 stays bound as it was.
  EXPECT_EQ((SetBinds{{1, 1}}), m_binds);
  expectTexels(1, 1);
  EXPECT_EQ(0u, spy().calls<&VexaDeviceFunctions::vkUpdateDescriptorSets>());
}

TEST_F(ContextDescriptorBufferTest, TheFirstDrawAfterAFullRangeTakesANewOneAndRewritesEverySet) {
  drawOnce();
  VexaResourceDescriptorRange<VexaDevice>* full = context().commandList()->descriptorRange();
  ASSERT_NE(nullptr, full);
  // Marks the range as used up without filling it, so the next draw finds no room.
  full->allocated = full->size();

  m_binds.clear();
  context().bindResourceImageView(ViewSlot, m_textures[1]);
  drawOnce();
  EXPECT_NE(full, context().commandList()->descriptorRange());
  // Only the view in set 0 changed, but set 1 was written to the old range and must move too.
  EXPECT_EQ((SetBinds{{0, 2}}), m_binds);
  expectTexels(1, 0);
}

// More uniform buffers than the copy worker can write for one set: the
// draw is refused with one line instead of waiting for a batch that can
// never take it, and the next draw with a set that fits goes through.
TEST_F(ContextDescriptorBufferTest, ASetNoCopyBatchHoldsSkipsTheDrawOnly) {
  expectErrors("does not fit a descriptor copy batch");
  constexpr uint32_t Extra = VexaDescriptorCopyBatch::MaxEntryBuffers;
  std::vector<VexaBindingDesc> bindings = {
      {.set = 0, .binding = 0, .resourceIndex = ViewSlot, .descriptorType = VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE,
       .arraySize = 1, .viewType = VK_IMAGE_VIEW_TYPE_2D, .access = VK_ACCESS_SHADER_READ_BIT},
      {.set = 0, .binding = 1, .resourceIndex = UniformSlot, .descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER,
       .arraySize = 1, .access = VK_ACCESS_UNIFORM_READ_BIT, .flags = 1},
  };
  // With the uniform binding above, this makes one more than MaxEntryBuffers; all of them name the
  // same slot, so entries count even when the buffer repeats.
  for (uint32_t i = 0; i < Extra; i++) {
    bindings.push_back({.set = 0, .binding = 2 + i, .resourceIndex = UniformSlot,
                        .descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, .arraySize = 1,
                        .access = VK_ACCESS_UNIFORM_READ_BIT, .flags = 1});
  }
  VexaShaderCreateInfo info;
  info.bindingCount = uint32_t(bindings.size());
  // Taken after the loop, since push_back may move the array.
  info.bindings = bindings.data();
  info.debugName = "oversized fragment shader";
  const Rc<VexaShader> texelShader = m_fragmentShader;
  context().bindShader(VK_SHADER_STAGE_FRAGMENT_BIT,
                       new VexaSpirvShader(info, VexaSpirvCodeBuffer(uint32_t(sizeof(context_draw_texel_frag) / 4),
                                                                     context_draw_texel_frag)));
  drawOnce();
  drawOnce();
  EXPECT_EQ(0u, recorder().count("vkCmdDraw"));
  // Two refused draws, but one line in the log.
  EXPECT_EQ(1u, m_log.count("does not fit a descriptor copy batch"));

  context().bindShader(VK_SHADER_STAGE_FRAGMENT_BIT, texelShader);
  drawOnce();
  EXPECT_EQ(1u, recorder().count("vkCmdDraw"));
  expectTexels(0, 0);
}

// Every model enabled: the heap model where the device offers it.
class ContextDescriptorHeapTest : public test::ContextBindTest {
protected:
  ContextDescriptorHeapTest() { m_options = "vexa.enableGraphicsPipelineLibrary=False"; }

  void SetUp() override {
    ContextBindTest::SetUp();
    if (HasFatalFailure())
      return;
    if (device().bindingModel() != VexaBindingModel::DescriptorHeap)
      GTEST_SKIP() << "heap model not tested: the device offers no descriptor heaps (lavapipe lacks the extension)";
  }
};

TEST_F(ContextDescriptorHeapTest, DrawsReadTheBoundTexelsAndFactor) {
  drawOnce();
  expectTexels(0, 0);
  context().bindResourceImageView(ViewSlot, m_textures[1]);
  context().bindUniformBuffer(VK_SHADER_STAGE_FRAGMENT_BIT, UniformSlot, m_factors[1], 0, 16);
  drawOnce();
  expectTexels(1, 1);
}

}  // namespace
}  // namespace vexa
