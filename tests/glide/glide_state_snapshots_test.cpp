#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "glide/glide_state_machine.h"

namespace vexa {
namespace {

namespace Dirty = GlideDirtyFlag;

// A Glide 2.x game's GrState.
using Saved = std::array<uint8_t, GlideStateMachine::kStateSize2x>;
constexpr uint32_t kSize = GlideStateMachine::kStateSize2x;

// The state record and every TMU's record, as a save keeps them.
GlideStateSnapshot Everything(const GlideStateMachine& state) {
  GlideStateSnapshot snapshot = {state.State(), {}};
  for (uint32_t i = 0; i < kGlideMaxTMUs; i++)
    snapshot.tmus[i] = state.TMUState(i);
  return snapshot;
}

TEST(GlideStateSnapshots, SaveAndRestore) {
  GlideStateMachine state(2);
  Saved first = {}, second = {};
  state.SetCullMode(1);
  state.SetTexMipMapMode(1, 1, 0);
  state.GetState(first.data(), kSize);
  const GlideStateSnapshot saved = Everything(state);
  state.SetCullMode(2);
  state.GetState(second.data(), kSize);

  state.SetFogColor(0x445566);
  state.SetVertexLayoutParam(GR_PARAM_XY, 1, 0);
  state.SetTexCombine(0, 3, 8, 3, 8, 0, 0);
  state.SetTexMipMapMode(1, 0, 0);
  state.ClearDirty(Dirty::All);
  state.SetState(first.data(), kSize);
  EXPECT_EQ(saved, Everything(state));
  EXPECT_EQ(Dirty::All, state.Dirty());
  // The TMUs come back with the rest.
  EXPECT_EQ(1, state.TMUState(0).rgbFunction);
  EXPECT_EQ(1, state.TMUState(1).mipMapMode);

  // Restoring an equal state marks everything too, and a buffer can be
  // restored again.
  state.ClearDirty(Dirty::All);
  state.SetState(first.data(), kSize);
  EXPECT_EQ(Dirty::All, state.Dirty());
  state.SetState(second.data(), kSize);
  EXPECT_EQ(2, state.State().cullMode);
  state.SetState(first.data(), kSize);
  EXPECT_EQ(saved, Everything(state));
}

// The game's buffer is read without trust: one this library never filled,
// or one changed since, restores nothing and reads no further than its size.
TEST(GlideStateSnapshots, BuffersNeverFilledDoNothing) {
  GlideStateMachine state(1);
  state.SetCullMode(1);
  Saved good = {};
  state.GetState(good.data(), kSize);
  state.SetCullMode(2);
  const GlideState before = state.State();
  state.ClearDirty(Dirty::All);

  std::vector<Saved> refused;
  refused.push_back({});
  refused.emplace_back().fill(0xEE);
  // Every byte the save wrote changed in turn: magic, checksum, the length
  // of what follows and that.
  const size_t written = 10 + (good[8] | good[9] << 8);
  ASSERT_LT(written, 40u);
  for (size_t i = 0; i < written; i++) {
    Saved changed = good;
    changed[i] ^= 0x40;
    refused.push_back(changed);
  }
  // Its length grown past the buffer.
  Saved longer = good;
  longer[8] = 0xFF;
  longer[9] = 0xFF;
  refused.push_back(longer);
  for (const Saved& buffer : refused)
    state.SetState(buffer.data(), kSize);
  // A buffer shorter than the header.
  state.SetState(good.data(), 9);
  // Nor is a saved state a saved layout.
  for (const Saved& buffer : {good, Saved{}})
    EXPECT_FALSE(state.RestoreVertexLayout(buffer.data()));
  state.GetState(nullptr, kSize);
  state.SetState(nullptr, kSize);
  state.SaveVertexLayout(nullptr);
  EXPECT_FALSE(state.RestoreVertexLayout(nullptr));
  EXPECT_EQ(0u, state.Dirty());
  EXPECT_EQ(before, state.State());

  state.SetState(good.data(), kSize);
  EXPECT_EQ(1, state.State().cullMode);
}

TEST(GlideStateSnapshots, SavedStatesAreExactCopies) {
  // -0.0 and +0.0 compare equal but are different states: a saved state
  // comes back bit for bit.
  GlideStateMachine state(1);
  Saved positive = {}, negative = {};
  state.SetGamma(0.0f, 0.0f, 0.0f);
  state.GetState(positive.data(), kSize);
  state.SetGamma(1.0f, 0.0f, 0.0f);
  state.SetGamma(-0.0f, 0.0f, 0.0f);
  ASSERT_TRUE(std::signbit(state.State().gamma[0]));
  state.GetState(negative.data(), kSize);
  state.SetState(positive.data(), kSize);
  EXPECT_FALSE(std::signbit(state.State().gamma[0]));
  state.SetState(negative.data(), kSize);
  EXPECT_TRUE(std::signbit(state.State().gamma[0]));
}

// A change through every setter, each to a value of the API's own.
const std::vector<std::function<void(GlideStateMachine&)>>& Setters() {
  static const std::vector<std::function<void(GlideStateMachine&)>> setters = {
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
  return setters;
}

// Every state a setter reaches is kept apart from the state before it: a
// saved state that lost a field would bring back the wrong one.
TEST(GlideStateSnapshots, EverySetterChangesTheSavedState) {
  const auto& setters = Setters();
  for (size_t i = 0; i < setters.size(); i++) {
    GlideStateMachine state(2);
    Saved before = {}, after = {};
    const GlideStateSnapshot old = Everything(state);
    state.GetState(before.data(), kSize);
    setters[i](state);
    const GlideStateSnapshot changed = Everything(state);
    ASSERT_NE(old, changed) << i;
    state.GetState(after.data(), kSize);
    state.SetState(before.data(), kSize);
    EXPECT_EQ(old, Everything(state)) << i;
    state.SetState(after.data(), kSize);
    EXPECT_EQ(changed, Everything(state)) << i;
  }
}

// The state lives in the game's buffer: saves of ever new content keep
// nothing in the library, and a buffer saved first, or a copy of one,
// restores after any number of newer saves.
TEST(GlideStateSnapshots, SavesKeepNothingInTheLibrary) {
  GlideStateMachine state(2);
  state.SetFogColor(0x123456);
  Saved first = {};
  state.GetState(first.data(), kSize);
  const GlideStateSnapshot firstState = Everything(state);
  Saved copy;
  std::memcpy(copy.data(), first.data(), copy.size());
  first.fill(0);

  Saved buffer = {};
  for (uint32_t i = 0; i < 20000; i++) {
    state.SetConstantColor(i);
    state.SetClipWindow(0, 0, int32_t(i % 640), 480);
    state.GetState(buffer.data(), kSize);
    state.SetConstantColor(~i);
    if (i % 2) {
      state.SetState(buffer.data(), kSize);
      ASSERT_EQ(i, state.State().constantColor) << i;
    }
  }
  EXPECT_EQ(0u, state.KeptStates());
  state.SetState(copy.data(), kSize);
  EXPECT_EQ(firstState, Everything(state));
  // A buffer restores in another device too, as on the board.
  GlideStateMachine other(2);
  other.SetState(copy.data(), kSize);
  EXPECT_EQ(firstState, Everything(other));
}

// A Glide 2.x game that sets everything, each to a value of the API's own,
// and a layout of the 2.x layer's, still fits the 312 bytes of its GrState.
TEST(GlideStateSnapshots, ABusyStateFitsTheGameBuffer) {
  GlideStateMachine state(2);
  for (const auto& setter : Setters())
    setter(state);
  uint8_t table[64];
  for (int i = 0; i < 64; i++)
    table[i] = uint8_t(255 - 255 * (63 - i) * (63 - i) / (63 * 63));
  state.SetFogTable(table);
  state.SetConstantColor(0x89ABCDEF);
  state.SetFogColor(0xFEDCBA98);
  state.SetChromakeyValue(0x7F7F7F7F);
  state.SetGamma(1.3f, 1.7f, 2.2f);
  state.SetStipplePattern(0xDEADBEEF);
  state.SetDepthBiasLevel(-32768);
  for (FxI32 tmu = 0; tmu < 2; tmu++) {
    state.SetTexSource(tmu, 0x1F0000 + tmu * 0x8000, 3, 8, 0, 3, 13);
    state.SetTexLodBias(tmu, -0.75f);
    state.SetTexDetailControl(tmu, -3, 6, 0.33f);
  }
  const uint32_t layout[][2] = {{GR_PARAM_XY, 0},  {GR_PARAM_Z, 8},   {GR_PARAM_Q, 12},  {GR_PARAM_RGB, 16},
                                {GR_PARAM_A, 28},  {GR_PARAM_ST0, 32}, {GR_PARAM_Q0, 40}, {GR_PARAM_ST1, 44},
                                {GR_PARAM_Q1, 52}, {GR_PARAM_W, 56}};
  for (const auto& [code, offset] : layout)
    state.SetVertexLayoutParam(code, 1, int32_t(offset));
  const GlideStateSnapshot busy = Everything(state);
  Saved buffer = {};
  state.GetState(buffer.data(), kSize);
  EXPECT_EQ(0u, state.KeptStates());
  state.ResetState();
  state.SetState(buffer.data(), kSize);
  EXPECT_EQ(busy, Everything(state));
}

// Values no Glide argument of the API takes, on every TMU, outgrow the
// buffer: such a state is kept in the library, once for each content, and
// only the device that keeps it restores it.
TEST(GlideStateSnapshots, StatesTooLargeForTheBufferAreKeptOncePerContent) {
  GlideStateMachine state(4);
  const auto outlandish = [&](FxI32 base) {
    state.SetAlphaCombine(base, base + 1, base + 2, base + 3, base + 4);
    state.SetColorCombine(base + 5, base + 6, base + 7, base + 8, base + 9);
    for (FxI32 tmu = 0; tmu < 4; tmu++) {
      state.SetTexCombine(tmu, base + 10, base + 11, base + 12, base + 13, base + 14, base + 15);
      state.SetTexClampMode(tmu, base + 16, base + 17);
      state.SetTexFilterMode(tmu, base + 18, base + 19);
      state.SetTexMipMapMode(tmu, base + 20, base + 21);
    }
  };
  outlandish(0x40000000);
  const GlideStateSnapshot large = Everything(state);
  Saved first = {}, buffer = {};
  state.GetState(first.data(), kSize);
  for (int i = 0; i < 1000; i++)
    state.GetState(buffer.data(), kSize);
  EXPECT_EQ(1u, state.KeptStates());
  outlandish(0x50000000);
  state.GetState(buffer.data(), kSize);
  EXPECT_EQ(2u, state.KeptStates());
  // Small again: in the buffer.
  state.ResetState();
  state.GetState(buffer.data(), kSize);
  EXPECT_EQ(2u, state.KeptStates());

  state.SetState(first.data(), kSize);
  EXPECT_EQ(large, Everything(state));
  GlideStateMachine other(4);
  other.SetState(first.data(), kSize);
  EXPECT_EQ(0, other.State().alphaCombine.invert);
  // The 3.x buffer holds it.
  std::array<uint8_t, GlideStateMachine::kStateSize3x> wide = {};
  state.GetState(wide.data(), uint32_t(wide.size()));
  state.SetState(first.data(), kSize);
  EXPECT_EQ(2u, state.KeptStates());
  other.SetState(wide.data(), uint32_t(wide.size()));
  EXPECT_EQ(Everything(state), Everything(other));
}

// A 3.x game's saved layout.
using SavedLayout = std::array<uint8_t, GlideStateMachine::kVertexLayoutSize>;

TEST(GlideStateSnapshots, SavedVertexLayouts) {
  EXPECT_EQ(56u, GlideStateMachine::kVertexLayoutSize);
  GlideStateMachine state(1);
  state.SetVertexLayoutParam(GR_PARAM_XY, 1, 0);
  state.SetVertexLayoutParam(GR_PARAM_RGB, 1, 8);
  const GlideVertexLayout saved = state.State().vertexLayout;
  state.ClearDirty(Dirty::All);
  SavedLayout first = {}, next = {};
  state.SaveVertexLayout(first.data());
  EXPECT_EQ(Dirty::VertexLayout | Dirty::SharedPushData, state.Dirty());

  state.SetVertexLayoutParam(GR_PARAM_RGB, 0, 8);
  state.SetVertexLayoutParam(GR_PARAM_ST0, 1, 20);
  state.SaveVertexLayout(next.data());
  state.ClearDirty(Dirty::All);
  EXPECT_TRUE(state.RestoreVertexLayout(first.data()));
  EXPECT_EQ(saved, state.State().vertexLayout);
  EXPECT_EQ(20u, state.State().vertexLayout.stride);
  EXPECT_EQ(Dirty::VertexLayout | Dirty::SharedPushData, state.Dirty());

  // Restoring the layout already in place changes nothing.
  state.ClearDirty(Dirty::All);
  EXPECT_TRUE(state.RestoreVertexLayout(first.data()));
  EXPECT_EQ(0u, state.Dirty());
  EXPECT_TRUE(state.RestoreVertexLayout(next.data()));
  EXPECT_TRUE(state.State().vertexLayout.IsEnabled(GR_PARAM_ST0));

  // The reset's empty layout comes back empty, stride 0.
  state.ResetState();
  SavedLayout empty = {};
  state.SaveVertexLayout(empty.data());
  state.RestoreVertexLayout(first.data());
  EXPECT_TRUE(state.RestoreVertexLayout(empty.data()));
  EXPECT_EQ(GlideVertexLayout{}, state.State().vertexLayout);
}

// A game that switches between two layouts and saves each before it
// switches keeps nothing in the library however often it does, and a
// layout saved first, or a copy of its buffer, restores after all the
// newer saves, in this device and in another.
TEST(GlideStateSnapshots, AlternatingLayoutSavesKeepNothingInTheLibrary) {
  GlideStateMachine state(2);
  state.SetVertexLayoutParam(GR_PARAM_XY, 1, 0);
  state.SetVertexLayoutParam(GR_PARAM_Q, 1, 8);
  SavedLayout first = {};
  state.SaveVertexLayout(first.data());
  const GlideVertexLayout firstLayout = state.State().vertexLayout;
  const SavedLayout copy = first;
  SavedLayout buffer = {};
  for (uint32_t i = 0; i < 20000; i++) {
    state.SetVertexLayoutParam(GR_PARAM_ST0, i & 1, 12);
    const GlideVertexLayout layout = state.State().vertexLayout;
    state.SaveVertexLayout(buffer.data());
    state.SetVertexLayoutParam(GR_PARAM_ST0, ~i & 1, 12);
    ASSERT_TRUE(state.RestoreVertexLayout(buffer.data())) << i;
    ASSERT_EQ(layout, state.State().vertexLayout) << i;
  }
  EXPECT_EQ(0u, state.KeptLayouts());
  for (const SavedLayout* source : {&std::as_const(first), &copy}) {
    state.SetVertexLayoutParam(GR_PARAM_RGB, 1, 16);
    EXPECT_TRUE(state.RestoreVertexLayout(source->data()));
    EXPECT_EQ(firstLayout, state.State().vertexLayout);
  }
  GlideStateMachine other(2);
  EXPECT_TRUE(other.RestoreVertexLayout(copy.data()));
  EXPECT_EQ(firstLayout, other.State().vertexLayout);
}

// Every one of the API's 14 parameters, at offsets as far as a vertex the
// device binds reaches and beyond, fits the 56 bytes.
TEST(GlideStateSnapshots, LayoutsOfTheApiFitTheGameBuffer) {
  for (const int32_t base : {0, 60, 2000, 8000}) {
    GlideStateMachine state(3);
    for (uint32_t location = 0; location < GlideVertexLayout::kMaxAttributes; location++)
      state.SetVertexLayoutParam(GlideVertexLayout::CodeAt(location), location % 3 ? 1 : 0,
                                 base + int32_t(location * 12));
    const GlideVertexLayout full = state.State().vertexLayout;
    SavedLayout buffer = {};
    state.SaveVertexLayout(buffer.data());
    EXPECT_EQ(0u, state.KeptLayouts()) << base;
    state.ResetState();
    EXPECT_TRUE(state.RestoreVertexLayout(buffer.data())) << base;
    EXPECT_EQ(full, state.State().vertexLayout) << base;
  }
}

// Layouts that outgrow the buffer, of codes outside the API's or offsets no
// vertex has, are kept in the library, once for each content however often
// they are saved and in whatever order, and only the device that keeps
// them restores them. Nothing is written past the 56 bytes.
TEST(GlideStateSnapshots, LayoutsTooLargeForTheBufferAreKeptOncePerContent) {
  const std::vector<std::function<void(GlideStateMachine&, uint32_t)>> outgrowing = {
      [](GlideStateMachine& s, uint32_t variant) {
        for (uint32_t code = 0x100; code < 0x110; code++)
          s.SetVertexLayoutParam(code, 1, int32_t(code + variant));
      },
      [](GlideStateMachine& s, uint32_t variant) {
        for (uint32_t location = 0; location < GlideVertexLayout::kMaxAttributes; location++)
          s.SetVertexLayoutParam(GlideVertexLayout::CodeAt(location), 1, 0x40000000 + int32_t(location + variant));
      },
  };
  for (size_t kind = 0; kind < outgrowing.size(); kind++) {
    GlideStateMachine state(1);
    outgrowing[kind](state, 0);
    const GlideVertexLayout large = state.State().vertexLayout;
    std::array<uint8_t, GlideStateMachine::kVertexLayoutSize + 16> first;
    first.fill(0xCD);
    state.SaveVertexLayout(first.data());
    for (size_t i = GlideStateMachine::kVertexLayoutSize; i < first.size(); i++)
      ASSERT_EQ(0xCD, first[i]) << kind << " at " << i;
    EXPECT_EQ(1u, state.KeptLayouts()) << kind;
    SavedLayout buffer = {};
    for (uint32_t i = 0; i < 1000; i++) {
      outgrowing[kind](state, i % 2);
      state.SaveVertexLayout(buffer.data());
    }
    EXPECT_EQ(2u, state.KeptLayouts()) << kind;
    // Small again: in the buffer.
    state.ResetState();
    state.SaveVertexLayout(buffer.data());
    EXPECT_EQ(2u, state.KeptLayouts()) << kind;

    EXPECT_TRUE(state.RestoreVertexLayout(first.data())) << kind;
    EXPECT_EQ(large, state.State().vertexLayout) << kind;
    GlideStateMachine other(1);
    EXPECT_FALSE(other.RestoreVertexLayout(first.data())) << kind;
    EXPECT_EQ(GlideVertexLayout{}, other.State().vertexLayout) << kind;
  }
}

// A layout buffer changed since it was saved, or one of a saved state,
// restores nothing, and a layout buffer is no saved state.
TEST(GlideStateSnapshots, LayoutBuffersNeverFilledDoNothing) {
  GlideStateMachine state(1);
  state.SetVertexLayoutParam(GR_PARAM_XY, 1, 0);
  SavedLayout good = {};
  state.SaveVertexLayout(good.data());
  state.SetVertexLayoutParam(GR_PARAM_Z, 1, 8);
  const GlideState before = state.State();
  state.ClearDirty(Dirty::All);
  const size_t written = 10 + (good[8] | good[9] << 8);
  for (size_t i = 0; i < written; i++) {
    SavedLayout changed = good;
    changed[i] ^= 0x40;
    EXPECT_FALSE(state.RestoreVertexLayout(changed.data())) << i;
  }
  Saved stateBuffer = {};
  state.GetState(stateBuffer.data(), kSize);
  state.ClearDirty(Dirty::All);
  EXPECT_FALSE(state.RestoreVertexLayout(stateBuffer.data()));
  std::array<uint8_t, kSize> wide = {};
  std::memcpy(wide.data(), good.data(), good.size());
  state.SetState(wide.data(), kSize);
  EXPECT_EQ(0u, state.Dirty());
  EXPECT_EQ(before, state.State());
  EXPECT_TRUE(state.RestoreVertexLayout(good.data()));
  EXPECT_FALSE(state.State().vertexLayout.IsEnabled(GR_PARAM_Z));
}

}  // namespace
}  // namespace vexa
