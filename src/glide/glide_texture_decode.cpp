/*
 * Turns one stored level into RGBA8 by handing the format converter a zeroed buffer to fill.
 */
#include "glide/glide_texture_decode.h"

#include "glide/glide_formats.h"

namespace vexa {

GlideDecodedLevel GlideDecodeTextureLevel(const uint8_t* bytes, const GlideMipLevelInfo& level, uint32_t format,
                                          GlidePaletteKind paletteKind, const uint32_t* palette) {
  GlideDecodedLevel decoded;
  decoded.texels.assign(size_t(level.width) * level.height * 4, 0);
  decoded.rowPitch = level.width * 4;
  uint32_t components = 4;
  uint32_t rowPitch = 0;
  // The converter's pitch is rounded up to a multiple of 4, so 10 becomes 12; on failure the tight
  // pitch stays with the zeroed texels.
  if (GlideConvertToRGBA(GlideTexFormatToInternal(format), bytes, decoded.texels.data(), &components, &rowPitch,
                         level.width, level.height, paletteKind, palette))
    decoded.rowPitch = (rowPitch + 3) & ~3u;
  return decoded;
}

}  // namespace vexa
