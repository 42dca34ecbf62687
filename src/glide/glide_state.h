#pragma once

#include <array>
#include <cstdint>

#include "glide/glide_tmu_metadata.h"
#include "glide/glide_types.h"
#include "glide/glide_vertex_layout.h"

namespace vexa {

constexpr uint32_t kGlideMaxTMUs = 4;
// Texture sources exist for three TMUs; a fourth TMU has none.
constexpr uint32_t kGlideTexSources = 3;

// What the next draw must re-record. Setters only add bits; the draw clears
// each one when it re-records that piece.
namespace GlideDirtyFlag {
constexpr uint32_t Blend = 0x1;
constexpr uint32_t Depth = 0x2;
constexpr uint32_t Framebuffer = 0x4;
constexpr uint32_t FixedFunction = 0x8;
constexpr uint32_t SharedPushData = 0x10;
constexpr uint32_t FfpsPushData = 0x20;
constexpr uint32_t Rasterizer = 0x40;
constexpr uint32_t SharedPSData = 0x80;
constexpr uint32_t SpecConstants = 0x100;
constexpr uint32_t VertexLayout = 0x200;
constexpr uint32_t ViewportScissor = 0x400;
constexpr uint32_t All = 0x7FF;
}  // namespace GlideDirtyFlag

// Blend factor 15 as a destination factor: the colour before fog.
constexpr FxI32 kGlideBlendPreFogColor = 15;

// Whether the fixed-function shader fogs: the low three bits of fogMode
// name the fog source, the bits above them only modify it.
constexpr bool GlideFogOn(FxI32 fogMode) { return (fogMode & 7) != 0; }

// The combine unit fields of colorCombine and alphaCombine, in order.
struct GlideCombine {
  FxI32 function = 0;
  FxI32 factor = 0;
  FxI32 local = 0;
  FxI32 other = 0;
  FxI32 invert = 0;

  bool operator==(const GlideCombine& other) const = default;
};

// Every Glide state value of the device; the member initialisers are the
// Glide defaults that a reset writes. Enumerations are the published API's
// 32-bit values, stored unchecked; the draw interprets them.
struct GlideState {
  GrColor_t constantColor = 0xFFFFFFFF;
  FxI32 cullMode = 0;
  FxI32 ditherMode = 0;
  // A reset points the sources of the board's TMUs at no texture.
  std::array<GlideTMUMetadata, kGlideTexSources> texSource = {};
  std::array<FxI32, 4> viewport = {};    // x, y, width, height
  std::array<FxI32, 4> clipWindow = {};  // min x, min y, max x, max y
  FxI32 alphaTestFunction = 7;           // always
  FxU8 alphaTestReference = 0;
  std::array<float, 3> gamma = {};
  GlideVertexLayout vertexLayout;
  GlideCombine alphaCombine = {.function = 3, .factor = 8, .local = 1, .other = 2, .invert = 0};
  // Alpha destination, RGB destination, alpha source, RGB source.
  std::array<FxI32, 4> blendFunction = {0, 0, 4, 4};
  FxI32 rgbMask = 1;
  FxI32 alphaMask = 0;
  GlideCombine colorCombine = {.function = 3, .factor = 8, .local = 0, .other = 0, .invert = 0};
  FxI32 chromakeyMode = 0;
  std::array<GrColor_t, 2> chromaRange = {};  // low, high
  GrColorFormat_t colorFormat = GR_COLORFORMAT_ARGB;
  FxI32 coordinateSpace = 0;
  FxI32 depthBias = 0;
  FxI32 depthFunction = 1;  // less
  FxI32 depthMask = 1;
  std::array<float, 2> depthRange = {65535.0f, 0.0f};  // near, far
  FxI32 fogMode = 0;
  // A reset keeps both: a game that keeps the device across grGlideShutdown
  // keeps its fog.
  GrColor_t fogColor = 0;
  std::array<FxU8, 256> fogTable = {};  // the first 64 bytes are the table
  FxI32 alphaControlsITRGBLighting = 0;
  FxI32 depthBufferMode = 0;
  FxI32 origin = 0;  // upper left
  FxI32 renderBuffer = GR_BUFFER_BACKBUFFER;
  FxI32 stippleMode = 0;
  FxU32 stipplePattern = 0;
  FxU32 stwHint = 0;
  // The colour of the two delta-zero colour combine presets.
  GrColor_t delta0Color = 0xFFFFFFFF;
  FxI32 delta0Mode = 0;

  bool operator==(const GlideState& other) const = default;
};

// The texture combine unit and sampling settings of one TMU, with the Glide
// defaults.
struct GlideTMUState {
  FxI32 alphaFunction = 1;  // local
  FxI32 alphaFactor = 8;    // one
  FxI32 alphaInvert = 0;
  FxI32 rgbFunction = 1;
  FxI32 rgbFactor = 8;
  FxI32 rgbInvert = 0;
  FxI32 detailLodBias = 0;
  FxU8 detailScale = 1;
  float detailMax = 1.0f;
  FxI32 minFilter = 0;  // point sampled
  FxI32 magFilter = 0;
  FxI32 mipMapMode = 0;
  FxI32 lodBlend = 0;
  FxI32 clampS = 1;  // clamp
  FxI32 clampT = 1;
  float lodBias = 0.0f;

  bool operator==(const GlideTMUState& other) const = default;
};

// What grGlideGetState saves and grGlideSetState puts back: the state record
// and every TMU's record, as the board's saved state holds each unit's
// texture mode, LOD bias and detail with the rest. Texture memory and the
// cached textures stay out of it.
struct GlideStateSnapshot {
  GlideState state;
  std::array<GlideTMUState, kGlideMaxTMUs> tmus = {};

  bool operator==(const GlideStateSnapshot& other) const = default;
};

}  // namespace vexa
