/*
 * Translates pixel rows between packed colour formats and 8-bit RGBA, and fills rectangles with
 * one encoded colour. Decoding first classifies the format, which fixes the component count and
 * row pitch, then picks a per-pixel function that a row template runs over the image. Encoding and
 * clearing both go through EncodePixel, so equal 8-bit components give equal bytes on either path.
 * Rows are tightly packed, except that 4:2:2 source rows are rounded up to whole pixel pairs. No
 * state is kept between calls, and the caller must size both buffers.
 */
#include "glide/glide_convert.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "glide/glide_formats.h"
#include "glide/glide_log.h"
#include "util/format.h"

namespace vexa {

namespace {

using Rgba = std::array<uint8_t, 4>;

// Assembles the word from single bytes, low byte first, so p needs no 2-byte alignment and the
// result never exceeds 65535.
uint32_t Read16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }

// Widening rounds to nearest, so 31 and 63 reach 255.
uint8_t S5(uint32_t x) { return uint8_t((x * 255 + 15) / 31); }
uint8_t S6(uint32_t x) { return uint8_t((x * 255 + 31) / 63); }
uint8_t S3(uint32_t x) { return uint8_t(x * 255 / 7); }

// Narrowing rounds to nearest too, so a pixel written through the LFB and
// read back through the RGBA image comes back as the same word; truncating
// would darken it a step at every read-modify-write.
uint32_t T5(uint32_t x) { return (x * 31 + 127) / 255; }
// The round trip in numbers: S6(32) is 8191 / 63 = 130, and T6(130) is 8317 / 255 = 32 again.
uint32_t T6(uint32_t x) { return (x * 63 + 127) / 255; }

// The YUV sums can leave the byte range, and a bare cast would wrap them: 256 would turn into 0.
uint8_t ClampByte(int32_t v) { return uint8_t(std::clamp(v, 0, 255)); }

// BT.601 studio range, in 8.8 fixed point.
Rgba YuvToRgb(int32_t y, int32_t u, int32_t v) {
  // The 128 added to each sum below is half of 256, so the shift rounds to nearest. White at y =
  // 235, u = v = 128 has c = 219 and gives (65262 + 128) >> 8 = 255 in all three channels; y = 16
  // gives 0.
  const int32_t c = y - 16;
  const int32_t d = u - 128;
  const int32_t e = v - 128;
  return {ClampByte((298 * c + 409 * e + 128) >> 8), ClampByte((298 * c - 100 * d - 208 * e + 128) >> 8),
          ClampByte((298 * c + 516 * d + 128) >> 8), 255};
}

// Decoded with four components whatever the caller asked for.
bool HasAlpha(uint32_t format) {
  // This list and the one in HasDecoderWithoutAlpha together decide what GlideConvertToRGBA
  // accepts. A format added to either also needs a case in its decoding switch.
  switch (format) {
    case GR_FMT_ARGB_1555:
    case GR_FMT_ARGB_4444:
    case GR_FMT_ARGB_8888:
    case GR_FMT_ARGB_8332:
    case GR_FMT_A_8:
    case GR_FMT_I_8:
    case GR_FMT_AI_44:
    case GR_FMT_AI_88:
    case GR_FMT_AP_88:
    case GR_FMT_ARGB_1555_DEPTH:
      return true;
    default:
      return false;
  }
}

// Decoded with three components unless the caller asked for four.
bool HasDecoderWithoutAlpha(uint32_t format) {
  switch (format) {
    case GR_FMT_RGB_332:
    case GR_FMT_RGB_555:
    case GR_FMT_RGB_565:
    case GR_FMT_RGB_888:
    case GR_FMT_P_8:
    case GR_FMT_YUYV_422:
    case GR_FMT_UYVY_422:
    case GR_FMT_RGB_555_DEPTH:
    case GR_FMT_RGB_565_DEPTH:
      return true;
    default:
      return false;
  }
}

std::string FormatLabel(uint32_t format) { return str::format(GlideInternalFormatName(format), "(", format, ")"); }

Rgba PaletteColor(const uint32_t* palette, uint32_t index, uint8_t alpha) {
  // The index is not range-checked here. The callers pass one source byte, so the palette must
  // hold 256 entries.
  const uint32_t entry = palette[index];
  return {uint8_t(entry >> 16), uint8_t(entry >> 8), uint8_t(entry), alpha};
}

// One pixel of SrcBytes bytes at a time; Decode maps its bytes to RGBA. The
// component count is a template argument so the inner loop has no branch.
template <uint32_t SrcBytes, uint32_t Components, typename Decode>
void DecodeRowsOf(const uint8_t* src, uint8_t* dst, uint32_t width, uint32_t height, Decode decode) {
  const size_t srcRow = size_t(SrcBytes) * width;
  const size_t dstRow = size_t(Components) * width;
  for (uint32_t y = 0; y < height; y++) {
    const uint8_t* s = src + y * srcRow;
    uint8_t* d = dst + y * dstRow;
    for (uint32_t x = 0; x < width; x++, s += SrcBytes, d += Components) {
      const Rgba p = decode(s);
      // Copies only the leading components, so with three the alpha that decode produced is
      // dropped.
      std::memcpy(d, p.data(), Components);
    }
  }
}

template <uint32_t SrcBytes, typename Decode>
void DecodeRows(const uint8_t* src, uint8_t* dst, uint32_t components, uint32_t width, uint32_t height,
                Decode decode) {
  // Any count other than 4 is handled as 3; GlideConvertToRGBA has already reduced the count to
  // one of the two.
  if (components == 4)
    DecodeRowsOf<SrcBytes, 4>(src, dst, width, height, decode);
  else
    DecodeRowsOf<SrcBytes, 3>(src, dst, width, height, decode);
}

// Two pixels share one 4-byte group; YOffset is where the first luma byte
// sits in it (Y0 U Y1 V, or U Y0 V Y1).
template <uint32_t YOffset>
void DecodeYuvRows(const uint8_t* src, uint8_t* dst, uint32_t components, uint32_t width, uint32_t height) {
  // Luma and chroma bytes alternate, so U takes whichever of the first two bytes luma does not,
  // and V follows U by two. YOffset 0 puts U at 1 and V at 3; YOffset 1 puts them at 0 and 2.
  constexpr uint32_t UOffset = 1 - YOffset;
  // An odd width still occupies a whole last group: 3 pixels take 8 source bytes.
  const size_t srcRow = size_t((width + 1) / 2) * 4;
  const size_t dstRow = size_t(components) * width;
  for (uint32_t y = 0; y < height; y++) {
    const uint8_t* s = src + y * srcRow;
    uint8_t* d = dst + y * dstRow;
    for (uint32_t x = 0; x < width; x += 2, s += 4) {
      const int32_t u = s[UOffset];
      const int32_t v = s[UOffset + 2];
      // The second test stops after the first pixel of the last group when the width is odd;
      // without it the row would run one pixel past its end.
      for (uint32_t i = 0; i < 2 && x + i < width; i++, d += components) {
        const Rgba p = YuvToRgb(s[YOffset + 2 * i], u, v);
        std::memcpy(d, p.data(), components);
      }
    }
  }
}

// The bytes of one pixel as read-backs and clears write it; 0 for a format
// that cannot be written. RGB_888 keeps the reader's memory order (blue
// first), so a lock that reads and writes back keeps red and blue apart;
// its unused top byte is written as 0.
uint32_t EncodePixel(uint32_t format, uint32_t r, uint32_t g, uint32_t b, uint32_t a, uint8_t* out) {
  // Stores the low byte first, matching Read16, and returns the byte count so that each 16-bit
  // case can pass it straight on.
  auto put16 = [out](uint32_t v) {
    out[0] = uint8_t(v);
    out[1] = uint8_t(v >> 8);
    return 2u;
  };
  switch (format) {
    case GR_FMT_RGB_555: return put16(T5(r) << 10 | T5(g) << 5 | T5(b));
    // For example, 255, 128, 0 narrows to 31, 32, 0 and packs to 0xFC00, stored as the bytes 00
    // FC.
    case GR_FMT_RGB_565: return put16(T5(r) << 11 | T6(g) << 5 | T5(b));
    // One bit of alpha is kept, and any nonzero value sets it: an alpha of 1 decodes again as 255.
    case GR_FMT_ARGB_1555: return put16((a ? 0x8000u : 0u) | T5(r) << 10 | T5(g) << 5 | T5(b));
    case GR_FMT_ARGB_4444: return put16((a / 17) << 12 | (r / 17) << 8 | (g / 17) << 4 | b / 17);
    case GR_FMT_RGB_888:
      out[0] = uint8_t(b);
      out[1] = uint8_t(g);
      out[2] = uint8_t(r);
      out[3] = 0;
      return 4;
    case GR_FMT_ARGB_8888:
      out[0] = uint8_t(b);
      out[1] = uint8_t(g);
      out[2] = uint8_t(r);
      out[3] = uint8_t(a);
      return 4;
    default:
      return 0;
  }
}

// Rows are contiguous on both sides, so the whole area is one run of pixels.
// The format is a template argument so that EncodePixel folds to one case.
template <uint32_t Format>
void EncodeRows(const uint8_t* src, uint8_t* dst, size_t pixels) {
  // The destination advances by the size EncodePixel returns, so Format must be one it can write;
  // for others it returns 0 and dst would stand still.
  for (size_t i = 0; i < pixels; i++, src += 4)
    dst += EncodePixel(Format, src[0], src[1], src[2], src[3], dst);
}

}  // namespace

bool GlideConvertToRGBA(uint32_t format, const void* src, void* dst, uint32_t* components, uint32_t* rowPitch,
                        uint32_t width, uint32_t height, GlidePaletteKind paletteKind, const uint32_t* palette) {
  // *components is read as the caller's wish and overwritten with the count in use. Without alpha
  // in the format, a 4 is kept and any other value becomes 3.
  if (HasAlpha(format)) {
    *components = 4;
  } else if (HasDecoderWithoutAlpha(format)) {
    *components = *components == 4 ? 4 : 3;
  } else {
    GlideLogErr(str::format("Unsupported input format for converting to RGBA: ", FormatLabel(format)));
    return false;
  }
  // Both formats look up the palette for every pixel, so a null one has to be turned away before
  // decoding starts.
  if ((format == GR_FMT_P_8 || format == GR_FMT_AP_88) && !palette) {
    GlideLogErr(str::format("Paletted format: ", GlideInternalFormatName(format), " without palette"));
    return false;
  }
  const uint32_t comps = *components;
  *rowPitch = comps * width;
  // With no rows the call still succeeds and reports the component count and pitch, without
  // touching src or dst.
  if (!height)
    return true;

  const auto* s = static_cast<const uint8_t*>(src);
  auto* d = static_cast<uint8_t*>(dst);
  // There is no default case because the classification above has already rejected other formats.
  // A format listed there but absent here would return true with dst unwritten.
  switch (format) {
    case GR_FMT_RGB_332:
      DecodeRows<1>(s, d, comps, width, height, [](const uint8_t* p) {
        return Rgba{S3(p[0] >> 5), S3((p[0] >> 2) & 7), uint8_t((p[0] & 3) * 85), 255};
      });
      break;
    case GR_FMT_RGB_555:
      DecodeRows<2>(s, d, comps, width, height, [](const uint8_t* p) {
        const uint32_t v = Read16(p);
        // Bit 15 is unused in this format, so red needs its mask; the 565 case can shift by 11
        // alone because only five bits remain.
        return Rgba{S5((v >> 10) & 31), S5((v >> 5) & 31), S5(v & 31), 255};
      });
      break;
    case GR_FMT_RGB_565:
      DecodeRows<2>(s, d, comps, width, height, [](const uint8_t* p) {
        const uint32_t v = Read16(p);
        return Rgba{S5(v >> 11), S6((v >> 5) & 63), S5(v & 31), 255};
      });
      break;
    case GR_FMT_RGB_888:
      DecodeRows<4>(s, d, comps, width, height, [](const uint8_t* p) { return Rgba{p[2], p[1], p[0], 255}; });
      break;
    case GR_FMT_ARGB_1555:
      DecodeRows<2>(s, d, comps, width, height, [](const uint8_t* p) {
        const uint32_t v = Read16(p);
        return Rgba{S5((v >> 10) & 31), S5((v >> 5) & 31), S5(v & 31), uint8_t(v & 0x8000 ? 255 : 0)};
      });
      break;
    case GR_FMT_ARGB_4444:
      DecodeRows<2>(s, d, comps, width, height, [](const uint8_t* p) {
        const uint32_t v = Read16(p);
        return Rgba{uint8_t(((v >> 8) & 15) * 17), uint8_t(((v >> 4) & 15) * 17), uint8_t((v & 15) * 17),
                    uint8_t((v >> 12) * 17)};
      });
      break;
    case GR_FMT_ARGB_8888:
      DecodeRows<4>(s, d, comps, width, height, [](const uint8_t* p) { return Rgba{p[2], p[1], p[0], p[3]}; });
      break;
    case GR_FMT_ARGB_8332:
      DecodeRows<2>(s, d, comps, width, height, [](const uint8_t* p) {
        // The low byte holds the 3-3-2 colour and the high byte the alpha. Two-bit blue scales by
        // 85, so 3 gives 255.
        return Rgba{S3((p[0] >> 5) & 7), S3((p[0] >> 2) & 7), uint8_t((p[0] & 3) * 85), p[1]};
      });
      break;
    case GR_FMT_A_8:
      DecodeRows<1>(s, d, comps, width, height, [](const uint8_t* p) { return Rgba{255, 255, 255, p[0]}; });
      break;
    case GR_FMT_I_8:
      DecodeRows<1>(s, d, comps, width, height, [](const uint8_t* p) { return Rgba{p[0], p[0], p[0], 255}; });
      break;
    case GR_FMT_P_8:
      // Palette alpha reaches the output only if the caller asked for four components; with three,
      // the row copy leaves it out.
      if (paletteKind == GlidePaletteKind::Argb6666) {
        DecodeRows<1>(s, d, comps, width, height,
                      [palette](const uint8_t* p) { return PaletteColor(palette, p[0], uint8_t(palette[p[0]] >> 24)); });
      } else {
        DecodeRows<1>(s, d, comps, width, height,
                      [palette](const uint8_t* p) { return PaletteColor(palette, p[0], 255); });
      }
      break;
    case GR_FMT_AI_44:
      DecodeRows<1>(s, d, comps, width, height, [](const uint8_t* p) {
        // Multiplying a nibble by 17 repeats it in both halves of the byte: 8 becomes 136 and 15
        // becomes 255.
        const uint8_t i = uint8_t((p[0] & 15) * 17);
        return Rgba{i, i, i, uint8_t((p[0] >> 4) * 17)};
      });
      break;
    case GR_FMT_AI_88:
      DecodeRows<2>(s, d, comps, width, height, [](const uint8_t* p) { return Rgba{p[0], p[0], p[0], p[1]}; });
      break;
    case GR_FMT_AP_88:
      // The low byte is the palette index and the high byte the alpha, so the entry's own top byte
      // is ignored.
      DecodeRows<2>(s, d, comps, width, height,
                    [palette](const uint8_t* p) { return PaletteColor(palette, p[0], p[1]); });
      break;
    case GR_FMT_YUYV_422:
      DecodeYuvRows<0>(s, d, comps, width, height);
      break;
    case GR_FMT_UYVY_422:
      DecodeYuvRows<1>(s, d, comps, width, height);
      break;
    case GR_FMT_RGB_555_DEPTH:
    case GR_FMT_RGB_565_DEPTH:
      // The source is not read at all: the result is solid black, whatever the depth values are.
      DecodeRows<4>(s, d, comps, width, height, [](const uint8_t*) { return Rgba{0, 0, 0, 255}; });
      break;
    case GR_FMT_ARGB_1555_DEPTH:
      DecodeRows<4>(s, d, comps, width, height, [](const uint8_t*) { return Rgba{0, 0, 0, 0}; });
      break;
  }
  return true;
}

bool GlideConvertFromRGBA(uint32_t format, const void* src, void* dst, uint32_t width, uint32_t height) {
  const auto* s = static_cast<const uint8_t*>(src);
  auto* d = static_cast<uint8_t*>(dst);
  // Widened before the multiplication, so a large area does not overflow 32 bits.
  const size_t pixels = size_t(width) * height;
  switch (format) {
    case GR_FMT_RGB_555: EncodeRows<GR_FMT_RGB_555>(s, d, pixels); return true;
    case GR_FMT_RGB_565: EncodeRows<GR_FMT_RGB_565>(s, d, pixels); return true;
    case GR_FMT_RGB_888: EncodeRows<GR_FMT_RGB_888>(s, d, pixels); return true;
    case GR_FMT_ARGB_1555: EncodeRows<GR_FMT_ARGB_1555>(s, d, pixels); return true;
    case GR_FMT_ARGB_4444: EncodeRows<GR_FMT_ARGB_4444>(s, d, pixels); return true;
    case GR_FMT_ARGB_8888: EncodeRows<GR_FMT_ARGB_8888>(s, d, pixels); return true;
    default:
      GlideLogErr(str::format("Unsupported input format for converting from RGBA: ", FormatLabel(format)));
      return false;
  }
}

bool GlideClearPixels(uint32_t format, GrColorFormat_t colorFormat, GrColor_t color, void* pixels, int32_t left,
                      int32_t top, int32_t right, int32_t bottom, int32_t minX, int32_t minY, int32_t maxX,
                      int32_t maxY) {
  // The clipping and the offsets below use 64 bits, so right - left cannot overflow even with
  // extreme coordinates.
  const int64_t x0 = std::max<int64_t>(minX, left);
  const int64_t x1 = std::min<int64_t>(maxX, right);
  const int64_t y0 = std::max<int64_t>(minY, top);
  const int64_t y1 = std::min<int64_t>(maxY, bottom);
  // An empty row range succeeds before the format is looked at. An empty column range gets as far
  // as the format check and then writes nothing in the loops.
  if (y0 >= y1)
    return true;

  float r = 0.0f, g = 0.0f, b = 0.0f, a = 0.0f;
  GlideUnpackColor(colorFormat, color, false, &r, &g, &b, &a);
  uint8_t pixel[4];
  // The colour is encoded once and its bytes are repeated for each pixel. The casts drop
  // fractions, and EncodePixel expects components from 0 to 255.
  const uint32_t bytes = EncodePixel(format, uint32_t(r), uint32_t(g), uint32_t(b), uint32_t(a), pixel);
  if (!bytes) {
    GlideLogErr(str::format("Unsupported input format for clearing: ", FormatLabel(format)));
    return false;
  }
  // The row length follows from the buffer's bounds, not from the clipped rectangle, and assumes
  // no padding between rows.
  const int64_t stride = (int64_t(right) - left) * bytes;
  auto* base = static_cast<uint8_t*>(pixels);
  for (int64_t y = y0; y < y1; y++) {
    // pixels points at (left, top), not at the origin. With left = top = 0, right = 640 and 2
    // bytes a pixel, (10, 3) lies at 3 * 1280 + 20 = 3860.
    uint8_t* d = base + (y - top) * stride + (x0 - left) * bytes;
    for (int64_t x = x0; x < x1; x++, d += bytes)
      std::memcpy(d, pixel, bytes);
  }
  return true;
}

}  // namespace vexa
