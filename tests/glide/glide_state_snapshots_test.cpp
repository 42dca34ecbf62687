#include <cmath>
#include <cstring>
#include <functional>

#include <gtest/gtest.h>

#include "glide/glide_state_machine.h"

namespace vexa {
namespace {

namespace Dirty = GlideDirtyFlag;

uint32_t Handle(const uint8_t* buffer) {
  uint32_t handle;
  std::memcpy(&handle, buffer, sizeof(handle));
  return handle;
}

// The state record and every TMU's record, as a save keeps them.
GlideStateSnapshot Everything(const GlideStateMachine& state) {
  GlideStateSnapshot snapshot = {state.State(), {}};
  for (uint32_t i = 0; i < kGlideMaxTMUs; i++)
    snapshot.tmus[i] = state.TMUState(i);
  return snapshot;
}

TEST(GlideStateSnapshots, HandlesAndRestore) {
  GlideStateMachine state(2);
  uint8_t first[684] = {}, second[684] = {};
  state.SetCullMode(1);
  state.SetTexMipMapMode(1, 1, 0);
  state.GetState(first);
  const GlideStateSnapshot saved = Everything(state);
  state.SetCullMode(2);
  state.GetState(second);
  EXPECT_EQ(Handle(first) + 1, Handle(second));

  state.SetFogColor(0x445566);
  state.SetVertexLayoutParam(GR_PARAM_XY, 1, 0);
  state.SetTexCombine(0, 3, 8, 3, 8, 0, 0);
  state.SetTexMipMapMode(1, 0, 0);
  state.ClearDirty(Dirty::All);
  state.SetState(first);
  EXPECT_EQ(saved, Everything(state));
  EXPECT_EQ(Dirty::All, state.Dirty());
  // The TMUs come back with the rest.
  EXPECT_EQ(1, state.TMUState(0).rgbFunction);
  EXPECT_EQ(1, state.TMUState(1).mipMapMode);

  // Restoring an equal state marks everything too, and a handle can be used
  // again.
  state.ClearDirty(Dirty::All);
  state.SetState(first);
  EXPECT_EQ(Dirty::All, state.Dirty());
  state.SetState(second);
  EXPECT_EQ(2, state.State().cullMode);
}

TEST(GlideStateSnapshots, UnknownHandlesAndNullBuffersDoNothing) {
  GlideStateMachine state(1);
  state.SetCullMode(1);
  const GlideState before = state.State();
  state.ClearDirty(Dirty::All);
  for (uint32_t handle : {0u, 1u, 0xFFFFFFFFu}) {
    state.SetState(&handle);
    EXPECT_FALSE(state.RestoreVertexLayout(&handle)) << handle;
  }
  state.GetState(nullptr);
  state.SetState(nullptr);
  state.SaveVertexLayout(nullptr);
  EXPECT_FALSE(state.RestoreVertexLayout(nullptr));
  EXPECT_EQ(0u, state.Dirty());
  EXPECT_EQ(before, state.State());
  // No handle was used up by the null buffers.
  uint32_t handle = 0;
  state.GetState(&handle);
  EXPECT_EQ(1u, handle);
}

TEST(GlideStateSnapshots, SavedStatesAreExactCopies) {
  // -0.0 and +0.0 compare equal but are different states: a saved state
  // comes back bit for bit.
  GlideStateMachine state(1);
  uint32_t positive = 0, negative = 0;
  state.SetGamma(0.0f, 0.0f, 0.0f);
  state.GetState(&positive);
  state.SetGamma(1.0f, 0.0f, 0.0f);
  state.SetGamma(-0.0f, 0.0f, 0.0f);
  ASSERT_TRUE(std::signbit(state.State().gamma[0]));
  state.GetState(&negative);
  state.SetState(&positive);
  EXPECT_FALSE(std::signbit(state.State().gamma[0]));
  state.SetState(&negative);
  EXPECT_TRUE(std::signbit(state.State().gamma[0]));
}

// Every state a setter reaches is kept apart from the state before it: a
// saved body shared by mistake would bring back the wrong one.
TEST(GlideStateSnapshots, EverySetterChangesTheSavedState) {
  const std::function<void(GlideStateMachine&)> setters[] = {
      [](auto& s) { s.SetBlendFunction(1, 2, 3, 5); },
      [](auto& s) { s.SetAlphaCombine(1, 2, 0, 1, 1); },
      [](auto& s) { s.SetAlphaControlsITRGBLighting(1); },
      [](auto& s) { s.SetAlphaTestFunction(3); },
      [](auto& s) { s.SetAlphaTestReference(9); },
      [](auto& s) { s.SetChromakeyMode(1); },
      [](auto& s) { s.SetChromakeyValue(7); },
      [](auto& s) { s.SetColorCombine(4, 3, 1, 1, 0); },
      [](auto& s) { s.SetColorMask(1, 1); },
      [](auto& s) { s.SetConstantColor(5); },
      [](auto& s) { s.SetCullMode(2); },
      [](auto& s) { s.SetDepthBiasLevel(3); },
      [](auto& s) { s.SetDepthFunction(3); },
      [](auto& s) { s.SetDepthBufferMode(1); },
      [](auto& s) { s.SetDepthMask(0); },
      [](auto& s) { s.SetDepthRange(0.0f, 1.0f); },
      [](auto& s) { s.SetDitherMode(2); },
      [](auto& s) { s.SetGamma(1.3f, 1.3f, 1.3f); },
      [](auto& s) { s.SetFogColor(0x112233); },
      [](auto& s) { s.SetFogMode(1); },
      [](auto& s) {
        uint8_t table[64] = {};
        table[63] = 1;
        s.SetFogTable(table);
      },
      [](auto& s) { s.SetStippleMode(1); },
      [](auto& s) { s.SetStipplePattern(3); },
      [](auto& s) { s.SetViewport(0, 0, 640, 480); },
      [](auto& s) { s.SetClipWindow(0, 0, 640, 480); },
      [](auto& s) { s.SetCoordinateSpace(1); },
      [](auto& s) { s.SetOrigin(1); },
      [](auto& s) { s.SetVertexLayoutParam(GR_PARAM_Z, 2, 4); },
      [](auto& s) { s.SetTexSource(0, 0x1000, 3, 0, 8, 0, 10); },
      [](auto& s) { s.SetColorCombineFunction(3); },
      [](auto& s) { s.SetHint(GR_HINT_STWHINT, 1); },
      [](auto& s) { s.SetRenderBuffer(0); },
      [](auto& s) { s.SetTexCombine(1, 3, 8, 3, 8, 0, 1); },
      [](auto& s) { s.SetTexClampMode(0, 0, 2); },
      [](auto& s) { s.SetTexDetailControl(1, 2, 7, 0.5f); },
      [](auto& s) { s.SetTexDetailControl(0, 0, 1, -1.0f); },
      [](auto& s) { s.SetTexFilterMode(1, 1, 0); },
      [](auto& s) { s.SetTexLodBias(0, 0.5f); },
      [](auto& s) { s.SetTexMipMapMode(1, 1, 1); },
      [](auto& s) { s.SetTexCombineFunction(0, 3); },
  };
  for (size_t i = 0; i < std::size(setters); i++) {
    GlideStateMachine state(2);
    uint32_t before = 0, after = 0;
    const GlideStateSnapshot old = Everything(state);
    state.GetState(&before);
    setters[i](state);
    const GlideStateSnapshot changed = Everything(state);
    ASSERT_NE(old, changed) << i;
    state.GetState(&after);
    state.SetState(&before);
    EXPECT_EQ(old, Everything(state)) << i;
    state.SetState(&after);
    EXPECT_EQ(changed, Everything(state)) << i;
  }
}

TEST(GlideStateSnapshots, RepeatedSavesShareOneBody) {
  GlideStateMachine state(1);
  uint32_t first = 0, handle = 0;
  state.GetState(&first);
  for (int i = 0; i < 10000; i++)
    state.GetState(&handle);
  EXPECT_EQ(first + 10000, handle);
  EXPECT_EQ(1u, state.SavedStateBodies());
  // Nor a record per handle: the frames of a game that saves an unchanged
  // state each time leave the store as it was.
  EXPECT_EQ(1u, state.SavedStateRuns());

  // Alternating between two states keeps two bodies, and every handle still
  // restores its own state.
  uint32_t a = 0, b = 0;
  for (int i = 0; i < 100; i++) {
    state.SetCullMode(1);
    state.GetState(&a);
    state.SetCullMode(2);
    state.GetState(&b);
  }
  EXPECT_EQ(3u, state.SavedStateBodies());
  state.SetState(&first);
  EXPECT_EQ(0, state.State().cullMode);
  state.SetState(&a);
  EXPECT_EQ(1, state.State().cullMode);
  // Handles inside a run, at its ends and past the last one.
  for (uint32_t inside : {first, first + 1, first + 5000, handle}) {
    state.SetCullMode(2);
    state.SetState(&inside);
    EXPECT_EQ(0, state.State().cullMode) << inside;
  }
  state.SetState(&b);
  EXPECT_EQ(2, state.State().cullMode);
  uint32_t past = b + 1;
  state.SetCullMode(1);
  state.SetState(&past);
  EXPECT_EQ(1, state.State().cullMode);
}

TEST(GlideStateSnapshots, SavedVertexLayouts) {
  GlideStateMachine state(1);
  state.SetVertexLayoutParam(GR_PARAM_XY, 1, 0);
  state.SetVertexLayoutParam(GR_PARAM_RGB, 1, 8);
  const GlideVertexLayout saved = state.State().vertexLayout;
  state.ClearDirty(Dirty::All);
  uint32_t handle = 0, next = 0;
  state.SaveVertexLayout(&handle);
  EXPECT_EQ(1u, handle);
  EXPECT_EQ(Dirty::VertexLayout | Dirty::SharedPushData, state.Dirty());
  EXPECT_EQ(56u, GlideStateMachine::kVertexLayoutSize);

  state.SetVertexLayoutParam(GR_PARAM_RGB, 0, 8);
  state.SetVertexLayoutParam(GR_PARAM_ST0, 1, 20);
  state.SaveVertexLayout(&next);
  EXPECT_EQ(2u, next);
  state.ClearDirty(Dirty::All);
  EXPECT_TRUE(state.RestoreVertexLayout(&handle));
  EXPECT_EQ(saved, state.State().vertexLayout);
  EXPECT_EQ(20u, state.State().vertexLayout.stride);
  EXPECT_EQ(Dirty::VertexLayout | Dirty::SharedPushData, state.Dirty());

  // Restoring the layout already in place changes nothing.
  state.ClearDirty(Dirty::All);
  state.RestoreVertexLayout(&handle);
  EXPECT_EQ(0u, state.Dirty());
  state.RestoreVertexLayout(&next);
  EXPECT_TRUE(state.State().vertexLayout.IsEnabled(GR_PARAM_ST0));

  for (int i = 0; i < 1000; i++)
    state.SaveVertexLayout(&next);
  EXPECT_EQ(2u, state.SavedLayoutBodies());
}

}  // namespace
}  // namespace vexa
