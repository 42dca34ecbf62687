// The translations of Glide state into the backend's records, with the
// game values that would otherwise give Vulkan invalid rectangles or
// divide by zero.
#include <gtest/gtest.h>

#include <cmath>

#include "glide/glide_draw_prep_state.h"

namespace vexa {
namespace {

// Viewport and clip window both cover the whole screen, and every field not set here keeps its
// GlideState default. Origin 0 puts row 0 at the top, 1 at the bottom.
GlideState Screen(int32_t width, int32_t height, int32_t origin = 0) {
  GlideState state;
  state.viewport = {0, 0, width, height};
  state.clipWindow = {0, 0, width, height};
  state.origin = origin;
  return state;
}

// Vulkan takes no negative scissor offset, and its extents are unsigned, so max below min would
// wrap to a huge size if subtracted directly. Each case pins the rectangle that comes out instead.
TEST(GlideClipRect, ClampsMirrorsAndEmpties) {
  struct Case {
    std::array<int32_t, 4> clip;
    int32_t origin;
    VkRect2D expected;
  };
  // With origin 1, clip rows 20 to 70 become 480 - 70 = 410 for the offset, and the height stays
  // 70 - 20 = 50. An empty window keeps its clamped minimum as the offset and gets a zero extent.
  const Case cases[] = {
      {{0, 0, 640, 480}, 0, {{0, 0}, {640, 480}}},
      {{10, 20, 110, 70}, 0, {{10, 20}, {100, 50}}},
      // Lower-left origin: mirrored within the viewport height.
      {{10, 20, 110, 70}, 1, {{10, 410}, {100, 50}}},
      {{0, 0, 640, 480}, 1, {{0, 0}, {640, 480}}},
      // Max below min: empty.
      {{300, 200, 100, 50}, 0, {{300, 200}, {0, 0}}},
      // Beyond the framebuffer, either way: clamped.
      {{-50, -10, 5000, 9000}, 0, {{0, 0}, {640, 480}}},
      {{700, 500, 800, 600}, 0, {{640, 480}, {0, 0}}},
      {{-50, -10, 5000, 9000}, 1, {{0, 0}, {640, 480}}},
  };
  for (const Case& c : cases) {
    GlideState state = Screen(640, 480, c.origin);
    state.clipWindow = c.clip;
    const VkRect2D rect = GlideClipRect(state);
    EXPECT_EQ(c.expected.offset.x, rect.offset.x) << c.clip[0] << "," << c.clip[1] << " origin " << c.origin;
    EXPECT_EQ(c.expected.offset.y, rect.offset.y) << c.clip[0] << "," << c.clip[1] << " origin " << c.origin;
    EXPECT_EQ(c.expected.extent.width, rect.extent.width) << c.clip[0] << "," << c.clip[1];
    EXPECT_EQ(c.expected.extent.height, rect.extent.height) << c.clip[0] << "," << c.clip[1];
  }
}

// A viewport that starts at y 480 with height -480 maps clip-space y -1 to row 480 and +1 to row
// 0, which turns the picture over without touching the vertices. The scissor has no negative form,
// so it stays an ordinary rectangle from row 0.
TEST(GlideBuildViewport, LowerLeftOriginFlipsThroughANegativeHeight) {
  const VexaViewportRecord upper = GlideBuildViewport(Screen(640, 480));
  EXPECT_EQ(0.0f, upper.viewport.y);
  EXPECT_EQ(480.0f, upper.viewport.height);
  const VexaViewportRecord lower = GlideBuildViewport(Screen(640, 480, 1));
  EXPECT_EQ(480.0f, lower.viewport.y);
  EXPECT_EQ(-480.0f, lower.viewport.height);
  EXPECT_EQ(640.0f, lower.viewport.width);
  EXPECT_EQ(0, lower.scissor.offset.y);
  EXPECT_EQ(480u, lower.scissor.extent.height);
  EXPECT_EQ(0.0f, lower.viewport.minDepth);
  EXPECT_EQ(1.0f, lower.viewport.maxDepth);
}

TEST(GlideDepthValues, StayFiniteWithinZeroAndOne) {
  struct Case {
    std::array<float, 2> range;
    std::array<float, 2> bounds;
    uint32_t depth;
    float clear;
  };
  // The clear value is the 16-bit depth over the span of the range: 0x8000 over 65535 - 0 is about
  // 0.5. A span of zero gives the same result as the full 65535.
  const Case cases[] = {
      {{65535.0f, 0.0f}, {0.0f, 1.0f}, 0xFFFF, 1.0f},
      {{65535.0f, 0.0f}, {0.0f, 1.0f}, 0, 0.0f},
      {{65535.0f, 0.0f}, {0.0f, 1.0f}, 0x8000, 32768.0f / 65535.0f},
      // Equal near and far, as a Glide 3.x range may be: no division by 0.
      {{0.5f, 0.5f}, {0.0f, 1.0f}, 0xFFFF, 1.0f},
      {{0.0f, 0.0f}, {0.0f, 1.0f}, 0x8000, 32768.0f / 65535.0f},
      // A reversed range gives negative quotients: clamped.
      {{0.0f, 1.0f}, {0.0f, 0.0f}, 0xFFFF, 0.0f},
  };
  for (const Case& c : cases) {
    const std::array<float, 2> bounds = GlideDepthBounds(c.range);
    EXPECT_EQ(c.bounds, bounds) << c.range[0] << " " << c.range[1];
    EXPECT_FLOAT_EQ(c.clear, GlideClearDepth(c.depth, c.range)) << c.range[0] << " " << c.depth;
  }
  // NaN compares false with everything, so a check for equal ends or a plain clamp could let it
  // through.
  EXPECT_FLOAT_EQ(1.0f, GlideClearDepth(0xFFFF, {NAN, 0.0f}));
}

TEST(GlideBuildBlendMode, MasksFactorsAndTheNoBlendOption) {
  GlideState state;
  // The default mask is 7, the red, green and blue bits (1 + 2 + 4), so alpha is not written until
  // alphaMask is set.
  const VexaBlendMode defaults = GlideBuildBlendMode(state, false);
  EXPECT_EQ(VkColorComponentFlags(7), defaults.writeMask());

  state.rgbMask = 0;
  state.alphaMask = 0;
  EXPECT_EQ(0u, GlideBuildBlendMode(state, false).writeMask());
  state.alphaMask = 1;
  EXPECT_EQ(VkColorComponentFlags(VK_COLOR_COMPONENT_A_BIT), GlideBuildBlendMode(state, false).writeMask());

  // Source alpha over the destination: rgb source 1, rgb destination 5.
  state.rgbMask = 1;
  // Index 3 holds the rgb source factor and index 1 the rgb destination factor.
  state.blendFunction = {0, 5, 4, 1};
  const VexaBlendMode blended = GlideBuildBlendMode(state, false);
  EXPECT_TRUE(blended.blendEnable());
  EXPECT_EQ(VK_BLEND_FACTOR_SRC_ALPHA, blended.colorSrcFactor());
  EXPECT_EQ(VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA, blended.colorDstFactor());
  // The second argument turns blending off even though the state still asks for it.
  EXPECT_FALSE(GlideBuildBlendMode(state, true).blendEnable());
}

// (ONE, PREFOG_COLOR): without fog the colour before fog is the source
// colour; a fog mode's modifier bits alone do not fog.
TEST(GlideBuildBlendMode, PreFogColourIsTheSourceColourWithoutFog) {
  GlideState state;
  state.blendFunction = {0, 15, 4, 4};
  struct Case {
    FxI32 fogMode;
    VkBlendFactor destination;
  };
  // Mode 2 does fog, so the source colour no longer equals the colour before fog and the factor
  // falls back to ONE.
  const Case cases[] = {{0, VK_BLEND_FACTOR_SRC_COLOR}, {0x100, VK_BLEND_FACTOR_SRC_COLOR}, {2, VK_BLEND_FACTOR_ONE}};
  for (const Case& c : cases) {
    state.fogMode = c.fogMode;
    EXPECT_EQ(c.destination, GlideBuildBlendMode(state, false).colorDstFactor()) << c.fogMode;
  }
}

// The negative viewport height of the lower-left origin reverses the winding on screen, so the
// front face must change with the origin or the wrong side would be culled.
TEST(GlideBuildRasterizer, CullAndFrontFaceFollowTheOrigin) {
  GlideState state;
  state.cullMode = 1;
  const VexaRasterizerInfo upper = GlideBuildRasterizer(state);
  // The cull mode sits from bit 2 and the front face from bit 4: back (2) and clockwise (1) give 8
  // + 16 = 0x18.
  EXPECT_EQ(uint8_t((VK_CULL_MODE_BACK_BIT << 2) | (VK_FRONT_FACE_CLOCKWISE << 4)), upper.bytes[0]);
  EXPECT_EQ(1, upper.bytes[1]);
  state.origin = 1;
  state.cullMode = 2;
  EXPECT_EQ(uint8_t((VK_CULL_MODE_FRONT_BIT << 2) | (VK_FRONT_FACE_COUNTER_CLOCKWISE << 4)),
            GlideBuildRasterizer(state).bytes[0]);
}

// Depth writes need both the buffer mode and the mask. The mask is on by default, so setting the
// mode alone enables them.
TEST(GlideBuildDepthStencil, WritesOnlyWithTestAndMask) {
  GlideState state;
  EXPECT_FALSE(GlideBuildDepthStencil(state).depthTestEnable());
  state.depthBufferMode = 1;
  VexaDepthStencilState depth = GlideBuildDepthStencil(state);
  EXPECT_TRUE(depth.depthTestEnable());
  EXPECT_TRUE(depth.depthWriteEnable());
  EXPECT_EQ(VK_COMPARE_OP_LESS, depth.depthCompareOp());
  state.depthMask = 0;
  EXPECT_FALSE(GlideBuildDepthStencil(state).depthWriteEnable());
}

// From the lowest bits up, four bits each: alpha function, rgb function, alpha factor, rgb factor.
// Bit 16 is the alpha invert and bit 17 the rgb invert, so 10, 3, 2, 9 and 1 read as 0x1923A.
TEST(GlidePackCombinerTMU, PacksTheFieldsTheShaderReads) {
  GlideTMUState tmu;
  tmu.alphaFunction = 16;
  tmu.rgbFunction = 3;
  tmu.alphaFactor = 2;
  tmu.rgbFactor = 9;
  tmu.alphaInvert = 1;
  // Function 16 is 10 in its four bits.
  EXPECT_EQ(0x1923Au, GlidePackCombinerTMU(tmu));
  tmu.rgbInvert = 1;
  EXPECT_EQ(0x3923Au, GlidePackCombinerTMU(tmu));
}

}  // namespace
}  // namespace vexa
