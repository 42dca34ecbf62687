// Texture memory queries, fog tables and byte-order helpers.
#include <cstdint>

#include "glide/api2x/glide2x_device.h"
#include "glide/api2x/glide2x_types.h"
#include "glide/glide_fog.h"
#include "glide/glide_texture_layout.h"

using namespace vexa;

GLIDE2X_ENTRY FxU32 grTexMinAddress(GrChipID_t tmu) {
  // The 0 is the answer when there is no device to ask. grTexMaxAddress falls back to the same
  // value, so the two then describe an empty range.
  return Glide2xWithDevice("grTexMinAddress", FxU32(0),
                           [&](GlideDevice& device) { return device.GetTexMinAddress(tmu); });
}

GLIDE2X_ENTRY FxU32 grTexMaxAddress(GrChipID_t tmu) {
  return Glide2xWithDevice("grTexMaxAddress", FxU32(0),
                           [&](GlideDevice& device) { return device.GetTexMaxAddress(tmu); });
}

GLIDE2X_ENTRY FxU32 grTexCalcMemRequired(GrLOD_t smallLod, GrLOD_t largeLod, GrAspectRatio_t aspect,
                                         GrTextureFormat_t format) {
  // Guarded but without a device: the size follows from the arguments alone, so games may ask
  // before grGlideInit. The mask for both even and odd levels makes this the size of the whole
  // mipmap chain.
  return GlideGuarded("grTexCalcMemRequired", FxU32(0), [&] {
    return GlideTextureMemLayout(GlideLodFrom2x(smallLod), GlideLodFrom2x(largeLod), GlideAspectFrom2x(aspect),
                                 FxU32(format), GR_MIPMAPLEVELMASK_BOTH, true, nullptr);
  });
}

GLIDE2X_ENTRY FxU32 grTexTextureMemRequired(FxU32 evenOdd, GrTexInfo* info) {
  if (!info)
    return 0;
  return GlideGuarded("grTexTextureMemRequired", FxU32(0), [&] {
    // Unlike grTexCalcMemRequired, the level mask comes from the caller, so a texture split into
    // even and odd levels over two TMUs can be measured one half at a time. The data pointer in
    // the record plays no part.
    return GlideTextureMemLayout(GlideLodFrom2x(info->smallLod), GlideLodFrom2x(info->largeLod),
                                 GlideAspectFrom2x(info->aspectRatio), FxU32(info->format), evenOdd, true, nullptr);
  });
}

// The fog helpers are arithmetic on the index and the fixed index-to-w
// table: they answer alike before grGlideInit and after it.
GLIDE2X_ENTRY void guFogGenerateExp(GrFog_t* table, float density) {
  // The table is the game's own memory, filled in place, so without one there is nothing to
  // compute.
  if (!table)
    return;
  GlideGuarded("guFogGenerateExp", [&] { GlideFogGenerateExp(table, density); });
}

GLIDE2X_ENTRY void guFogGenerateExp2(GrFog_t* table, float density) {
  if (!table)
    return;
  GlideGuarded("guFogGenerateExp2", [&] { GlideFogGenerateExp2(table, density); });
}

GLIDE2X_ENTRY void guFogGenerateLinear(GrFog_t* table, float nearW, float farW) {
  if (!table)
    return;
  GlideGuarded("guFogGenerateLinear", [&] { GlideFogGenerateLinear(table, nearW, farW); });
}

GLIDE2X_ENTRY float guFogTableIndexToW(FxI32 index) {
  // The 0.0f is the fallback of the guard, not a table entry.
  return GlideGuarded("guFogTableIndexToW", 0.0f, [&] { return GlideFogIndexToW(index); });
}

GLIDE2X_ENTRY FxU32 guEndianSwapBytes(FxU32 value) { return ((value & 0xFF) << 8) | ((value >> 8) & 0xFF); }

// Exchanges the 16-bit halves and keeps the byte order inside each: 0x12345678 becomes 0x56781234.
// A second call restores the value.
GLIDE2X_ENTRY FxU32 guEndianSwapWords(FxU32 value) { return (value >> 16) | (value << 16); }
