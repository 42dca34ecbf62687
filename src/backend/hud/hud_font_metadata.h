#pragma once

#include <cstdint>

#include "backend/hud/hud_font.h"

namespace vexa::hud {

// glyph_info_t: three pairs of signed 16-bit texel values, low half first.
struct HudGlyphInfo {
  uint32_t packedXy = 0;
  uint32_t packedWh = 0;
  uint32_t packedOrigin = 0;
};

// font_buffer_t as the text vertex shader reads it: one glyph record per
// character code, zero for the codes the font lacks.
struct HudFontMetadata {
  float size = 0.0f;
  float advance = 0.0f;
  uint32_t padding[2] = {};
  HudGlyphInfo glyphs[256] = {};
};

static_assert(sizeof(HudFontMetadata) == 3088);

HudFontMetadata buildFontMetadata(const HudFontDesc& font);

}  // namespace vexa::hud
