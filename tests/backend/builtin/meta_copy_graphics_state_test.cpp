// The pipeline state the draw-based copies share, by target aspects.

#include <gtest/gtest.h>

#include "backend/builtin/meta_copy_graphics_state.h"

namespace vexa {
namespace {

TEST(MetaCopyGraphicsState, TargetsFollowTheAspects) {
  struct Case {
    VkFormat format;
    VkImageAspectFlags aspects;
    bool stencilBitMode;
    bool color;
    bool depthWrite;
    bool stencilTest;
    uint32_t extraDynamicStates;
  };
  // The colour row sets stencilBitMode as well and still expects no extra dynamic state; the flag
  // adds one only together with the stencil aspect.
  const Case cases[] = {
      {VK_FORMAT_R8G8B8A8_UNORM, VK_IMAGE_ASPECT_COLOR_BIT, true, true, false, false, 0},
      {VK_FORMAT_D32_SFLOAT, VK_IMAGE_ASPECT_DEPTH_BIT, false, false, true, false, 0},
      {VK_FORMAT_D24_UNORM_S8_UINT, VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT, true, false, true, true,
       1},
      {VK_FORMAT_S8_UINT, VK_IMAGE_ASPECT_STENCIL_BIT, false, false, false, true, 0},
  };
  const std::vector<uint32_t> vertex = {1, 2, 3};
  // The state points at these words instead of copying them, so the vector has to outlive it. The
  // contents need not be real SPIR-V.
  const std::vector<uint32_t> pixel = {4, 5};
  for (const Case& c : cases) {
    const VexaMetaCopyGraphicsState s(vertex, pixel, c.format, c.aspects, 4, c.stencilBitMode);
    // The size is in bytes: three 32-bit words give 12.
    EXPECT_EQ(12u, s.state.vertexShader.size);
    EXPECT_EQ(pixel.data(), s.state.fragmentShader.code);
    EXPECT_EQ(nullptr, s.state.geometryShader.code);
    EXPECT_EQ(VK_SAMPLE_COUNT_4_BIT, s.state.sampleCount);
    EXPECT_EQ(c.color ? c.format : VK_FORMAT_UNDEFINED, s.state.colorFormats[0]) << c.format;
    EXPECT_EQ(c.color ? VK_FORMAT_UNDEFINED : c.format, s.state.depthStencilFormat) << c.format;
    EXPECT_EQ(c.extraDynamicStates, s.state.extraDynamicStateCount) << c.format;
    if (c.extraDynamicStates) {
      EXPECT_EQ(VK_DYNAMIC_STATE_STENCIL_WRITE_MASK, s.state.extraDynamicStates[0]);
    }
    if (c.color) {
      EXPECT_EQ(nullptr, s.state.depthStencil);
      continue;
    }
    // The pointer leads into the object itself, so it is good only while s lives.
    ASSERT_EQ(&s.depthStencil, s.state.depthStencil);
    // Vulkan writes depth only with the depth test enabled, so both flags go together and the
    // ALWAYS comparison lets each fragment through.
    EXPECT_EQ(c.depthWrite, bool(s.depthStencil.depthTestEnable)) << c.format;
    EXPECT_EQ(c.depthWrite, bool(s.depthStencil.depthWriteEnable)) << c.format;
    EXPECT_EQ(VK_COMPARE_OP_ALWAYS, s.depthStencil.depthCompareOp);
    EXPECT_EQ(c.stencilTest, bool(s.depthStencil.stencilTestEnable)) << c.format;
    // Each outcome replaces the stencil value, whatever was there before. With reference 0xff the
    // write mask alone picks the bits: a draw with a dynamic mask of 0x04 sets bit 2 and leaves
    // the others.
    for (const VkStencilOpState& face : {s.depthStencil.front, s.depthStencil.back}) {
      EXPECT_EQ(VK_STENCIL_OP_REPLACE, face.passOp);
      EXPECT_EQ(VK_STENCIL_OP_REPLACE, face.failOp);
      EXPECT_EQ(VK_STENCIL_OP_REPLACE, face.depthFailOp);
      EXPECT_EQ(VK_COMPARE_OP_ALWAYS, face.compareOp);
      EXPECT_EQ(0u, face.compareMask);
      EXPECT_EQ(0xffu, face.writeMask);
      EXPECT_EQ(0xffu, face.reference);
    }
  }
}

}  // namespace
}  // namespace vexa
