#pragma once

#include <cstdint>

namespace vexa::hud {

// One glyph of the built-in font, in texels of its texture.
struct HudFontGlyph {
  int32_t codePoint;
  // Top-left corner and size of the glyph's box.
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t height;
  // The pen position inside the box; the box is drawn at pen - origin.
  int32_t originX;
  int32_t originY;
};

// A monospaced distance-field font: one byte per texel, the outline at
// 127.5, larger inside.
struct HudFontDesc {
  // Pixels at which the metrics are given.
  uint32_t nominalSize;
  uint32_t textureWidth;
  uint32_t textureHeight;
  // Texels the field spans across the outline; the text shader holds the
  // same value.
  uint32_t distanceRange;
  uint32_t advance;
  uint32_t glyphCount;
  // Ascending code points 32 to 126.
  const HudFontGlyph* glyphs;
  // textureWidth x textureHeight, row by row.
  const uint8_t* texels;
};

// Generated from DejaVu Sans Mono by font/make_hud_font.py.
extern const HudFontDesc BuiltInFont;

}  // namespace vexa::hud
