#pragma once

#include <cstdint>
#include <vector>

#include "glide/glide_convert.h"
#include "glide/glide_texture_layout.h"

namespace vexa {

// One stored texture level as RGBA8, rows rowPitch bytes apart.
struct GlideDecodedLevel {
  std::vector<uint8_t> texels;
  uint32_t rowPitch = 0;
};

// Decodes a level of Glide texture format `format` from its bytes in texture
// memory. A format without a decoder, which the converter logs, gives
// transparent black, so a draw still has something to sample.
GlideDecodedLevel GlideDecodeTextureLevel(const uint8_t* bytes, const GlideMipLevelInfo& level, uint32_t format,
                                          GlidePaletteKind paletteKind, const uint32_t* palette);

}  // namespace vexa
