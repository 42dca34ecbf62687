/*
 * Checks, without a device, the values computed for draws: how a list of draws splits into runs,
 * which depth and stencil values result from a state and the attachment formats, and when blend
 * constants matter. The helpers build inputs whose settings would visibly write or blend, so that
 * a suppressed value differs from the one put in.
 */
#include <gtest/gtest.h>

#include <vector>

#include "backend/context/context_draw_runs.h"
#include "backend/context/context_dynamic_values.h"

namespace vexa {
namespace {

// Walks the list by asking for the run at the current position with the number of draws left, then
// stepping over it. A run length of 0 would keep the loop from ending.
std::vector<uint32_t> runLengths(const std::vector<VkDrawIndirectCommand>& draws) {
  std::vector<uint32_t> lengths;
  for (uint32_t first = 0; first < draws.size();) {
    const uint32_t length = vexaDrawRunLength(&draws[first], uint32_t(draws.size()) - first);
    lengths.push_back(length);
    first += length;
  }
  return lengths;
}

TEST(DrawRunTest, RunsBreakAtTheStackBufferAndAtNewInstanceParameters) {
  const std::vector<VkDrawIndirectCommand> equal(300, VkDrawIndirectCommand{3, 1, 0, 0});
  EXPECT_EQ((std::vector<uint32_t>{256, 44}), runLengths(equal));

  std::vector<VkDrawIndirectCommand> alternating;
  for (uint32_t i = 0; i < 4; i++)
    alternating.push_back({3, 1 + (i & 1), 3 * i, 0});
  EXPECT_EQ((std::vector<uint32_t>{1, 1, 1, 1}), runLengths(alternating));

  // The first two draws differ only in first vertex and share a run. The third has first instance
  // 2 and starts a new one, because a multi-draw call takes instance count and first instance once
  // for all its draws.
  const std::vector<VkDrawIndirectCommand> firstInstance = {{3, 1, 0, 0}, {3, 1, 3, 0}, {3, 1, 6, 2}};
  EXPECT_EQ((std::vector<uint32_t>{2, 1}), runLengths(firstInstance));

  VkMultiDrawInfoEXT run[2];
  vexaFillDrawRun(firstInstance.data(), 2, run);
  EXPECT_EQ(3u, run[1].firstVertex);
  EXPECT_EQ(3u, run[1].vertexCount);
}

// Each set call returns the updated flags, so it must be given the result of the one before to
// keep the earlier fields. The stencil operations are all other than KEEP and the write mask is
// not 0, which gives a read-only attachment something to suppress.
VexaDepthStencilState depthStencil(bool depthWrite) {
  VexaDepthStencilState state;
  state.flags = VexaDepthStencilState::DepthTest::set(state.flags, 1);
  state.flags = VexaDepthStencilState::DepthWrite::set(state.flags, depthWrite);
  state.flags = VexaDepthStencilState::StencilTest::set(state.flags, 1);
  state.flags = VexaDepthStencilState::DepthCompareOp::set(state.flags, VK_COMPARE_OP_LESS);
  state.front = VexaStencilOp::pack(VK_STENCIL_OP_ZERO, VK_STENCIL_OP_REPLACE, VK_STENCIL_OP_INVERT,
                                    VK_COMPARE_OP_EQUAL, 0x0f, 0xf0);
  state.back = state.front;
  return state;
}

TEST(DynamicValuesTest, ReadOnlyAspectsAreNeverWritten) {
  VexaAttachmentFormats writable;
  VexaAttachmentFormats readOnly;
  readOnly.setReadOnlyAspects(VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT);

  const VexaDepthTestValues depth = vexaDepthTestValues(depthStencil(true), writable);
  EXPECT_EQ(VK_TRUE, depth.writeEnable);
  EXPECT_EQ(uint32_t(VexaUsageDepthRead | VexaUsageDepthWrite), depth.usage);
  // The same state on read-only aspects keeps its test and compare operation but loses the write,
  // in the enable flag and in the usage alike.
  const VexaDepthTestValues held = vexaDepthTestValues(depthStencil(true), readOnly);
  EXPECT_EQ(VK_TRUE, held.testEnable);
  EXPECT_EQ(VK_FALSE, held.writeEnable);
  EXPECT_EQ(VK_COMPARE_OP_LESS, held.compareOp);
  EXPECT_EQ(uint32_t(VexaUsageDepthRead), held.usage);

  // Read-only stencil turns the operations into KEEP and the write mask into 0, while the compare
  // operation and mask 0x0f stay, so the test itself still works.
  const VexaStencilTestValues stencil = vexaStencilTestValues(depthStencil(false), readOnly);
  EXPECT_EQ(VK_STENCIL_OP_KEEP, stencil.front.passOp);
  EXPECT_EQ(0u, stencil.back.writeMask);
  EXPECT_EQ(VK_COMPARE_OP_EQUAL, stencil.front.compareOp);
  EXPECT_EQ(0x0fu, stencil.front.compareMask);
  EXPECT_EQ(uint32_t(VexaUsageStencilRead), stencil.usage);
  EXPECT_EQ(VK_STENCIL_OP_INVERT, vexaStencilTestValues(depthStencil(false), writable).back.depthFailOp);

  // A default state has the depth test off and reports ALWAYS as its compare operation.
  const VexaDepthTestValues off = vexaDepthTestValues(VexaDepthStencilState{}, writable);
  EXPECT_EQ(VK_FALSE, off.testEnable);
  EXPECT_EQ(VK_COMPARE_OP_ALWAYS, off.compareOp);
}

// Blend constants count only if an attachment has a format, has blending on and uses a constant
// factor; the three false cases each drop one of these.
TEST(DynamicValuesTest, OnlyBlendingAttachmentsMakeBlendConstantsDynamic) {
  struct Case {
    bool format;
    bool blend;
    VkBlendFactor factor;
    bool expected;
  };
  const Case cases[] = {
      {true, true, VK_BLEND_FACTOR_CONSTANT_COLOR, true},
      {true, true, VK_BLEND_FACTOR_ONE_MINUS_CONSTANT_ALPHA, true},
      {true, false, VK_BLEND_FACTOR_CONSTANT_COLOR, false},
      {false, true, VK_BLEND_FACTOR_CONSTANT_COLOR, false},
      {true, true, VK_BLEND_FACTOR_SRC_ALPHA, false},
  };
  for (const Case& c : cases) {
    VexaGraphicsPipelineStateInfo state;
    if (c.format)
      state.rtFormats.setColorFormat(3, VK_FORMAT_R8G8B8A8_UNORM);
    // Slot 3 is used so that a check of the first attachment alone would fail. The factor under
    // test sits in the alpha equation, as the colour factors are fixed at ONE and ZERO.
    state.blendModes[3] = *VexaBlendMode::pack(c.blend, VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ZERO, VK_BLEND_OP_ADD,
                                               VK_BLEND_FACTOR_ONE, c.factor, VK_BLEND_OP_ADD, 0xf);
    EXPECT_EQ(c.expected, vexaUsesBlendConstants(state)) << c.factor << " blend " << c.blend;
  }
}

}  // namespace
}  // namespace vexa
