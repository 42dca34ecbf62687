#pragma once

#include <array>
#include <cstdint>

#include "glide/glide_state.h"
#include "glide/glide_types.h"

namespace vexa {

// The two push-data blocks of the fixed-function shaders, laid out as the
// shaders' RenderStates block reads them: the shared block at push offset
// 0 for every stage, the pixel-stage block at 32 for the fragment shader,
// followed there by the sampler-heap indices of the three TMUs. The pixel
// stage's range fits the 48 bytes a fragment library may push, so the pair
// links from pipeline libraries; the depth range, depth bias and gamma,
// which change seldom, travel in the shared pixel data buffer instead.
struct GlideViewport {
  std::array<int32_t, 2> offset;
  std::array<uint32_t, 2> extent;
};

struct GlideSharedPushData {
  GlideViewport viewport;
  uint32_t coordinateSpace;
  uint32_t flags;
};
static_assert(sizeof(GlideSharedPushData) == 24);

struct GlideFfpsPushData {
  uint32_t flags;
  uint32_t chromaKeyLow;
  uint32_t chromaKeyHigh;
  uint32_t alphaTest;
  uint32_t constantColor;
  uint32_t delta0Color;
  uint32_t fogColor;
  uint32_t stipplePattern;
  uint32_t combinerPixelFx;
  // One signed byte a TMU: the shader reads them from one word.
  std::array<int8_t, kGlideTexSources> aspectRatioLog2;
  uint8_t reserved;
};
static_assert(sizeof(GlideFfpsPushData) == 40);

// Push offsets of the blocks and the pixel stage's whole range: its block
// and two words of 16-bit sampler-heap indices (TMU 2's lies at 76).
constexpr uint32_t kGlideSharedPushOffset = 0;
constexpr uint32_t kGlideFfpsPushOffset = 32;
constexpr uint32_t kGlideSamplerIndexOffset = 72;
constexpr uint32_t kGlideFfpsPushSize = kGlideSamplerIndexOffset + 8 - kGlideFfpsPushOffset;
static_assert(kGlideFfpsPushSize == 48 && kGlideFfpsPushOffset + sizeof(GlideFfpsPushData) == kGlideSamplerIndexOffset);

// Bits of GlideSharedPushData::flags.
namespace GlideSharedFlag {
constexpr uint32_t Q0 = 1u << 1;
constexpr uint32_t ST0 = 1u << 2;
constexpr uint32_t Q1 = 1u << 3;
constexpr uint32_t ST1 = 1u << 4;
constexpr uint32_t Q2 = 1u << 5;
constexpr uint32_t ST2 = 1u << 6;
constexpr uint32_t RGB = 1u << 7;
constexpr uint32_t W = 1u << 8;
constexpr uint32_t Q = 1u << 9;
constexpr uint32_t Z = 1u << 10;
constexpr uint32_t ColorFormatShift = 11;
constexpr uint32_t IgnoreGamma = 1u << 13;
// Beside RGB, where the vertex colour comes from: a 3.x layout may give
// alpha alone, or the packed colour beside the floats.
constexpr uint32_t A = 1u << 14;
constexpr uint32_t PARGB = 1u << 15;
constexpr uint32_t Glide3xLayout = 1u << 31;
}  // namespace GlideSharedFlag

GlideSharedPushData GlideBuildSharedPushData(GLIDEAPI api, const GlideState& state, bool ignoreGammaCorrection);

// aspectRatioLog2 keeps the values of `previous`: the draw keeps them up to
// date from the textures it binds.
GlideFfpsPushData GlideBuildFfpsPushData(const GlideState& state, const GlideFfpsPushData& previous);

// A combine function in the 4 bits the shaders read: the one Glide function
// above 15 (scale minus local, add local alpha) is 10 there.
constexpr uint32_t GlidePackCombineFunction(FxI32 function) { return function == 16 ? 10 : uint32_t(function) & 0xF; }

}  // namespace vexa
