#include <gtest/gtest.h>

#include "glide/glide_push_data.h"
#include "glide/glide_state_machine.h"

namespace vexa {
namespace {

// A Glide 2.x device after grGlideInit: window coordinates and the fixed
// GrVertex layout.
class GlidePushDataTest : public ::testing::Test {
protected:
  GlidePushDataTest() : state(2) {
    for (FxU32 code : {GR_PARAM_XY, GR_PARAM_RGB, GR_PARAM_Z, GR_PARAM_A, GR_PARAM_W, GR_PARAM_ST0, GR_PARAM_Q0,
                       GR_PARAM_ST1, GR_PARAM_Q1})
      state.SetVertexLayoutParam(code, GR_PARAM_ENABLE, 0);
  }

  GlideStateMachine state;
};

TEST_F(GlidePushDataTest, PixelStageFlags) {
  state.SetColorMask(1, 1);
  state.SetAlphaControlsITRGBLighting(1);
  EXPECT_EQ(7u, GlideBuildFfpsPushData(state.State(), {}).flags);

  state.SetColorMask(1, 0);
  state.SetAlphaControlsITRGBLighting(0);
  state.SetColorCombineFunction(3);  // iterated colour, delta zero
  EXPECT_EQ(10u, GlideBuildFfpsPushData(state.State(), {}).flags);
}

TEST_F(GlidePushDataTest, CombinerAndAlphaTestWords) {
  // Function 16 (scale minus local, add local alpha) has no 4-bit code of
  // its own: the shaders read it as 10.
  state.SetColorCombine(16, 11, 1, 2, 1);
  state.SetAlphaCombine(4, 9, 1, 2, 0);
  state.SetDepthBufferMode(2);
  state.SetStippleMode(1);
  state.SetAlphaTestFunction(4);
  state.SetAlphaTestReference(0x80);
  state.SetDitherMode(2);
  GlideFfpsPushData previous = {};
  previous.aspectRatioLog2 = {1, -2, 3};
  const GlideFfpsPushData ffps = GlideBuildFfpsPushData(state.State(), previous);
  EXPECT_EQ(4u | 10u << 4 | 9u << 8 | 11u << 12 | 1u << 16 | 1u << 18 | 2u << 20 | 2u << 22 | 1u << 25 | 2u << 26 |
                1u << 29,
            ffps.combinerPixelFx);
  EXPECT_EQ(4u | 0x80u << 7 | 2u << 15, ffps.alphaTest);
  EXPECT_EQ(previous.aspectRatioLog2, ffps.aspectRatioLog2);
}

TEST_F(GlidePushDataTest, SharedFlagsFollowHintLayoutAndGeneration) {
  state.SetHint(GR_HINT_STWHINT, 0x3F);
  state.SetViewport(0, 0, 640, 480);
  GlideSharedPushData shared = GlideBuildSharedPushData(GLIDEAPI::Glide2x, state.State(), true);
  // The hint decides the per-TMU bits; RGB, A, W and Z come from the layout.
  EXPECT_EQ(0x3Fu | GlideSharedFlag::RGB | GlideSharedFlag::A | GlideSharedFlag::W | GlideSharedFlag::Z |
                GlideSharedFlag::IgnoreGamma,
            shared.flags);
  EXPECT_EQ(640u, shared.viewport.extent[0]);
  EXPECT_EQ(480u, shared.viewport.extent[1]);

  state.SetHint(GR_HINT_STWHINT, 0);
  shared = GlideBuildSharedPushData(GLIDEAPI::Glide2x, state.State(), false);
  EXPECT_EQ(GlideSharedFlag::RGB | GlideSharedFlag::A | GlideSharedFlag::W | GlideSharedFlag::Z, shared.flags);

  // Glide 3.x takes every bit from the layout.
  shared = GlideBuildSharedPushData(GLIDEAPI::Glide3x, state.State(), false);
  EXPECT_EQ(GlideSharedFlag::Q0 | GlideSharedFlag::ST0 | GlideSharedFlag::Q1 | GlideSharedFlag::ST1 |
                GlideSharedFlag::RGB | GlideSharedFlag::A | GlideSharedFlag::W | GlideSharedFlag::Z |
                GlideSharedFlag::Glide3xLayout,
            shared.flags);

  // The packed colour has a bit of its own in every generation.
  state.SetVertexLayoutParam(GR_PARAM_PARGB, GR_PARAM_ENABLE, 60);
  for (const GLIDEAPI api : {GLIDEAPI::Glide1x, GLIDEAPI::Glide2x, GLIDEAPI::Glide3x})
    EXPECT_NE(0u, GlideBuildSharedPushData(api, state.State(), false).flags & GlideSharedFlag::PARGB);
}

}  // namespace
}  // namespace vexa
