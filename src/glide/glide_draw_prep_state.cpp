/*
 * Turns Glide state into Vulkan-shaped values: viewport and scissor, packed blend, rasterizer and
 * depth records, depth ranges and a combiner word. Nothing is kept between calls, so the functions
 * can run in any order. GlideBuildViewport takes its scissor from GlideClipRect, and the viewport,
 * the scissor and the front face each test origin for 1, so a change to one flip needs the other
 * two. Depth bounds and clear depth pass through Unit, which turns NaN and infinity into 0.
 */
#include "glide/glide_draw_prep_state.h"

#include <algorithm>
#include <cmath>

#include "glide/glide_push_data.h"
#include "glide/glide_tables.h"

namespace vexa {

namespace {

constexpr float kDefaultDepthSpan = 65535.0f;

// std::clamp requires low <= high, so a negative high becomes 0 and the result is then 0.
int64_t Clamp64(int64_t value, int64_t high) { return std::clamp<int64_t>(value, 0, std::max<int64_t>(high, 0)); }

float Unit(double value) {
  if (!std::isfinite(value))
    return 0.0f;
  return float(std::clamp(value, 0.0, 1.0));
}

}  // namespace

VkRect2D GlideClipRect(const GlideState& state) {
  const auto& viewport = state.viewport;
  const auto& clip = state.clipWindow;
  const int64_t right = int64_t(viewport[0]) + int64_t(uint32_t(viewport[2]));
  const int64_t bottom = int64_t(viewport[1]) + int64_t(uint32_t(viewport[3]));
  const int64_t minX = Clamp64(clip[0], right);
  // A clip of 100 to 40 gives 100 for both ends, so the width is 0 and never wraps in the unsigned
  // cast.
  const int64_t maxX = std::max(minX, Clamp64(clip[2], right));
  const int64_t minY = Clamp64(clip[1], bottom);
  const int64_t maxY = std::max(minY, Clamp64(clip[3], bottom));
  int64_t offsetY = minY;
  // With viewport y 0 and height 480, clip rows 100 to 200 move to offset 280 and keep their
  // height of 100.
  if (state.origin == 1)
    offsetY = Clamp64(int64_t(uint32_t(viewport[3])) - maxY, bottom);
  return {{int32_t(minX), int32_t(offsetY)}, {uint32_t(maxX - minX), uint32_t(maxY - minY)}};
}

VexaViewportRecord GlideBuildViewport(const GlideState& state) {
  const auto& viewport = state.viewport;
  const double height = double(uint32_t(viewport[3]));
  VexaViewportRecord record;
  record.viewport.x = float(viewport[0]);
  record.viewport.width = float(uint32_t(viewport[2]));
  record.viewport.minDepth = 0.0f;
  record.viewport.maxDepth = 1.0f;
  if (state.origin == 1) {
    record.viewport.y = float(double(viewport[1]) + height);
    record.viewport.height = float(-height);
  } else {
    record.viewport.y = float(viewport[1]);
    record.viewport.height = float(height);
  }
  record.scissor = GlideClipRect(state);
  return record;
}

VexaBlendMode GlideBuildBlendMode(const GlideState& state, bool noBlend) {
  const auto& blend = state.blendFunction;  // alpha dst, rgb dst, alpha src, rgb src
  VkColorComponentFlags mask = 0;
  if (state.rgbMask)
    mask |= VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT;
  if (state.alphaMask)
    mask |= VK_COLOR_COMPONENT_A_BIT;
  const bool fog = GlideFogOn(state.fogMode);
  // The source factors are blend[3] and blend[2], the destination ones blend[1] and blend[0]. If
  // pack yields no value, a default VexaBlendMode replaces the whole result, the write mask
  // included.
  VexaBlendMode mode = VexaBlendMode::pack(!noBlend, GlideBlendFactorToVk(blend[3], true, fog),
                                           GlideBlendFactorToVk(blend[1], false, fog), VK_BLEND_OP_ADD,
                                           GlideBlendFactorToVk(blend[2], true, fog),
                                           GlideBlendFactorToVk(blend[0], false, fog), VK_BLEND_OP_ADD, mask)
                           .value_or(VexaBlendMode{});
  mode.normalize();
  return mode;
}

VexaRasterizerInfo GlideBuildRasterizer(const GlideState& state) {
  // Byte 0: fill mode (0), cull mode in bits 2-3, front face in bit 4;
  // byte 1: one sample.
  const uint32_t frontFace = state.origin == 1 ? VK_FRONT_FACE_COUNTER_CLOCKWISE : VK_FRONT_FACE_CLOCKWISE;
  VexaRasterizerInfo info;
  // Culling back faces (2) gives 0x08 with origin 1 and 0x18 otherwise, as VK_FRONT_FACE_CLOCKWISE
  // is 1.
  info.bytes[0] = uint8_t(((GlideCullToVk(state.cullMode) & 3u) << 2) | (frontFace << 4));
  info.bytes[1] = 1;
  return info;
}

VexaDepthStencilState GlideBuildDepthStencil(const GlideState& state) {
  VexaDepthStencilState depth;
  const bool test = state.depthBufferMode != 0;
  depth.flags = VexaDepthStencilState::DepthTest::set(depth.flags, test ? 1u : 0u);
  depth.flags = VexaDepthStencilState::DepthWrite::set(depth.flags, test && state.depthMask ? 1u : 0u);
  depth.flags =
      VexaDepthStencilState::DepthCompareOp::set(depth.flags, uint32_t(GlideCompareToVk(state.depthFunction)));
  depth.normalize();
  return depth;
}

std::array<float, 2> GlideDepthBounds(const std::array<float, 2>& depthRange) {
  const double nearValue = depthRange[0];
  const double farValue = depthRange[1];
  const double span = nearValue - farValue;
  if (span == 0.0 || !std::isfinite(span))
    return {0.0f, 1.0f};
  // Near 60000 and far 10000 give a span of 50000, so 0.2 and 1.2, the latter clamped to 1.
  const float a = Unit(farValue / span);
  const float b = Unit(nearValue / span);
  return {std::min(a, b), std::max(a, b)};
}

float GlideClearDepth(uint32_t depth, const std::array<float, 2>& depthRange) {
  double span = double(depthRange[0]) - double(depthRange[1]);
  if (span == 0.0 || !std::isfinite(span))
    span = kDefaultDepthSpan;
  return Unit(double(depth) / span);
}

uint32_t GlidePackCombinerTMU(const GlideTMUState& tmu) {
  // Each function takes four bits unmasked, so a larger GlidePackCombineFunction result would
  // spill into the next field. Alpha factor 8, rgb factor 1 and both inverts add 0x31800.
  return GlidePackCombineFunction(tmu.alphaFunction) | (GlidePackCombineFunction(tmu.rgbFunction) << 4) |
         ((uint32_t(tmu.alphaFactor) & 0xF) << 8) | ((uint32_t(tmu.rgbFactor) & 0xF) << 12) |
         (tmu.alphaInvert ? 1u << 16 : 0u) | (tmu.rgbInvert ? 1u << 17 : 0u);
}

}  // namespace vexa
