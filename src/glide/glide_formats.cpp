/*
 * Translates between the game's Glide format codes and one internal code through a single constant
 * table, and packs or unpacks 32-bit colours in four component orders. FindRow reads a row
 * directly by internal code, while FindInternal scans one column for a game code, so a row must
 * stand at the index of its enum value. Colours go through FindColorLayout, which gives the shift
 * of each component's byte. Unknown input gets a fallback answer, not an exception.
 */
#include "glide/glide_formats.h"

#include <array>

#include "glide/glide_log.h"
#include "util/format.h"

namespace vexa {

namespace {

// Marks a cell without a code. 0 could not serve, since it is the LFB source format and write mode
// of the 565 row.
constexpr uint32_t kNone = 0xFFFFFFFF;

struct FormatRow {
  const char* name;
  // Counts a whole block where the block is larger than one pixel: YUYV_422 has 32 bits over 2x1,
  // so 16 a pixel.
  uint32_t bits;
  uint32_t blockWidth;
  uint32_t blockHeight;
  // The game-side codes. A code repeated within one column would resolve to the lower row.
  uint32_t texFormat;
  uint32_t lfbSrcFormat;
  uint32_t lfbWriteMode;
};

// Indexed by GlideInternalFormat. RLE16 has no size: it is a stream, never
// a grid of pixels. RGB_888 takes a 32-bit word a pixel with its top byte
// unused, as the board's LFB took it: 3dfx's own programs write it so.
constexpr std::array<FormatRow, 32> kFormats = {{
    {"Unknown", 0, 1, 1, kNone, kNone, kNone},
    {"GR_FMT_RGB_332", 8, 1, 1, GR_TEXFMT_RGB_332, kNone, kNone},
    {"GR_FMT_RGB_555", 16, 1, 1, kNone, 0x01, 1},
    {"GR_FMT_RGB_565", 16, 1, 1, GR_TEXFMT_RGB_565, 0x00, 0},
    {"GR_FMT_RGB_888", 32, 1, 1, GR_TEXFMT_RGB_888, 0x04, 4},
    {"GR_FMT_ARGB_1555", 16, 1, 1, GR_TEXFMT_ARGB_1555, 0x02, 2},
    {"GR_FMT_ARGB_4444", 16, 1, 1, GR_TEXFMT_ARGB_4444, kNone, kNone},
    {"GR_FMT_ARGB_8888", 32, 1, 1, GR_TEXFMT_ARGB_8888, 0x05, 5},
    {"GR_FMT_ARGB_8332", 16, 1, 1, GR_TEXFMT_ARGB_8332, kNone, kNone},
    {"GR_FMT_YIQ_442", 8, 1, 1, GR_TEXFMT_YIQ_422, kNone, kNone},
    {"GR_FMT_AYIQ_8442", 16, 1, 1, GR_TEXFMT_AYIQ_8422, kNone, kNone},
    {"GR_FMT_A_8", 8, 1, 1, GR_TEXFMT_ALPHA_8, kNone, kNone},
    {"GR_FMT_I_8", 8, 1, 1, GR_TEXFMT_INTENSITY_8, kNone, kNone},
    {"GR_FMT_P_8", 8, 1, 1, GR_TEXFMT_P_8, kNone, kNone},
    {"GR_FMT_AI_44", 8, 1, 1, GR_TEXFMT_ALPHA_INTENSITY_44, kNone, kNone},
    {"GR_FMT_AI_88", 16, 1, 1, GR_TEXFMT_ALPHA_INTENSITY_88, kNone, kNone},
    {"GR_FMT_AP_88", 16, 1, 1, GR_TEXFMT_AP_88, kNone, kNone},
    {"GR_FMT_ZA16", 16, 1, 1, kNone, 0x0F, 15},
    {"GR_FMT_RLE16", 0, 1, 1, kNone, 0x80, kNone},
    {"GR_FMT_ARGB_CMP_FXT1", 64, 4, 4, GR_TEXFMT_ARGB_CMP_FXT1, kNone, kNone},
    {"GR_FMT_YUYV_422", 32, 2, 1, GR_TEXFMT_YUYV_422, kNone, kNone},
    {"GR_FMT_UYVY_422", 32, 2, 1, GR_TEXFMT_UYVY_422, kNone, kNone},
    {"GR_FMT_AYUV_444", 32, 2, 1, GR_TEXFMT_AYUV_444, kNone, kNone},
    {"GR_FMT_ARGB_CMP_DXT1", 64, 4, 4, GR_TEXFMT_ARGB_CMP_DXT1, kNone, kNone},
    {"GR_FMT_ARGB_CMP_DXT2", 128, 4, 4, GR_TEXFMT_ARGB_CMP_DXT2, kNone, kNone},
    {"GR_FMT_ARGB_CMP_DXT3", 128, 4, 4, GR_TEXFMT_ARGB_CMP_DXT3, kNone, kNone},
    {"GR_FMT_ARGB_CMP_DXT4", 128, 4, 4, GR_TEXFMT_ARGB_CMP_DXT4, kNone, kNone},
    {"GR_FMT_ARGB_CMP_DXT5", 128, 4, 4, GR_TEXFMT_ARGB_CMP_DXT5, kNone, kNone},
    // Only the reverse direction knows it: the 6666 palette form is chosen
    // by the table download, not by the texture format.
    {"GR_FMT_P_8_6666", 8, 1, 1, kNone, kNone, kNone},
    {"GR_FMT_RGB_555_DEPTH", 32, 1, 1, kNone, 0x0D, 13},
    {"GR_FMT_RGB_565_DEPTH", 32, 1, 1, kNone, 0x0C, 12},
    {"GR_FMT_ARGB_1555_DEPTH", 32, 1, 1, kNone, 0x0E, 14},
}};

// The internal format whose Column holds the value; logs the message and
// the value when there is none.
template <uint32_t FormatRow::*Column>
uint32_t FindInternal(uint32_t value, const char* unknownMessage) {
  // kNone marks the empty cells; a game passing that value finds none.
  for (uint32_t format = 1; format < kFormats.size() && value != kNone; format++) {
    // Write mode 5, for example, stops at row 7, GR_FMT_ARGB_8888.
    if (kFormats[format].*Column == value)
      return format;
  }
  GlideLogErr(str::format(unknownMessage, value));
  return GR_FMT_NONE;
}

// Null for GR_FMT_NONE too, so row 0 is reached only where a caller names it as its fallback.
const FormatRow* FindRow(uint32_t format) {
  return format > GR_FMT_NONE && format < kFormats.size() ? &kFormats[format] : nullptr;
}

struct ColorLayout {
  uint32_t r;
  uint32_t g;
  uint32_t b;
  uint32_t a;
};

// Bit positions of each component's byte, by GrColorFormat_t.
constexpr std::array<ColorLayout, 4> kColorLayouts = {{
    {16, 8, 0, 24},
    {0, 8, 16, 24},
    {24, 16, 8, 0},
    {8, 16, 24, 0},
}};

// Indexed by GrColorFormat_t like kColorLayouts, so both arrays must keep the same order.
constexpr std::array<const char*, 4> kColorFormatNames = {
    "GR_COLORFORMAT_ARGB",
    "GR_COLORFORMAT_ABGR",
    "GR_COLORFORMAT_RGBA",
    "GR_COLORFORMAT_BGRA",
};

const ColorLayout* FindColorLayout(GrColorFormat_t colorFormat) {
  return colorFormat >= 0 && size_t(colorFormat) < kColorLayouts.size() ? &kColorLayouts[size_t(colorFormat)]
                                                                         : nullptr;
}

}  // namespace

void GlideFormatInfo(uint32_t format, uint32_t* bits, uint32_t* blockWidth, uint32_t* blockHeight) {
  const FormatRow* row = FindRow(format);
  // RLE16 has a row but no bit size and counts as unknown here. The fallback row then gives 0 bits
  // with a 1x1 block.
  if (!row || !row->bits) {
    GlideLogErr(str::format("Unknown texture format: ", format));
    row = &kFormats[GR_FMT_NONE];
  }
  if (bits)
    *bits = row->bits;
  if (blockWidth)
    *blockWidth = row->blockWidth;
  if (blockHeight)
    *blockHeight = row->blockHeight;
}

uint32_t GlideTexFormatToInternal(uint32_t texFormat) {
  return FindInternal<&FormatRow::texFormat>(texFormat, "Unknown Glide texture format: ");
}

uint32_t GlideInternalToTexFormat(uint32_t format) {
  // Answered before the table, whose empty cell for this format would end in the error branch.
  if (format == GR_FMT_P_8_6666)
    return GR_TEXFMT_P_8_6666;
  const FormatRow* row = FindRow(format);
  if (!row || row->texFormat == kNone) {
    GlideLogErr(str::format("Unknown internal texture format: ", format));
    return 0;
  }
  return row->texFormat;
}

uint32_t GlideLfbSrcFormatToInternal(uint32_t srcFormat) {
  return FindInternal<&FormatRow::lfbSrcFormat>(srcFormat, "Unknown Glide source LFB format: ");
}

uint32_t GlideLfbWriteModeToInternal(uint32_t writeMode) {
  return FindInternal<&FormatRow::lfbWriteMode>(writeMode, "Unknown Glide LFB writemode format: ");
}

uint32_t GlideInternalToLfbWriteMode(uint32_t format) {
  const FormatRow* row = FindRow(format);
  if (!row || row->lfbWriteMode == kNone) {
    GlideLogErr(str::format("Unknown Glide LFB writemode format: ", format));
    // LfbWriteRegion comes here with GR_FMT_NONE or GR_FMT_RLE16 when the source has no write
    // mode. It locks in this mode, and its pixel size check then refuses the write, as both
    // formats have 0 bits.
    return kFormats[GR_FMT_ARGB_1555].lfbWriteMode;
  }
  return row->lfbWriteMode;
}

const char* GlideInternalFormatName(uint32_t format) {
  const FormatRow* row = FindRow(format);
  return row ? row->name : kFormats[GR_FMT_NONE].name;
}

const char* GlideColorFormatName(GrColorFormat_t colorFormat) {
  if (colorFormat < 0 || size_t(colorFormat) >= kColorFormatNames.size())
    return "Unknown";
  return kColorFormatNames[size_t(colorFormat)];
}

void GlideUnpackColor(GrColorFormat_t colorFormat, GrColor_t color, bool normalize, float* r, float* g,
                      float* b, float* a) {
  const ColorLayout* layout = FindColorLayout(colorFormat);
  // The outputs stay unwritten for an unknown order, so the caller must have set them before.
  if (!layout)
    return;
  auto component = [&](uint32_t shift, float* out) {
    if (!out)
      return;
    // In ARGB order 0x80FF4000 gives r 255, g 64, b 0 and a 128, or about 0.502 for that alpha
    // when normalized.
    float value = float((color >> shift) & 0xFF);
    *out = normalize ? value / 255.0f : value;
  };
  component(layout->r, r);
  component(layout->g, g);
  component(layout->b, b);
  component(layout->a, a);
}

GrColor_t GlidePackColor(GrColorFormat_t colorFormat, float r, float g, float b, float a, bool normalized) {
  const ColorLayout* layout = FindColorLayout(colorFormat);
  if (!layout) {
    GlideLogErr(str::format("Unknown glide colorformat", colorFormat));
    return 0;
  }
  auto component = [&](float value, uint32_t shift) {
    // Truncated, not rounded: a normalized 0.5 becomes 127.5 and is stored as 127. Nothing is
    // clamped either, so 256 wraps to 0 and -1 to 255.
    double scaled = normalized ? double(value) * 255.0 : double(value);
    return GrColor_t(GlideTruncToByte(scaled)) << shift;
  };
  return component(r, layout->r) | component(g, layout->g) | component(b, layout->b) | component(a, layout->a);
}

GrColor_t GlideWithAlpha(GrColorFormat_t colorFormat, GrColor_t color, uint8_t alpha) {
  const ColorLayout* layout = FindColorLayout(colorFormat);
  if (!layout)
    return color;
  // In RGBA order alpha is the low byte, so 0x11223344 with alpha 0xFF becomes 0x112233FF.
  return (color & ~(GrColor_t(0xFF) << layout->a)) | GrColor_t(alpha) << layout->a;
}

uint8_t GlideTruncToByte(double value) {
  // The negated test catches NaN, which fails both comparisons; GlideFogGenerateLinear relies on
  // that for its 0 / 0 entry. The lower bound lies one below the 32-bit minimum because
  // -2147483648.5 still truncates into range.
  if (!(value > -2147483649.0 && value < 2147483648.0))
    return 0;
  // 300.7 truncates to 300 and leaves 44.
  return uint8_t(int64_t(value) & 0xFF);
}

}  // namespace vexa
