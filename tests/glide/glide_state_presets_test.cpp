/*
 * Checks the calls that expand one preset number into a full combine setting, and the handling of
 * hints and render buffers. Expected results sit in tables whose row index is the preset number,
 * and each row runs on its own machine. The first number past each table is then tried: it must
 * change no state, and whether it logs differs between the setters. Log output is read through a
 * capture object created before the calls it observes.
 */
#include <gtest/gtest.h>

#include "glide/glide_state_machine.h"
#include "glide_log_capture.h"

namespace vexa {
namespace {

namespace Dirty = GlideDirtyFlag;

// Designated initializers must follow the declaration order of GlideCombine. Invert defaults to 0
// since just one expected row, the last colour preset, sets it.
GlideCombine Combine(FxI32 function, FxI32 factor, FxI32 local, FxI32 other, FxI32 invert = 0) {
  return {.function = function, .factor = factor, .local = local, .other = other, .invert = invert};
}

TEST(GlideStatePresets, ColorCombineFunctions) {
  // The second value is the expected delta0Mode. Presets 2 and 3 share one combine and differ in
  // that mode alone, as do 6 and 7, so comparing the combine by itself would not tell them apart.
  const std::pair<GlideCombine, FxI32> rows[] = {
      {Combine(0, 0, 1, 2), 0}, {Combine(1, 0, 1, 2), 0}, {Combine(1, 0, 0, 2), 0}, {Combine(1, 0, 0, 2), 1},
      {Combine(3, 8, 1, 1), 0}, {Combine(3, 1, 1, 1), 0}, {Combine(3, 1, 0, 1), 0}, {Combine(3, 1, 0, 1), 1},
      {Combine(5, 1, 0, 1), 0}, {Combine(3, 3, 1, 1), 0}, {Combine(4, 3, 0, 1), 0}, {Combine(4, 8, 0, 1), 0},
      {Combine(6, 8, 0, 1), 0}, {Combine(7, 4, 1, 0), 0}, {Combine(4, 3, 0, 1), 0}, {Combine(5, 1, 0, 1), 0},
      {Combine(0, 0, 1, 2, 1), 0},
  };
  for (FxU32 preset = 0; preset < std::size(rows); preset++) {
    GlideStateMachine state(1);
    state.ClearDirty(Dirty::All);
    state.SetColorCombineFunction(preset);
    EXPECT_EQ(rows[preset].first, state.State().colorCombine) << preset;
    EXPECT_EQ(rows[preset].second, state.State().delta0Mode) << preset;
    EXPECT_EQ(Dirty::FfpsPushData, state.Dirty()) << preset;
    state.ClearDirty(Dirty::All);
    state.SetColorCombineFunction(preset);
    EXPECT_EQ(0u, state.Dirty()) << preset;
  }
}

TEST(GlideStatePresets, DeltaZeroFollowsTheConstantColor) {
  GlideStateMachine state(1);
  // Preset 3 sets delta0Mode to 1, and from then on a new constant colour is written to
  // delta0Color as well.
  state.SetColorCombineFunction(3);
  state.SetConstantColor4(255.0f, 1.0f, 2.0f, 3.0f);
  EXPECT_EQ(0xFF010203u, state.State().constantColor);
  EXPECT_EQ(0xFF010203u, state.State().delta0Color);

  // Preset 2 returns the mode to 0: the constant colour moves on to 0xFF040506 while delta0Color
  // stays at 0xFF010203.
  state.SetColorCombineFunction(2);
  state.SetConstantColor4(255.0f, 4.0f, 5.0f, 6.0f);
  EXPECT_EQ(0xFF040506u, state.State().constantColor);
  EXPECT_EQ(0xFF010203u, state.State().delta0Color);
}

TEST(GlideStatePresets, UnknownColorPresetLogsEveryTime) {
  test::GlideLogCapture log;
  GlideStateMachine state(1);
  state.ClearDirty(Dirty::All);
  // The table above ends at 16, so 17 is the first unknown preset. Calling it twice shows that
  // this error is not limited to one message.
  state.SetColorCombineFunction(17);
  state.SetColorCombineFunction(17);
  EXPECT_EQ(0u, state.Dirty());
  EXPECT_EQ(GlideState().colorCombine, state.State().colorCombine);
  EXPECT_EQ(2u, log.count("Unknown color combine function: 17"));
  EXPECT_EQ(GlideLogLevel::Error, log.messages()[0].level);
}

TEST(GlideStatePresets, AlphaSources) {
  const GlideCombine rows[] = {Combine(1, 0, 1, 2), Combine(1, 0, 0, 2), Combine(3, 8, 1, 1), Combine(3, 1, 0, 1)};
  for (FxU32 preset = 0; preset < std::size(rows); preset++) {
    GlideStateMachine state(1);
    // Starts with invert at 1, which no row has, so every preset must both clear it and register
    // as a change.
    state.SetAlphaCombine(0, 0, 0, 0, 1);
    state.ClearDirty(Dirty::All);
    state.SetAlphaSource(preset);
    EXPECT_EQ(rows[preset], state.State().alphaCombine) << preset;
    EXPECT_EQ(Dirty::FfpsPushData, state.Dirty()) << preset;
  }
  test::GlideLogCapture log;
  GlideStateMachine state(1);
  state.ClearDirty(Dirty::All);
  // Unlike an unknown colour preset, an unknown alpha source is dropped without a message.
  state.SetAlphaSource(4);
  EXPECT_EQ(0u, state.Dirty());
  EXPECT_TRUE(log.messages().empty());
}

TEST(GlideStatePresets, TexCombineFunctions) {
  // Each row holds function, factor and RGB invert. Function and factor apply to RGB and alpha
  // alike, while alpha invert is expected to be 0 throughout, even for preset 10, which inverts
  // RGB.
  const std::array<FxI32, 3> rows[] = {{0, 0, 0}, {1, 0, 0},  {3, 8, 0},  {4, 8, 0}, {3, 1, 0}, {6, 8, 0},
                                       {7, 12, 0}, {7, 4, 0}, {7, 13, 0}, {7, 5, 0}, {0, 0, 1}};
  for (FxU32 preset = 0; preset < std::size(rows); preset++) {
    GlideStateMachine state(2);
    // Preset 0 sets everything to zero, so only the alpha invert of 1 placed here makes it a
    // change that marks SharedPSData.
    state.SetTexCombine(1, 0, 0, 0, 0, 0, 1);
    state.ClearDirty(Dirty::All);
    state.SetTexCombineFunction(1, preset);
    const GlideTMUState& tmu = state.TMUState(1);
    EXPECT_EQ(rows[preset][0], tmu.rgbFunction) << preset;
    EXPECT_EQ(rows[preset][0], tmu.alphaFunction) << preset;
    EXPECT_EQ(rows[preset][1], tmu.rgbFactor) << preset;
    EXPECT_EQ(rows[preset][1], tmu.alphaFactor) << preset;
    EXPECT_EQ(rows[preset][2], tmu.rgbInvert) << preset;
    EXPECT_EQ(0, tmu.alphaInvert) << preset;
    EXPECT_EQ(Dirty::SharedPSData, state.Dirty()) << preset;
    EXPECT_EQ(GlideTMUState(), state.TMUState(0)) << preset;
  }
  GlideStateMachine state(2);
  state.ClearDirty(Dirty::All);
  state.SetTexCombineFunction(0, 11);
  EXPECT_EQ(0u, state.Dirty());
}

TEST(GlideStatePresets, HintsAndRenderBuffersWarnOnce) {
  test::GlideLogCapture log;
  GlideStateMachine state(1);
  state.ClearDirty(Dirty::All);
  state.SetHint(1, 5);
  // A different hint, yet no second message: the warning is given once for the kind of problem,
  // not once per value. The two bad render buffers below behave the same way, leaving two messages
  // in total.
  state.SetHint(2, 6);
  state.SetRenderBuffer(3);
  state.SetRenderBuffer(0xFFFFFFFF);
  EXPECT_EQ(0u, state.Dirty());
  EXPECT_EQ(GR_BUFFER_BACKBUFFER, state.State().renderBuffer);
  EXPECT_EQ((std::vector<std::string>{"Unhandled hint: 1", "Unexpected render buffer: 3"}), log.texts());
  EXPECT_EQ(GlideLogLevel::Warn, log.messages()[0].level);

  // A hint that is handled stores its value and marks the push data, even after the warnings
  // above.
  state.SetHint(GR_HINT_STWHINT, 0x30);
  EXPECT_EQ(0x30u, state.State().stwHint);
  EXPECT_EQ(Dirty::SharedPushData, state.Dirty());
  state.ClearDirty(Dirty::All);
  state.SetRenderBuffer(GR_BUFFER_FRONTBUFFER);
  EXPECT_EQ(GR_BUFFER_FRONTBUFFER, state.State().renderBuffer);
  EXPECT_EQ(Dirty::Framebuffer, state.Dirty());
}

}  // namespace
}  // namespace vexa
