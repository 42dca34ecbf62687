#pragma once

#include <cstdint>

#include "glide/glide_types.h"

// The converters between the front end's pixel formats (GlideInternalFormat)
// and 8-bit RGBA. They run on whole texture levels and LFB copies on the
// game's thread, so they allocate nothing and log only on failure.
namespace vexa {

// How the 256 palette entries (0xAARRGGBB) of a P_8 texture are read: plain
// entries are opaque, 6666 entries carry their alpha.
enum class GlidePaletteKind : uint32_t {
  Plain = 0,
  Argb6666 = 1,
};

// Decodes width x height pixels into rows of *components (3 or 4) bytes a
// pixel; formats with alpha always give 4. Sets *rowPitch to the bytes of a
// destination row. False, with nothing written, for a format without a
// decoder or a palette format without a palette.
bool GlideConvertToRGBA(uint32_t format, const void* src, void* dst, uint32_t* components, uint32_t* rowPitch,
                        uint32_t width, uint32_t height, GlidePaletteKind paletteKind, const uint32_t* palette);

// Encodes rows of 4-byte RGBA pixels into the 16-, 24- and 32-bit colour
// formats.
bool GlideConvertFromRGBA(uint32_t format, const void* src, void* dst, uint32_t width, uint32_t height);

// Fills [minX, maxX) x [minY, maxY), clipped to the buffer [left, right) x
// [top, bottom), with the colour encoded as GlideConvertFromRGBA encodes it.
bool GlideClearPixels(uint32_t format, GrColorFormat_t colorFormat, GrColor_t color, void* pixels, int32_t left,
                      int32_t top, int32_t right, int32_t bottom, int32_t minX, int32_t minY, int32_t maxX,
                      int32_t maxY);

}  // namespace vexa
