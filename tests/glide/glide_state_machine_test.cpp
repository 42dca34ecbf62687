/*
 * Drives GlideStateMachine through its setters and compares the dirty bits and stored values that
 * result. A table of setter calls feeds one parameterized test, which makes each call twice on a
 * fresh machine: the first must mark exactly the listed bits, the second just the repeat bits. The
 * separate tests cover what a lone call can't show: fog interacting with blending, default values,
 * TMU indices off the board, reset and colour packing. A new machine starts with everything dirty,
 * so a test has to clear the bits before the call it measures.
 */
#include "glide/glide_state_machine.h"

#include <array>
#include <functional>
#include <limits>

#include <gtest/gtest.h>

namespace vexa {
namespace {

namespace Dirty = GlideDirtyFlag;

// Two TMUs leave index 2 off the board while the state record still has a third texture source
// slot, so a write that slips past the bounds check has somewhere to show up.
constexpr uint32_t kTMUs = 2;

// Rows fill these fields by position, so a row with a stored check has to spell out repeatBits
// even when it is 0.
struct SetterCase {
  const char* name;
  std::function<void(GlideStateMachine&)> set;
  // Compared for equality, so an extra bit fails as surely as a missing one. It is 0 for
  // TexDetailControl and TexSource, which change the state without marking it.
  uint32_t bits;
  // Bits the same call sets again; only the setters that always mark.
  uint32_t repeatBits = 0;
  // Runs after the first call; null skips it. It is there for values that are not stored as
  // passed, or that no dirty bit reveals.
  std::function<bool(const GlideStateMachine&)> stored = nullptr;
};

std::vector<SetterCase> SetterCases() {
  // NaN compares unequal even to itself, so setting it again counts as a change and the NaN rows
  // repeat their bits. The lambdas capture it by value because they run long after this function
  // has returned.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Several rows pass values wider than what is kept: alpha reference 0x1FF is stored as 0xFF,
  // stipple pattern 0xABCD as 0xCD, detail scale 0x107 as 7. The 2.x depth bias 0x18000 keeps its
  // low 16 bits, 0x8000, which read as signed give -32768. BlendFunction(1, 2, 3, 5) is stored as
  // {5, 2, 3, 1}, the first and last numbers exchanged.
  return {
      {"BlendFunction", [](auto& s) { s.SetBlendFunction(1, 2, 3, 5); }, Dirty::Blend, 0,
       [](const auto& s) { return s.State().blendFunction == std::array<FxI32, 4>{5, 2, 3, 1}; }},
      {"AlphaCombine", [](auto& s) { s.SetAlphaCombine(1, 2, 0, 1, 1); }, Dirty::FfpsPushData},
      {"AlphaControlsITRGBLighting", [](auto& s) { s.SetAlphaControlsITRGBLighting(1); }, Dirty::FfpsPushData},
      {"AlphaTestFunction", [](auto& s) { s.SetAlphaTestFunction(3); }, Dirty::FfpsPushData},
      {"AlphaTestReference", [](auto& s) { s.SetAlphaTestReference(0x1FF); }, Dirty::FfpsPushData, 0,
       [](const auto& s) { return s.State().alphaTestReference == 0xFF; }},
      {"ChromakeyMode", [](auto& s) { s.SetChromakeyMode(1); }, Dirty::SpecConstants},
      {"ChromakeyValue", [](auto& s) { s.SetChromakeyValue(0x123456); }, Dirty::FfpsPushData, 0,
       [](const auto& s) { return s.State().chromaRange == std::array<GrColor_t, 2>{0x123456, 0x123456}; }},
      {"ColorCombine", [](auto& s) { s.SetColorCombine(4, 3, 1, 1, 0); }, Dirty::FfpsPushData},
      {"ColorMask", [](auto& s) { s.SetColorMask(1, 1); }, Dirty::Blend | Dirty::FfpsPushData},
      {"ConstantColor", [](auto& s) { s.SetConstantColor(0x80808080); }, Dirty::FfpsPushData},
      {"ConstantColor4", [](auto& s) { s.SetConstantColor4(1, 2, 3, 4); }, Dirty::FfpsPushData, 0,
       [](const auto& s) { return s.State().constantColor == 0x01020304 && s.State().delta0Color == 0xFFFFFFFF; }},
      {"CullMode", [](auto& s) { s.SetCullMode(2); }, Dirty::Rasterizer},
      {"DepthBiasLevel", [](auto& s) { s.SetDepthBiasLevel(GlideDepthBiasFrom2x(0x18000)); }, Dirty::SharedPSData, 0,
       [](const auto& s) { return s.State().depthBias == -32768; }},
      {"DepthFunction", [](auto& s) { s.SetDepthFunction(3); }, Dirty::Depth},
      {"DepthBufferMode", [](auto& s) { s.SetDepthBufferMode(1); }, Dirty::Depth | Dirty::FfpsPushData},
      {"DepthMask", [](auto& s) { s.SetDepthMask(0); }, Dirty::Depth},
      {"DepthRange", [](auto& s) { s.SetDepthRange(0.0f, 1.0f); }, Dirty::Depth | Dirty::SharedPSData},
      {"DepthRangeNaN", [nan](auto& s) { s.SetDepthRange(nan, 1.0f); }, Dirty::Depth | Dirty::SharedPSData,
       Dirty::Depth | Dirty::SharedPSData},
      {"DitherMode", [](auto& s) { s.SetDitherMode(2); }, Dirty::FfpsPushData},
      {"Gamma", [](auto& s) { s.SetGamma(1.3f, 1.3f, 1.3f); }, Dirty::SharedPSData},
      {"GammaNaN", [nan](auto& s) { s.SetGamma(1.0f, nan, 1.0f); }, Dirty::SharedPSData, Dirty::SharedPSData},
      {"FogColor", [](auto& s) { s.SetFogColor(0x112233); }, Dirty::FfpsPushData},
      {"FogMode", [](auto& s) { s.SetFogMode(1); }, Dirty::SpecConstants},
      {"FogTable",
       [](auto& s) {
         uint8_t table[64];
         // The largest value is 63 * 4 = 252, so no entry wraps. The state's table is longer than
         // the 64 bytes passed in, and the row's check expects entry 64 to remain 0.
         for (uint8_t i = 0; i < 64; i++)
           table[i] = uint8_t(i * 4);
         s.SetFogTable(table);
       },
       Dirty::SharedPSData, 0, [](const auto& s) { return s.State().fogTable[63] == 252 && s.State().fogTable[64] == 0; }},
      {"StippleMode", [](auto& s) { s.SetStippleMode(1); }, Dirty::FfpsPushData},
      {"StipplePattern", [](auto& s) { s.SetStipplePattern(0xABCD); }, Dirty::FfpsPushData, Dirty::FfpsPushData,
       [](const auto& s) { return s.State().stipplePattern == 0xCD; }},
      {"Viewport", [](auto& s) { s.SetViewport(0, 0, 640, 480); }, Dirty::ViewportScissor | Dirty::SharedPushData},
      {"ClipWindow", [](auto& s) { s.SetClipWindow(0, 0, 640, 480); }, Dirty::ViewportScissor,
       Dirty::ViewportScissor},
      {"CoordinateSpace", [](auto& s) { s.SetCoordinateSpace(1); }, Dirty::SharedPushData},
      {"Origin", [](auto& s) { s.SetOrigin(1); }, Dirty::Rasterizer | Dirty::ViewportScissor},
      {"VertexLayoutParam", [](auto& s) { s.SetVertexLayoutParam(GR_PARAM_XY, 1, 0); },
       Dirty::VertexLayout | Dirty::SharedPushData},
      {"TexCombine", [](auto& s) { s.SetTexCombine(1, 3, 8, 3, 8, 0, 1); }, Dirty::SharedPSData, 0,
       [](const auto& s) { return s.TMUState(1).rgbFunction == 3 && s.TMUState(1).alphaInvert == 1; }},
      {"TexClampMode", [](auto& s) { s.SetTexClampMode(0, 0, 2); }, Dirty::FfpsPushData},
      {"TexDetailControl", [](auto& s) { s.SetTexDetailControl(1, 2, 0x107, 0.5f); }, 0, 0,
       [](const auto& s) { return s.TMUState(1).detailScale == 7 && s.TMUState(1).detailMax == 0.5f; }},
      {"TexFilterMode", [](auto& s) { s.SetTexFilterMode(1, 1, 1); }, Dirty::FfpsPushData},
      {"TexLodBias", [](auto& s) { s.SetTexLodBias(0, 0.5f); }, Dirty::FfpsPushData},
      {"TexLodBiasNaN", [nan](auto& s) { s.SetTexLodBias(0, nan); }, Dirty::FfpsPushData, Dirty::FfpsPushData},
      {"TexMipMapMode", [](auto& s) { s.SetTexMipMapMode(0, 1, 1); }, Dirty::FfpsPushData},
      {"TexSource", [](auto& s) { s.SetTexSource(1, 0x1000, 3, 0, 8, 0, GR_TEXFMT_RGB_565); }, 0, 0,
       [](const auto& s) {
         // This setter marks no dirty bit, so reading the record back is the row's sole evidence
         // that the call did anything.
         const GlideTMUMetadata& source = s.State().texSource[1];
         return source.startAddress == 0x1000 && source.evenOdd == 3 && source.largeLod == 8 &&
                source.format == GR_TEXFMT_RGB_565;
       }},
  };
}

class GlideStateSetters : public testing::TestWithParam<SetterCase> {};

// Works on a fresh machine per row, so no row depends on what another one set.
TEST_P(GlideStateSetters, MarkOnlyOnChange) {
  const SetterCase& c = GetParam();
  GlideStateMachine state(kTMUs);
  state.ClearDirty(Dirty::All);
  c.set(state);
  EXPECT_EQ(c.bits, state.Dirty());
  if (c.stored) {
    EXPECT_TRUE(c.stored(state));
  }
  // Without this second clear the bits of the first call would still be set and hide whether the
  // repeat marked anything.
  state.ClearDirty(Dirty::All);
  c.set(state);
  EXPECT_EQ(c.repeatBits, state.Dirty());
}

// The row's name becomes part of the test name, so GoogleTest needs it to be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Glide, GlideStateSetters, testing::ValuesIn(SetterCases()),
                         [](const testing::TestParamInfo<SetterCase>& info) { return std::string(info.param.name); });

// Under a pre-fog colour destination factor, fog coming on or going off
// changes the blend; a change of the fog source or of its modifier bits
// alone does not, nor does fog under other factors.
TEST(GlideStateMachine, FogOnOrOffUnderThePreFogColourChangesTheBlend) {
  GlideStateMachine state(kTMUs);
  struct Case {
    FxI32 mode;
    uint32_t bits;
  };
  // The order matters, as each mode is judged against the one before. 0x100 has just a modifier
  // bit and counts as fog off, 2 turns fog on, 1 merely changes the source, and 0 turns it off
  // again. Ending at 0 also gives the second round of destinations the same start.
  const Case cases[] = {{0x100, Dirty::SpecConstants},
                        {2, Dirty::SpecConstants | Dirty::Blend},
                        {1, Dirty::SpecConstants},
                        {0, Dirty::SpecConstants | Dirty::Blend}};
  // The pre-fog colour as the RGB and as the alpha destination factor.
  for (const auto& destinations : {std::array<FxI32, 2>{15, 0}, std::array<FxI32, 2>{0, 15}}) {
    // The second and fourth arguments are the RGB and alpha destination factors; 15 in either one
    // is enough to tie the blend to fog. The call marks bits itself, so the clear comes after it,
    // inside the loop.
    state.SetBlendFunction(4, destinations[0], 4, destinations[1]);
    for (const Case& c : cases) {
      state.ClearDirty(Dirty::All);
      state.SetFogMode(c.mode);
      EXPECT_EQ(c.bits, state.Dirty()) << c.mode;
    }
  }
  // Mode goes from 0 to 2 here as well, the step that marked Blend above, but with destinations 5
  // and 0 just the spec constants change.
  state.SetBlendFunction(4, 5, 4, 0);
  state.ClearDirty(Dirty::All);
  state.SetFogMode(2);
  EXPECT_EQ(Dirty::SpecConstants, state.Dirty());
}

// Pins the default values: if a default differed from the value passed here, its setter would see
// a change and leave a bit set at the end.
TEST(GlideStateMachine, DefaultsEqualValuesMarkNothing) {
  GlideStateMachine state(kTMUs);
  EXPECT_EQ(Dirty::All, state.Dirty());
  state.ClearDirty(Dirty::All);
  state.SetCullMode(0);
  state.SetDepthFunction(1);
  state.SetBlendFunction(4, 0, 4, 0);
  state.SetColorCombine(3, 8, 0, 0, 0);
  state.SetAlphaCombine(3, 8, 1, 2, 0);
  state.SetConstantColor(0xFFFFFFFF);
  state.SetDepthRange(65535.0f, 0.0f);
  state.SetTexCombine(0, 1, 8, 1, 8, 0, 0);
  state.SetTexClampMode(1, 1, 1);
  uint8_t zeros[64] = {};
  state.SetFogTable(zeros);
  EXPECT_EQ(0u, state.Dirty());
}

TEST(GlideStateMachine, TMUIndicesOutsideTheBoardAreIgnored) {
  GlideStateMachine state(kTMUs);
  state.ClearDirty(Dirty::All);
  // The first index past the board, then two negatives, which a check against the upper bound
  // alone would let through if it compared signed numbers.
  for (FxI32 tmu : {FxI32(kTMUs), -1, std::numeric_limits<FxI32>::min()}) {
    state.SetTexCombine(tmu, 3, 8, 3, 8, 1, 1);
    state.SetTexClampMode(tmu, 0, 0);
    state.SetTexDetailControl(tmu, 5, 5, 5.0f);
    state.SetTexFilterMode(tmu, 1, 1);
    state.SetTexLodBias(tmu, 1.0f);
    state.SetTexMipMapMode(tmu, 2, 1);
    state.SetTexCombineFunction(tmu, 4);
    state.SetTexSource(tmu, 0, 3, 0, 8, 0, 0);
  }
  EXPECT_EQ(0u, state.Dirty());
  // Dirty bits can't vouch for the detail and source setters, which mark none even for a valid
  // TMU, so the records are compared too, including those beyond the board.
  for (uint32_t tmu = 0; tmu < kGlideMaxTMUs; tmu++)
    EXPECT_EQ(GlideTMUState(), state.TMUState(tmu)) << tmu;
  EXPECT_EQ(GlideState().texSource[2], state.State().texSource[2]);

  // A fourth TMU has its settings but no texture source.
  GlideStateMachine four(4);
  four.SetTexFilterMode(3, 1, 1);
  EXPECT_EQ(1, four.TMUState(3).minFilter);
  // Index 3 would fall past the last source slot; the call must be dropped and slot 2 keep the
  // value that reset gave it.
  four.SetTexSource(3, 0, 3, 0, 8, 0, 0);
  EXPECT_EQ(GlideTMUMetadata::kNoTexture, four.State().texSource[2].startAddress);
}

TEST(GlideStateMachine, ResetKeepsFogAndPointsSourcesAtNoTexture) {
  GlideStateMachine state(kTMUs);
  EXPECT_EQ(0u, state.State().fogColor);
  EXPECT_EQ(0u, state.State().fogTable[0]);
  EXPECT_EQ(GlideTMUMetadata::kNoTexture, state.State().texSource[0].startAddress);
  EXPECT_EQ(GlideTMUMetadata::kNoTexture, state.State().texSource[1].startAddress);
  // The third source lies beyond this two-TMU board, so it keeps the record's plain 0 instead of
  // kNoTexture.
  EXPECT_EQ(0u, state.State().texSource[2].startAddress);

  uint8_t table[64];
  std::fill(std::begin(table), std::end(table), uint8_t(9));
  state.SetFogTable(table);
  state.SetFogColor(0x123456);
  state.SetCullMode(1);
  state.SetTexFilterMode(1, 1, 1);
  state.SetVertexLayoutParam(GR_PARAM_XY, 1, 0);
  state.SetTexSource(0, 0x100, 3, 0, 8, 0, 10);
  // Cleared so that the full set of bits seen below can have come from ResetState alone.
  state.ClearDirty(Dirty::All);
  state.ResetState();

  EXPECT_EQ(Dirty::All, state.Dirty());
  EXPECT_EQ(0x123456u, state.State().fogColor);
  EXPECT_EQ(9u, state.State().fogTable[63]);
  EXPECT_EQ(0, state.State().cullMode);
  EXPECT_EQ(GlideTMUState(), state.TMUState(1));
  EXPECT_EQ(GlideTMUMetadata::kNoTexture, state.State().texSource[0].startAddress);
  EXPECT_EQ(0u, state.State().texSource[0].format);
  // The layout is emptied, not rebuilt.
  EXPECT_TRUE(state.State().vertexLayout.enabled.empty());
  EXPECT_EQ(0u, state.State().vertexLayout.stride);
  EXPECT_EQ(0u, state.State().vertexLayout.attributes[0]);
}

TEST(GlideStateMachine, ConstantColor4PacksInTheWindowFormat) {
  GlideStateMachine state(kTMUs);
  // Arguments run from the top byte down, on a 0 to 255 scale: 255, 16, 32 and 48 become FF, 10,
  // 20 and 30. Four different values expose any swap of channels.
  state.SetConstantColor4(255.0f, 16.0f, 32.0f, 48.0f);
  EXPECT_EQ(0xFF102030u, state.State().constantColor);
}

}  // namespace
}  // namespace vexa
