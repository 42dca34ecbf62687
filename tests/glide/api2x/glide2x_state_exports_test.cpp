// The state exports against the device's setters: after each export the
// device holds exactly what the setter, given the argument in its device
// form, leaves in a state machine of its own.
#include <gtest/gtest.h>

#include <functional>

#include "glide/api2x/glide2x_device.h"
#include "glide/api2x/glide2x_types.h"
#include "glide/glide_draw_targets.h"
#include "support/win32_env.h"

// These entry points are declared here and called directly, not looked up by name in a loaded
// library. They therefore work on the same Glide2xSlot the test reads, which is how the test
// reaches the state behind them. Mode arguments are plain integers, so cases can pass raw codes.
GLIDE2X_ENTRY void grGlideInit();
GLIDE2X_ENTRY void grAlphaBlendFunction(FxI32, FxI32, FxI32, FxI32);
GLIDE2X_ENTRY void grAlphaCombine(FxI32, FxI32, FxI32, FxI32, FxBool);
GLIDE2X_ENTRY void grAlphaControlsITRGBLighting(FxBool);
GLIDE2X_ENTRY void grAlphaTestFunction(FxI32);
// Takes a full 32-bit word, so a case can set bits above the eight that are kept.
GLIDE2X_ENTRY void grAlphaTestReferenceValue(FxU32);
GLIDE2X_ENTRY void grChromakeyMode(FxI32);
GLIDE2X_ENTRY void grChromakeyValue(GrColor_t);
GLIDE2X_ENTRY void grClipWindow(FxU32, FxU32, FxU32, FxU32);
GLIDE2X_ENTRY void grColorCombine(FxI32, FxI32, FxI32, FxI32, FxBool);
GLIDE2X_ENTRY void grColorMask(FxBool, FxBool);
GLIDE2X_ENTRY void grConstantColorValue(GrColor_t);
GLIDE2X_ENTRY void grConstantColorValue4(float, float, float, float);
GLIDE2X_ENTRY void grCullMode(FxI32);
// The parameter is wider than the 16 bits that are kept, which leaves room for a value that
// changes sign when narrowed.
GLIDE2X_ENTRY void grDepthBiasLevel(FxI32);
GLIDE2X_ENTRY void grDepthBufferFunction(FxI32);
GLIDE2X_ENTRY void grDepthBufferMode(FxI32);
GLIDE2X_ENTRY void grDepthMask(FxBool);
GLIDE2X_ENTRY void grDitherMode(FxI32);
GLIDE2X_ENTRY void grFogColorValue(GrColor_t);
GLIDE2X_ENTRY void grFogMode(FxI32);
GLIDE2X_ENTRY void grFogTable(const GrFog_t*);
GLIDE2X_ENTRY void grGammaCorrectionValue(float);
GLIDE2X_ENTRY void grHints(FxU32, FxU32);
GLIDE2X_ENTRY void grRenderBuffer(GrBuffer_t);
GLIDE2X_ENTRY void grSstOrigin(GrOriginLocation_t);
GLIDE2X_ENTRY void guAlphaSource(FxU32);
GLIDE2X_ENTRY void guColorCombineFunction(FxU32);
GLIDE2X_ENTRY void grTexCombine(GrChipID_t, FxI32, FxI32, FxI32, FxI32, FxBool, FxBool);
GLIDE2X_ENTRY void grTexClampMode(GrChipID_t, FxI32, FxI32);
GLIDE2X_ENTRY void grTexDetailControl(GrChipID_t, FxI32, FxU8, float);
GLIDE2X_ENTRY void grTexFilterMode(GrChipID_t, FxI32, FxI32);
GLIDE2X_ENTRY void grTexLodBiasValue(GrChipID_t, float);
GLIDE2X_ENTRY void grTexMipMapMode(GrChipID_t, FxI32, FxBool);
// This and guTexCombineFunction are separate exports, but both are held to the same setter,
// SetTexCombineFunction.
GLIDE2X_ENTRY void grTexCombineFunction(GrChipID_t, FxU32);
GLIDE2X_ENTRY void guTexCombineFunction(GrChipID_t, FxU32);
GLIDE2X_ENTRY void grTexSource(GrChipID_t, FxU32, FxU32, GrTexInfo*);

namespace vexa {
namespace {

// At namespace scope so that the captureless lambdas in kCases can name it. The test fills it
// before any case runs, and export and setter are then given the same table.
GrFog_t g_fogTable[64];
// In the grTexSource case smallLod 8 is 256 halved eight times, one texel, so the setter gets log2
// size 0; largeLod 0 is 256 texels, so it gets 8. Aspect code 2 is two steps down from 8:1, which
// is 2:1, passed as 1.
GrTexInfo g_texInfo = {.smallLod = 8, .largeLod = 0, .aspectRatio = 2, .format = 0xa, .data = nullptr};

// One export call paired with its equivalent on a separate state machine. A new export needs both
// halves, with any narrowing or conversion of the argument already worked out in the expected
// half.
struct Case {
  const char* name;
  // Runs twice in the test, first with no device and then with one, so it must be harmless to
  // repeat.
  std::function<void()> call;
  // What the same call leaves in the device's state, in setter form.
  std::function<void(GlideStateMachine&)> expected;
};

// Order matters, because effects pile up in both state machines from case to case. Arguments that
// get narrowed show it in the numbers: 0x1C3 keeps 0xC3, and 0x18000 keeps 0x8000, which is -32768
// as a signed 16-bit value. An empty expected function, as in the NULL cases, means the export
// must leave the state as it was.
const Case kCases[] = {
    {"grAlphaBlendFunction", [] { grAlphaBlendFunction(1, 5, 4, 0); },
     [](GlideStateMachine& s) { s.SetBlendFunction(1, 5, 4, 0); }},
    {"grAlphaCombine", [] { grAlphaCombine(3, 1, 1, 2, 1); },
     [](GlideStateMachine& s) { s.SetAlphaCombine(3, 1, 1, 2, 1); }},
    {"grAlphaControlsITRGBLighting", [] { grAlphaControlsITRGBLighting(1); },
     [](GlideStateMachine& s) { s.SetAlphaControlsITRGBLighting(1); }},
    {"grAlphaTestFunction", [] { grAlphaTestFunction(4); }, [](GlideStateMachine& s) { s.SetAlphaTestFunction(4); }},
    // The low 8 bits.
    {"grAlphaTestReferenceValue", [] { grAlphaTestReferenceValue(0x1C3); },
     [](GlideStateMachine& s) { s.SetAlphaTestReference(0xC3); }},
    {"grChromakeyMode", [] { grChromakeyMode(1); }, [](GlideStateMachine& s) { s.SetChromakeyMode(1); }},
    {"grChromakeyValue", [] { grChromakeyValue(0x00FF00FF); },
     [](GlideStateMachine& s) { s.SetChromakeyValue(0x00FF00FF); }},
    {"grClipWindow", [] { grClipWindow(1, 2, 300, 200); },
     [](GlideStateMachine& s) { s.SetClipWindow(1, 2, 300, 200); }},
    {"grColorCombine", [] { grColorCombine(1, 0, 1, 1, 0); },
     [](GlideStateMachine& s) { s.SetColorCombine(1, 0, 1, 1, 0); }},
    {"grColorMask", [] { grColorMask(0, 1); }, [](GlideStateMachine& s) { s.SetColorMask(0, 1); }},
    {"grConstantColorValue", [] { grConstantColorValue(0x80402010); },
     [](GlideStateMachine& s) { s.SetConstantColor(0x80402010); }},
    {"grConstantColorValue4", [] { grConstantColorValue4(255, 16, 32, 64); },
     [](GlideStateMachine& s) { s.SetConstantColor4(255, 16, 32, 64); }},
    {"grCullMode", [] { grCullMode(2); }, [](GlideStateMachine& s) { s.SetCullMode(2); }},
    // The low 16 bits, sign-extended.
    {"grDepthBiasLevel", [] { grDepthBiasLevel(0x18000); }, [](GlideStateMachine& s) { s.SetDepthBiasLevel(-32768); }},
    {"grDepthBufferFunction", [] { grDepthBufferFunction(3); }, [](GlideStateMachine& s) { s.SetDepthFunction(3); }},
    {"grDepthBufferMode", [] { grDepthBufferMode(1); }, [](GlideStateMachine& s) { s.SetDepthBufferMode(1); }},
    {"grDepthMask", [] { grDepthMask(0); }, [](GlideStateMachine& s) { s.SetDepthMask(0); }},
    {"grDitherMode", [] { grDitherMode(2); }, [](GlideStateMachine& s) { s.SetDitherMode(2); }},
    {"grFogColorValue", [] { grFogColorValue(0x00808080); }, [](GlideStateMachine& s) { s.SetFogColor(0x00808080); }},
    {"grFogMode", [] { grFogMode(1); }, [](GlideStateMachine& s) { s.SetFogMode(1); }},
    {"grFogTable", [] { grFogTable(g_fogTable); }, [](GlideStateMachine& s) { s.SetFogTable(g_fogTable); }},
    {"grFogTable(NULL)", [] { grFogTable(nullptr); }, [](GlideStateMachine&) {}},
    // The one value for all three.
    {"grGammaCorrectionValue", [] { grGammaCorrectionValue(1.7f); },
     [](GlideStateMachine& s) { s.SetGamma(1.7f, 1.7f, 1.7f); }},
    {"grHints", [] { grHints(GR_HINT_STWHINT, 0x30); }, [](GlideStateMachine& s) { s.SetHint(GR_HINT_STWHINT, 0x30); }},
    {"grRenderBuffer", [] { grRenderBuffer(GR_BUFFER_FRONTBUFFER); },
     [](GlideStateMachine& s) { s.SetRenderBuffer(GR_BUFFER_FRONTBUFFER); }},
    {"grSstOrigin", [] { grSstOrigin(1); }, [](GlideStateMachine& s) { s.SetOrigin(1); }},
    {"guAlphaSource", [] { guAlphaSource(2); }, [](GlideStateMachine& s) { s.SetAlphaSource(2); }},
    {"guColorCombineFunction", [] { guColorCombineFunction(4); },
     [](GlideStateMachine& s) { s.SetColorCombineFunction(4); }},
    {"grTexCombine", [] { grTexCombine(1, 2, 3, 4, 5, 1, 0); },
     [](GlideStateMachine& s) { s.SetTexCombine(1, 2, 3, 4, 5, 1, 0); }},
    {"grTexClampMode", [] { grTexClampMode(0, 0, 2); }, [](GlideStateMachine& s) { s.SetTexClampMode(0, 0, 2); }},
    {"grTexDetailControl", [] { grTexDetailControl(1, 3, 4, 0.5f); },
     [](GlideStateMachine& s) { s.SetTexDetailControl(1, 3, 4, 0.5f); }},
    {"grTexFilterMode", [] { grTexFilterMode(0, 1, 1); }, [](GlideStateMachine& s) { s.SetTexFilterMode(0, 1, 1); }},
    {"grTexLodBiasValue", [] { grTexLodBiasValue(1, -1.5f); }, [](GlideStateMachine& s) { s.SetTexLodBias(1, -1.5f); }},
    {"grTexMipMapMode", [] { grTexMipMapMode(0, 1, 1); }, [](GlideStateMachine& s) { s.SetTexMipMapMode(0, 1, 1); }},
    {"grTexCombineFunction", [] { grTexCombineFunction(0, 3); },
     [](GlideStateMachine& s) { s.SetTexCombineFunction(0, 3); }},
    {"guTexCombineFunction", [] { guTexCombineFunction(1, 5); },
     [](GlideStateMachine& s) { s.SetTexCombineFunction(1, 5); }},
    // LOD codes count down from 256 texels, aspect codes from 8:1.
    {"grTexSource", [] { grTexSource(1, 0x1000, 3, &g_texInfo); },
     [](GlideStateMachine& s) { s.SetTexSource(1, 0x1000, 3, 0, 8, 1, 0xa); }},
    {"grTexSource(NULL)", [] { grTexSource(0, 0x2000, 3, nullptr); }, [](GlideStateMachine&) {}},
};

TEST(Glide2xStateExports, StoreWhatTheirSettersStore) {
  // Set ahead of grGlideInit, so the variable is in place when the device is made.
  test::ScopedEnv debug("VEXA_DEBUG", "validation");
  // Entries climb from 0 to 252 in steps of 4, all different, so a shifted or shortened copy of
  // the table would not compare equal.
  for (int i = 0; i < 64; i++)
    g_fogTable[i] = GrFog_t(i * 4);

  // Before grGlideInit every one returns at once.
  for (const Case& c : kCases)
    c.call();
  // Also shows that none of the early calls made a device as a side effect.
  ASSERT_EQ(nullptr, Glide2xSlot().Get());

  // Fills the slot. The device belongs to the slot, so the pointer taken from it is good until
  // Destroy at the end.
  grGlideInit();
  GlideDevice* device = Glide2xSlot().Get();
  ASSERT_NE(nullptr, device);
  // A reference to the live state, so each export's effect shows here without fetching it again.
  GlideStateMachine& actual = device->StateMachine();
  // Built with the device's own TMU count, since the loop below indexes the TMU states of both
  // machines by the same number.
  GlideStateMachine expected(actual.NumTMUs());
  // The baseline is a reset followed by the 2.x layout, and it must equal what grGlideInit left
  // behind. The assertion after it ends the test on a difference, because the comparisons that
  // follow would all inherit it.
  expected.ResetState();
  test::enterGlide2xLayout(expected);
  ASSERT_TRUE(expected.State() == actual.State());

  // Neither machine is reset between cases, so a mismatch can show up again under later names; the
  // first name reported is the one to look at.
  for (const Case& c : kCases) {
    c.call();
    c.expected(expected);
    // An expectation, not an assertion, so the remaining cases still run after a failure.
    EXPECT_TRUE(expected.State() == actual.State()) << c.name;
    // Texture settings are compared per TMU, on all of them, so a write that lands on the wrong
    // unit is caught too.
    for (uint32_t tmu = 0; tmu < actual.NumTMUs(); tmu++)
      EXPECT_TRUE(expected.TMUState(tmu) == actual.TMUState(tmu)) << c.name << " TMU " << tmu;
    // Equal values are not enough: the export must also leave the same dirty marks as the setter,
    // and for the NULL cases that means adding none.
    EXPECT_EQ(expected.Dirty(), actual.Dirty()) << c.name;
  }
  // Empties the process-wide slot; device and actual must not be used after this.
  Glide2xSlot().Destroy();
}

}  // namespace
}  // namespace vexa
