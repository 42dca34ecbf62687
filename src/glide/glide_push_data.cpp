/*
 * Packs the Glide state into the two push-data blocks the fixed-function shaders read. The shared
 * block gets the viewport, the coordinate space and flags that say which vertex parameters are
 * present; the pixel-stage block gets colours and bit-packed test and combine settings. Both
 * builders only compute a new block from their arguments, so recording it is left to the caller.
 */
#include "glide/glide_push_data.h"

#include <utility>

namespace vexa {

namespace {

// Presence bits from the vertex layout, parameter code to flag.
constexpr std::pair<FxU32, uint32_t> kLayoutBits[] = {
    {GR_PARAM_Q0, GlideSharedFlag::Q0},   {GR_PARAM_ST0, GlideSharedFlag::ST0}, {GR_PARAM_Q1, GlideSharedFlag::Q1},
    {GR_PARAM_ST1, GlideSharedFlag::ST1}, {GR_PARAM_Q2, GlideSharedFlag::Q2},   {GR_PARAM_ST2, GlideSharedFlag::ST2},
    {GR_PARAM_RGB, GlideSharedFlag::RGB}, {GR_PARAM_W, GlideSharedFlag::W},     {GR_PARAM_Q, GlideSharedFlag::Q},
    {GR_PARAM_Z, GlideSharedFlag::Z},     {GR_PARAM_A, GlideSharedFlag::A},     {GR_PARAM_PARGB, GlideSharedFlag::PARGB},
};

// Glide 1.x and 2.x take the per-TMU bits from the ST/W hint, whose bits 1
// to 6 mean the same; the rest come from the layout in every generation.
constexpr uint32_t kHintedBits = GlideSharedFlag::Q0 | GlideSharedFlag::ST0 | GlideSharedFlag::Q1 |
                                 GlideSharedFlag::ST1 | GlideSharedFlag::Q2 | GlideSharedFlag::ST2;

// Alpha and colour fields alternate, alpha in the lower bits: functions at 0 and 4, factors at 8
// and 12, locals at 16 and 18, others at 20 and 22, inverts at 24 and 25. The default combines
// give 0x218833. Each field is masked because the state stores API values unchecked, and a large
// one would spill into its neighbour.
uint32_t PackCombine(const GlideCombine& alpha, const GlideCombine& color) {
  return GlidePackCombineFunction(alpha.function) | GlidePackCombineFunction(color.function) << 4 |
         (uint32_t(alpha.factor) & 0xF) << 8 | (uint32_t(color.factor) & 0xF) << 12 |
         (uint32_t(alpha.local) & 0x3) << 16 | (uint32_t(color.local) & 0x3) << 18 |
         (uint32_t(alpha.other) & 0x3) << 20 | (uint32_t(color.other) & 0x3) << 22 | (alpha.invert ? 1u : 0u) << 24 |
         (color.invert ? 1u : 0u) << 25;
}

}  // namespace

GlideSharedPushData GlideBuildSharedPushData(GLIDEAPI api, const GlideState& state, bool ignoreGammaCorrection) {
  // The older APIs start from the whole hint word, so bits outside 1 to 6 come along too.
  uint32_t flags = api == GLIDEAPI::Glide3x ? 0 : state.stwHint;
  for (const auto& [code, bit] : kLayoutBits) {
    // Here the hint alone decides: with ST0 enabled in the layout but bit 2 of the hint clear, the
    // flag stays clear.
    if (api != GLIDEAPI::Glide3x && (bit & kHintedBits))
      continue;
    if (state.vertexLayout.IsEnabled(code))
      flags |= bit;
  }
  if (api == GLIDEAPI::Glide3x)
    flags |= GlideSharedFlag::Glide3xLayout;

  // Bits 11 and 12 are cleared first, since a hint may have set them and an OR alone would mix it
  // into the colour format.
  flags = (flags & ~(3u << GlideSharedFlag::ColorFormatShift)) |
          (uint32_t(state.colorFormat) & 3) << GlideSharedFlag::ColorFormatShift;
  // Written both ways for the same reason: bit 13 may have come in with the hint.
  flags = ignoreGammaCorrection ? flags | GlideSharedFlag::IgnoreGamma : flags & ~GlideSharedFlag::IgnoreGamma;

  return GlideSharedPushData{
      .viewport = {.offset = {state.viewport[0], state.viewport[1]},
                   .extent = {uint32_t(state.viewport[2]), uint32_t(state.viewport[3])}},
      .coordinateSpace = uint32_t(state.coordinateSpace),
      .flags = flags,
  };
}

// Only aspectRatioLog2 is taken from previous; passing an empty block would reset the ratios to 0.
GlideFfpsPushData GlideBuildFfpsPushData(const GlideState& state, const GlideFfpsPushData& previous) {
  // Any non-zero value becomes exactly one bit, so a mask of 2 cannot reach the next flag.
  const uint32_t flags = (state.alphaControlsITRGBLighting ? 1u : 0u) | (state.rgbMask ? 2u : 0u) |
                         (state.alphaMask ? 4u : 0u) | (state.delta0Mode ? 8u : 0u);
  // Function in bits 0 to 2, reference in 7 to 14, dither mode in 15 and 16. Function 7 with
  // reference 128 gives 0x4007.
  const uint32_t alphaTest = (uint32_t(state.alphaTestFunction) & 0x7) | uint32_t(state.alphaTestReference) << 7 |
                             (uint32_t(state.ditherMode) & 0x3) << 15;
  // PackCombine ends at bit 25, so the depth buffer mode takes bits 26 to 28 and the stipple mode
  // 29 and 30.
  const uint32_t combiner = PackCombine(state.alphaCombine, state.colorCombine) |
                            (uint32_t(state.depthBufferMode) & 0x7) << 26 | (uint32_t(state.stippleMode) & 0x3) << 29;
  return GlideFfpsPushData{
      .flags = flags,
      .chromaKeyLow = state.chromaRange[0],
      .chromaKeyHigh = state.chromaRange[1],
      .alphaTest = alphaTest,
      .constantColor = state.constantColor,
      .delta0Color = state.delta0Color,
      .fogColor = state.fogColor,
      .stipplePattern = state.stipplePattern,
      .combinerPixelFx = combiner,
      .aspectRatioLog2 = previous.aspectRatioLog2,
      .reserved = 0,
  };
}

}  // namespace vexa
