// State setters: each forwards to the device's Glide state unchanged unless
// the Glide 2.x form of an argument differs from the device's own.
#include "glide/api2x/glide2x_device.h"
#include "glide/api2x/glide2x_types.h"

using namespace vexa;

namespace {

// Runs a setter on the state of the device, if there is one.
template <typename Fn>
void Set(const char* exportName, Fn&& fn) {
  // fn runs before Set returns, inside the guard and under the device lock, which is why the
  // setters below can capture their arguments by reference. Without a device fn is not run and the
  // value is not kept for later: a setting made before grGlideInit is lost.
  Glide2xWithDevice(exportName, [&](GlideDevice& device) { fn(device.StateMachine()); });
}

}  // namespace

GLIDE2X_ENTRY void grAlphaBlendFunction(FxI32 rgbSrc, FxI32 rgbDst, FxI32 alphaSrc, FxI32 alphaDst) {
  Set("grAlphaBlendFunction", [&](GlideStateMachine& s) { s.SetBlendFunction(rgbSrc, rgbDst, alphaSrc, alphaDst); });
}

GLIDE2X_ENTRY void grAlphaCombine(FxI32 function, FxI32 factor, FxI32 local, FxI32 other, FxBool invert) {
  Set("grAlphaCombine", [&](GlideStateMachine& s) { s.SetAlphaCombine(function, factor, local, other, invert); });
}

GLIDE2X_ENTRY void grAlphaControlsITRGBLighting(FxBool enable) {
  Set("grAlphaControlsITRGBLighting", [&](GlideStateMachine& s) { s.SetAlphaControlsITRGBLighting(enable); });
}

GLIDE2X_ENTRY void grAlphaTestFunction(FxI32 function) {
  Set("grAlphaTestFunction", [&](GlideStateMachine& s) { s.SetAlphaTestFunction(function); });
}

GLIDE2X_ENTRY void grAlphaTestReferenceValue(FxU32 value) {
  // Only the low 8 bits count, as alpha is a byte: 0x180 sets 0x80, and 0x100 sets 0 rather than
  // the highest reference.
  Set("grAlphaTestReferenceValue", [&](GlideStateMachine& s) { s.SetAlphaTestReference(value & 0xFF); });
}

GLIDE2X_ENTRY void grChromakeyMode(FxI32 mode) {
  Set("grChromakeyMode", [&](GlideStateMachine& s) { s.SetChromakeyMode(mode); });
}

// The color word is passed on as packed by the game, here and in the constant and fog color
// setters. Nothing at this level reorders its channels, so the state has to know the game's color
// format.
GLIDE2X_ENTRY void grChromakeyValue(GrColor_t value) {
  Set("grChromakeyValue", [&](GlideStateMachine& s) { s.SetChromakeyValue(value); });
}

GLIDE2X_ENTRY void grClipWindow(FxU32 minX, FxU32 minY, FxU32 maxX, FxU32 maxY) {
  Set("grClipWindow", [&](GlideStateMachine& s) { s.SetClipWindow(minX, minY, maxX, maxY); });
}

GLIDE2X_ENTRY void grColorCombine(FxI32 function, FxI32 factor, FxI32 local, FxI32 other, FxBool invert) {
  Set("grColorCombine", [&](GlideStateMachine& s) { s.SetColorCombine(function, factor, local, other, invert); });
}

GLIDE2X_ENTRY void grColorMask(FxBool rgb, FxBool alpha) {
  Set("grColorMask", [&](GlideStateMachine& s) { s.SetColorMask(rgb, alpha); });
}

GLIDE2X_ENTRY void grConstantColorValue(GrColor_t value) {
  Set("grConstantColorValue", [&](GlideStateMachine& s) { s.SetConstantColor(value); });
}

// Alpha comes first, then red, green and blue, in the export and the setter alike. All four are
// floats, so swapping two of them would still compile.
GLIDE2X_ENTRY void grConstantColorValue4(float a, float r, float g, float b) {
  Set("grConstantColorValue4", [&](GlideStateMachine& s) { s.SetConstantColor4(a, r, g, b); });
}

GLIDE2X_ENTRY void grCullMode(FxI32 mode) {
  Set("grCullMode", [&](GlideStateMachine& s) { s.SetCullMode(mode); });
}

GLIDE2X_ENTRY void grDepthBiasLevel(FxI32 level) {
  // The level is one of the arguments whose 2.x form differs from the device's. It must be
  // converted exactly once, here: the state takes its own form and cannot tell a raw 2.x level
  // apart.
  Set("grDepthBiasLevel", [&](GlideStateMachine& s) { s.SetDepthBiasLevel(GlideDepthBiasFrom2x(level)); });
}

GLIDE2X_ENTRY void grDepthBufferFunction(FxI32 function) {
  Set("grDepthBufferFunction", [&](GlideStateMachine& s) { s.SetDepthFunction(function); });
}

GLIDE2X_ENTRY void grDepthBufferMode(FxI32 mode) {
  Set("grDepthBufferMode", [&](GlideStateMachine& s) { s.SetDepthBufferMode(mode); });
}

GLIDE2X_ENTRY void grDepthMask(FxBool enable) {
  Set("grDepthMask", [&](GlideStateMachine& s) { s.SetDepthMask(enable); });
}

GLIDE2X_ENTRY void grDitherMode(FxI32 mode) {
  Set("grDitherMode", [&](GlideStateMachine& s) { s.SetDitherMode(mode); });
}

GLIDE2X_ENTRY void grFogColorValue(GrColor_t color) {
  Set("grFogColorValue", [&](GlideStateMachine& s) { s.SetFogColor(color); });
}

GLIDE2X_ENTRY void grFogMode(FxI32 mode) {
  Set("grFogMode", [&](GlideStateMachine& s) { s.SetFogMode(mode); });
}

GLIDE2X_ENTRY void grFogTable(const GrFog_t* table) {
  // Null leaves the table set earlier in force. The array carries no length, so the game must pass
  // a full fog table.
  if (table)
    Set("grFogTable", [&](GlideStateMachine& s) { s.SetFogTable(table); });
}

GLIDE2X_ENTRY void grGammaCorrectionValue(float gamma) {
  // 2.x has one gamma for the whole picture, while the state keeps one per channel: 1.3 is set as
  // 1.3 for red, green and blue.
  Set("grGammaCorrectionValue", [&](GlideStateMachine& s) { s.SetGamma(gamma, gamma, gamma); });
}

// type selects the hint and mask is its value, so setting one type is not meant to be read as a
// mask over several types.
GLIDE2X_ENTRY void grHints(FxU32 type, FxU32 mask) {
  Set("grHints", [&](GlideStateMachine& s) { s.SetHint(type, mask); });
}

// Later draws and clears are not the only users: guFbReadRegion and guFbWriteRegion take no buffer
// argument and work on the current render buffer.
GLIDE2X_ENTRY void grRenderBuffer(GrBuffer_t buffer) {
  Set("grRenderBuffer", [&](GlideStateMachine& s) { s.SetRenderBuffer(buffer); });
}

// Separate from the origin of linear frame buffer access, which grLfbLock receives as an argument
// of its own with each lock.
GLIDE2X_ENTRY void grSstOrigin(GrOriginLocation_t origin) {
  Set("grSstOrigin", [&](GlideStateMachine& s) { s.SetOrigin(origin); });
}

// One preset code stands for a whole alpha combine setup. It is passed on as it is, and the state
// works out the function, factor and inputs behind it.
GLIDE2X_ENTRY void guAlphaSource(FxU32 preset) {
  Set("guAlphaSource", [&](GlideStateMachine& s) { s.SetAlphaSource(preset); });
}

GLIDE2X_ENTRY void guColorCombineFunction(FxU32 preset) {
  Set("guColorCombineFunction", [&](GlideStateMachine& s) { s.SetColorCombineFunction(preset); });
}

GLIDE2X_ENTRY void grTexCombine(GrChipID_t tmu, FxI32 rgbFunction, FxI32 rgbFactor, FxI32 alphaFunction,
                                FxI32 alphaFactor, FxBool rgbInvert, FxBool alphaInvert) {
  Set("grTexCombine", [&](GlideStateMachine& s) {
    // The order is function and factor for color, the same pair for alpha, then both invert flags.
    // The four codes share one integer type, so a mix-up would go unnoticed by the compiler.
    s.SetTexCombine(tmu, rgbFunction, rgbFactor, alphaFunction, alphaFactor, rgbInvert, alphaInvert);
  });
}

GLIDE2X_ENTRY void grTexClampMode(GrChipID_t tmu, FxI32 clampS, FxI32 clampT) {
  Set("grTexClampMode", [&](GlideStateMachine& s) { s.SetTexClampMode(tmu, clampS, clampT); });
}

// lodBias is an integer here, while grTexLodBiasValue takes its bias as a float. Neither is scaled
// on the way, so the two are not interchangeable.
GLIDE2X_ENTRY void grTexDetailControl(GrChipID_t tmu, FxI32 lodBias, FxU8 scale, float detailMax) {
  Set("grTexDetailControl", [&](GlideStateMachine& s) { s.SetTexDetailControl(tmu, lodBias, scale, detailMax); });
}

GLIDE2X_ENTRY void grTexFilterMode(GrChipID_t tmu, FxI32 minFilter, FxI32 magFilter) {
  Set("grTexFilterMode", [&](GlideStateMachine& s) { s.SetTexFilterMode(tmu, minFilter, magFilter); });
}

GLIDE2X_ENTRY void grTexLodBiasValue(GrChipID_t tmu, float bias) {
  Set("grTexLodBiasValue", [&](GlideStateMachine& s) { s.SetTexLodBias(tmu, bias); });
}

GLIDE2X_ENTRY void grTexMipMapMode(GrChipID_t tmu, FxI32 mode, FxBool lodBlend) {
  Set("grTexMipMapMode", [&](GlideStateMachine& s) { s.SetTexMipMapMode(tmu, mode, lodBlend); });
}

GLIDE2X_ENTRY void grTexCombineFunction(GrChipID_t tmu, FxU32 preset) {
  Set("grTexCombineFunction", [&](GlideStateMachine& s) { s.SetTexCombineFunction(tmu, preset); });
}

// The gu and gr names lead to the same setter with the same preset codes; only the name given to
// the guard differs.
GLIDE2X_ENTRY void guTexCombineFunction(GrChipID_t tmu, FxU32 preset) {
  Set("guTexCombineFunction", [&](GlideStateMachine& s) { s.SetTexCombineFunction(tmu, preset); });
}

GLIDE2X_ENTRY void grTexSource(GrChipID_t tmu, FxU32 startAddress, FxU32 evenOdd, GrTexInfo* info) {
  // Checked before the device is entered because the fields are read below. A null description
  // leaves the unit's earlier source in place.
  if (!info)
    return;
  Set("grTexSource", [&](GlideStateMachine& s) {
    // Levels and aspect ratio are converted, while the format code goes through as it is. In 2.x
    // level code 0 is the 256-texel size and 8 the 1-texel size, so a full chain has largeLod 0
    // and smallLod 8, the larger level having the smaller number. info->data is not used: the
    // texels are those already downloaded at startAddress.
    s.SetTexSource(tmu, startAddress, evenOdd, GlideLodFrom2x(info->smallLod), GlideLodFrom2x(info->largeLod),
                   GlideAspectFrom2x(info->aspectRatio), FxU32(info->format));
  });
}
