/*
 * Turns setter calls into stored state plus bits in one dirty word, so that a later draw knows
 * which blocks to record again. Global settings go into m_state and per-unit settings into m_tmus,
 * the latter after an index check. Values usually pass through Update or UpdateAll, where a
 * repeated value costs only a comparison; the stipple pattern and clip window mark on every call,
 * while texture detail and texture source mark nothing. Bits only accumulate here, until
 * ClearDirty takes them away. ResetState also serves construction, so a new object starts with
 * everything marked.
 */
#include "glide/glide_state_machine.h"

#include <algorithm>
#include <cstring>

#include "glide/glide_fog.h"
#include "glide/glide_formats.h"

namespace vexa {

// The count is clamped because m_tmus has kGlideMaxTMUs records and ValidTMU checks indices
// against m_numTMUs alone; an unclamped count would let an index run past the array.
GlideStateMachine::GlideStateMachine(uint32_t numTMUs) : m_numTMUs(std::min(numTMUs, kGlideMaxTMUs)) {
  ResetState();
}

void GlideStateMachine::ResetState() {
  GlideState fresh;
  // The fog values must be copied before the move below replaces m_state, or they would be lost
  // with the rest.
  fresh.fogColor = m_state.fogColor;
  fresh.fogTable = m_state.fogTable;
  // Two bounds, as the texture source records have their own count, apart from the number of TMUs.
  // Sources beyond either bound keep the default start address, not kNoTexture.
  for (uint32_t tmu = 0; tmu < m_numTMUs && tmu < kGlideTexSources; tmu++)
    fresh.texSource[tmu].startAddress = GlideTMUMetadata::kNoTexture;
  m_state = std::move(fresh);
  // Records past the board's TMUs are left alone: the setters here refuse those indices.
  for (uint32_t tmu = 0; tmu < m_numTMUs; tmu++)
    m_tmus[tmu] = GlideTMUState();
  // Marked without comparing old and new, so blocks whose values happen to match the defaults are
  // recorded again too.
  m_dirty |= GlideDirtyFlag::All;
}

void GlideStateMachine::SetBlendFunction(FxI32 rgbSource, FxI32 rgbDestination, FxI32 alphaSource,
                                         FxI32 alphaDestination) {
  // Stored in a different order from the parameters: a call with (1, 2, 3, 4) keeps {4, 2, 3, 1}.
  // SetFogMode relies on the two destination factors being at indices 0 and 1, so a reordering has
  // to be made in both places.
  Update(m_state.blendFunction, {alphaDestination, rgbDestination, alphaSource, rgbSource}, GlideDirtyFlag::Blend);
}

void GlideStateMachine::SetAlphaCombine(FxI32 function, FxI32 factor, FxI32 local, FxI32 other, FxI32 invert) {
  Update(m_state.alphaCombine,
         {.function = function, .factor = factor, .local = local, .other = other, .invert = invert},
         GlideDirtyFlag::FfpsPushData);
}

void GlideStateMachine::SetAlphaControlsITRGBLighting(FxI32 enable) {
  Update(m_state.alphaControlsITRGBLighting, enable, GlideDirtyFlag::FfpsPushData);
}

void GlideStateMachine::SetAlphaTestFunction(FxI32 function) {
  Update(m_state.alphaTestFunction, function, GlideDirtyFlag::FfpsPushData);
}

void GlideStateMachine::SetAlphaTestReference(FxU32 value) {
  // Narrowed before the comparison, so only the low 8 bits count: 0x1FF is kept as 0xFF, and
  // passing 0xFF after it marks nothing.
  Update(m_state.alphaTestReference, FxU8(value), GlideDirtyFlag::FfpsPushData);
}

void GlideStateMachine::SetChromakeyMode(FxI32 mode) {
  Update(m_state.chromakeyMode, mode, GlideDirtyFlag::SpecConstants);
}

void GlideStateMachine::SetChromakeyValue(GrColor_t color) {
  // A single key colour is held as a range whose two ends are equal.
  Update(m_state.chromaRange, {color, color}, GlideDirtyFlag::FfpsPushData);
}

void GlideStateMachine::SetColorCombine(FxI32 function, FxI32 factor, FxI32 local, FxI32 other, FxI32 invert) {
  Update(m_state.colorCombine,
         {.function = function, .factor = factor, .local = local, .other = other, .invert = invert},
         GlideDirtyFlag::FfpsPushData);
}

void GlideStateMachine::SetColorMask(FxI32 rgb, FxI32 alpha) {
  UpdateAll(std::tie(m_state.rgbMask, m_state.alphaMask), std::tuple(rgb, alpha),
            GlideDirtyFlag::Blend | GlideDirtyFlag::FfpsPushData);
}

void GlideStateMachine::SetConstantColor(GrColor_t color) {
  Update(m_state.constantColor, color, GlideDirtyFlag::FfpsPushData);
}

void GlideStateMachine::SetConstantColor4(float alpha, float red, float green, float blue) {
  // Packed with the format in force now; a later change of colour format does not repack what is
  // stored.
  const GrColor_t packed = GlidePackColor(m_state.colorFormat, red, green, blue, alpha, false);
  Update(m_state.constantColor, packed, GlideDirtyFlag::FfpsPushData);
  // With delta0Mode nonzero the same packed colour also becomes the delta0 colour. It is compared
  // on its own, so it can change and mark even when the constant colour did not.
  if (m_state.delta0Mode)
    Update(m_state.delta0Color, packed, GlideDirtyFlag::FfpsPushData);
}

void GlideStateMachine::SetCullMode(FxI32 mode) { Update(m_state.cullMode, mode, GlideDirtyFlag::Rasterizer); }

// The fragment shader adds the bias, reading it from the shared pixel data.
void GlideStateMachine::SetDepthBiasLevel(FxI32 level) {
  Update(m_state.depthBias, level, GlideDirtyFlag::SharedPSData);
}

void GlideStateMachine::SetDepthFunction(FxI32 function) {
  Update(m_state.depthFunction, function, GlideDirtyFlag::Depth);
}

void GlideStateMachine::SetDepthBufferMode(FxI32 mode) {
  Update(m_state.depthBufferMode, mode, GlideDirtyFlag::Depth | GlideDirtyFlag::FfpsPushData);
}

void GlideStateMachine::SetDepthMask(FxI32 enable) { Update(m_state.depthMask, enable, GlideDirtyFlag::Depth); }

// The fragment shader divides by the range from its pixel-stage block, so
// a new range is pushed there too, not only into the depth bounds.
void GlideStateMachine::SetDepthRange(float nearValue, float farValue) {
  Update(m_state.depthRange, {nearValue, farValue}, GlideDirtyFlag::Depth | GlideDirtyFlag::SharedPSData);
}

void GlideStateMachine::SetDitherMode(FxI32 mode) {
  Update(m_state.ditherMode, mode, GlideDirtyFlag::FfpsPushData);
}

void GlideStateMachine::SetGamma(float red, float green, float blue) {
  Update(m_state.gamma, {red, green, blue}, GlideDirtyFlag::SharedPSData);
}

void GlideStateMachine::SetFogColor(GrColor_t color) {
  Update(m_state.fogColor, color, GlideDirtyFlag::FfpsPushData);
}

void GlideStateMachine::SetFogMode(FxI32 mode) {
  // A pre-fog colour destination factor is the source colour only without
  // fog: the blend changes when fog comes on or goes off under it.
  const auto& blend = m_state.blendFunction;  // alpha dst, rgb dst, alpha src, rgb src
  // Either destination factor is enough, alpha or rgb.
  const bool preFog = blend[0] == kGlideBlendPreFogColor || blend[1] == kGlideBlendPreFogColor;
  // Has to be worked out before Update overwrites the old mode. Going from no fog to fog under a
  // pre-fog factor marks Blend as well; going from one fog mode to another marks only
  // SpecConstants.
  const bool flips = GlideFogOn(mode) != GlideFogOn(m_state.fogMode);
  Update(m_state.fogMode, mode, GlideDirtyFlag::SpecConstants | (preFog && flips ? GlideDirtyFlag::Blend : 0));
}

void GlideStateMachine::SetFogTable(const FxU8* table) {
  // The caller's table is a bare pointer, so it must be non-null with kGlideFogTableSize readable
  // bytes, and is compared bytewise here instead of through Update.
  if (std::memcmp(m_state.fogTable.data(), table, kGlideFogTableSize) == 0)
    return;
  std::memcpy(m_state.fogTable.data(), table, kGlideFogTableSize);
  m_dirty |= GlideDirtyFlag::SharedPSData;
}

void GlideStateMachine::SetStippleMode(FxI32 mode) {
  Update(m_state.stippleMode, mode, GlideDirtyFlag::FfpsPushData);
}

void GlideStateMachine::SetStipplePattern(FxU32 pattern) {
  // Only the low 8 bits are kept: 0x1F0 becomes 0xF0.
  m_state.stipplePattern = pattern & 0xFF;
  m_dirty |= GlideDirtyFlag::FfpsPushData;
}

void GlideStateMachine::SetViewport(FxI32 x, FxI32 y, FxI32 width, FxI32 height) {
  Update(m_state.viewport, {x, y, width, height}, GlideDirtyFlag::ViewportScissor | GlideDirtyFlag::SharedPushData);
}

void GlideStateMachine::SetClipWindow(FxI32 minX, FxI32 minY, FxI32 maxX, FxI32 maxY) {
  m_state.clipWindow = {minX, minY, maxX, maxY};
  m_dirty |= GlideDirtyFlag::ViewportScissor;
}

void GlideStateMachine::SetCoordinateSpace(FxI32 space) {
  Update(m_state.coordinateSpace, space, GlideDirtyFlag::SharedPushData);
}

void GlideStateMachine::SetOrigin(FxI32 origin) {
  Update(m_state.origin, origin, GlideDirtyFlag::Rasterizer | GlideDirtyFlag::ViewportScissor);
}

uint32_t GlideStateMachine::SetVertexLayoutParam(FxU32 code, FxU32 enable, FxI32 offset) {
  // The layout itself decides whether anything changed; its answer both gates the marking and goes
  // back to the caller.
  const uint32_t changed = m_state.vertexLayout.SetParam(code, enable, offset);
  if (changed)
    m_dirty |= GlideDirtyFlag::VertexLayout | GlideDirtyFlag::SharedPushData;
  return changed;
}

void GlideStateMachine::SetTexCombine(FxI32 tmu, FxI32 rgbFunction, FxI32 rgbFactor, FxI32 alphaFunction,
                                      FxI32 alphaFactor, FxI32 rgbInvert, FxI32 alphaInvert) {
  // The check comes before the cast below, which would turn a negative index into a huge one.
  if (!ValidTMU(tmu))
    return;
  GlideTMUState& state = m_tmus[size_t(tmu)];
  // Both lists must name the fields in the same order. They share one type, so a swapped pair
  // would still compile and store values in the wrong fields.
  UpdateAll(std::tie(state.rgbFunction, state.rgbFactor, state.alphaFunction, state.alphaFactor, state.rgbInvert,
                     state.alphaInvert),
            std::tuple(rgbFunction, rgbFactor, alphaFunction, alphaFactor, rgbInvert, alphaInvert),
            GlideDirtyFlag::SharedPSData);
}

void GlideStateMachine::SetTexClampMode(FxI32 tmu, FxI32 clampS, FxI32 clampT) {
  if (!ValidTMU(tmu))
    return;
  GlideTMUState& state = m_tmus[size_t(tmu)];
  UpdateAll(std::tie(state.clampS, state.clampT), std::tuple(clampS, clampT), GlideDirtyFlag::FfpsPushData);
}

void GlideStateMachine::SetTexDetailControl(FxI32 tmu, FxI32 lodBias, FxU32 scale, float detailMax) {
  if (!ValidTMU(tmu))
    return;
  // Read only when the texture is next prepared; nothing to mark.
  GlideTMUState& state = m_tmus[size_t(tmu)];
  state.detailLodBias = lodBias;
  // Keeps the low 8 bits of the scale: 0x108 is stored as 8.
  state.detailScale = FxU8(scale);
  state.detailMax = detailMax;
}

void GlideStateMachine::SetTexFilterMode(FxI32 tmu, FxI32 minFilter, FxI32 magFilter) {
  if (!ValidTMU(tmu))
    return;
  GlideTMUState& state = m_tmus[size_t(tmu)];
  UpdateAll(std::tie(state.minFilter, state.magFilter), std::tuple(minFilter, magFilter),
            GlideDirtyFlag::FfpsPushData);
}

void GlideStateMachine::SetTexLodBias(FxI32 tmu, float bias) {
  if (ValidTMU(tmu))
    Update(m_tmus[size_t(tmu)].lodBias, bias, GlideDirtyFlag::FfpsPushData);
}

void GlideStateMachine::SetTexMipMapMode(FxI32 tmu, FxI32 mode, FxI32 lodBlend) {
  if (!ValidTMU(tmu))
    return;
  GlideTMUState& state = m_tmus[size_t(tmu)];
  UpdateAll(std::tie(state.mipMapMode, state.lodBlend), std::tuple(mode, lodBlend), GlideDirtyFlag::FfpsPushData);
}

void GlideStateMachine::SetTexSource(FxI32 tmu, FxU32 startAddress, FxU32 evenOdd, FxI32 smallLod, FxI32 largeLod,
                                     FxI32 aspect, FxU32 format) {
  // An index can name a valid TMU and still have no source record, hence the second bound, the
  // same pair as in ResetState.
  if (!ValidTMU(tmu) || uint32_t(tmu) >= kGlideTexSources)
    return;
  // Replaces the whole record. The parameters come in another order than the fields, with evenOdd
  // second here and last there, so the field names keep the similar integers apart.
  m_state.texSource[size_t(tmu)] = {.startAddress = startAddress,
                                    .smallLod = smallLod,
                                    .largeLod = largeLod,
                                    .aspect = aspect,
                                    .format = format,
                                    .evenOdd = evenOdd};
}

}  // namespace vexa
