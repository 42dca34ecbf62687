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
    if (HasFatalFailure())
      return;
    ASSERT_EQ(VexaBindingModel::DescriptorBuffer, device().bindingModel());
  }
};

TEST_F(ContextDescriptorBufferTest, ChangedSlotsRewriteAndBindOnlyTheirSets) {
  drawOnce();
  EXPECT_EQ((SetBinds{{0, 2}}), m_binds);
  expectTexels(0, 0);

  m_binds.clear();
  drawOnce();
  context().bindResourceImageView(ViewSlot, m_textures[1]);
  drawOnce();
  EXPECT_EQ((SetBinds{{0, 2}, {0, 1}}), m_binds);

  m_binds.clear();
  context().bindUniformBuffer(VK_SHADER_STAGE_FRAGMENT_BIT, UniformSlot, m_factors[1], 0, 16);
  drawOnce();
  EXPECT_EQ((SetBinds{{1, 1}}), m_binds);
  expectTexels(1, 1);
  EXPECT_EQ(0u, spy().calls<&VexaDeviceFunctions::vkUpdateDescriptorSets>());
}

TEST_F(ContextDescriptorBufferTest, TheFirstDrawAfterAFullRangeTakesANewOneAndRewritesEverySet) {
  drawOnce();
  VexaResourceDescriptorRange<VexaDevice>* full = context().commandList()->descriptorRange();
  ASSERT_NE(nullptr, full);
  full->allocated = full->size();

  m_binds.clear();
  context().bindResourceImageView(ViewSlot, m_textures[1]);
  drawOnce();
  EXPECT_NE(full, context().commandList()->descriptorRange());
  EXPECT_EQ((SetBinds{{0, 2}}), m_binds);
  expectTexels(1, 0);
}

// A list is submitted while its sets may still sit in the worker's
// batches: every draw of many lists must still read its own texture.
TEST_F(ContextDescriptorBufferTest, EachListWaitsForItsSetsBeforeSubmission) {
  for (uint32_t round = 0; round < 6; round++) {
    const uint32_t t = round % 2;
    context().bindResourceImageView(ViewSlot, m_textures[t]);
    for (uint32_t i = 0; i < 40; i++)
      drawOnce();
    expectTexels(t, 0);
  }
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
