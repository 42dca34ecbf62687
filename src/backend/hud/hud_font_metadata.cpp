/*
 * Spreads the font's glyph list into a table indexed directly by character code, packing each
 * coordinate pair into one word for the text shader.
 */
#include "backend/hud/hud_font_metadata.h"

#include <iterator>

#include "backend/hud/hud_types.h"

namespace vexa::hud {

HudFontMetadata buildFontMetadata(const HudFontDesc& font) {
  HudFontMetadata metadata;
  metadata.size = float(font.nominalSize);
  metadata.advance = float(font.advance);
  for (uint32_t i = 0; i < font.glyphCount; i++) {
    // The unsigned cast below makes a negative code point huge, so one comparison rejects both
    // ends.
    const HudFontGlyph& glyph = font.glyphs[i];
    // A table entry outside the byte range would write past the records.
    if (uint32_t(glyph.codePoint) >= std::size(metadata.glyphs))
      continue;
    metadata.glyphs[glyph.codePoint] = {
        .packedXy = packHudXy(glyph.x, glyph.y),
        .packedWh = packHudXy(glyph.width, glyph.height),
        .packedOrigin = packHudXy(glyph.originX, glyph.originY),
    };
  }
  return metadata;
}

}  // namespace vexa::hud
