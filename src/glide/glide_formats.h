#pragma once

#include <cstdint>

#include "glide/glide_types.h"

namespace vexa {

// One code for every pixel layout the front end handles on the CPU, whether
// the game named it as a texture format, an LFB write mode or an LFB source
// format. The depth forms hold 16-bit colour and 16-bit depth in 32 bits.
enum GlideInternalFormat : uint32_t {
  GR_FMT_NONE = 0,
  GR_FMT_RGB_332 = 1,
  GR_FMT_RGB_555 = 2,
  GR_FMT_RGB_565 = 3,
  GR_FMT_RGB_888 = 4,
  GR_FMT_ARGB_1555 = 5,
  GR_FMT_ARGB_4444 = 6,
  GR_FMT_ARGB_8888 = 7,
  GR_FMT_ARGB_8332 = 8,
  GR_FMT_YIQ_442 = 9,
  GR_FMT_AYIQ_8442 = 10,
  GR_FMT_A_8 = 11,
  GR_FMT_I_8 = 12,
  GR_FMT_P_8 = 13,
  GR_FMT_AI_44 = 14,
  GR_FMT_AI_88 = 15,
  GR_FMT_AP_88 = 16,
  GR_FMT_ZA16 = 17,
  GR_FMT_RLE16 = 18,
  GR_FMT_ARGB_CMP_FXT1 = 19,
  GR_FMT_YUYV_422 = 20,
  GR_FMT_UYVY_422 = 21,
  GR_FMT_AYUV_444 = 22,
  GR_FMT_ARGB_CMP_DXT1 = 23,
  GR_FMT_ARGB_CMP_DXT2 = 24,
  GR_FMT_ARGB_CMP_DXT3 = 25,
  GR_FMT_ARGB_CMP_DXT4 = 26,
  GR_FMT_ARGB_CMP_DXT5 = 27,
  GR_FMT_P_8_6666 = 28,
  GR_FMT_RGB_555_DEPTH = 29,
  GR_FMT_RGB_565_DEPTH = 30,
  GR_FMT_ARGB_1555_DEPTH = 31,
};

// Bits per texel, or per block for the block formats; 0 for an unknown
// format. Each output may be null.
void GlideFormatInfo(uint32_t format, uint32_t* bits, uint32_t* blockWidth, uint32_t* blockHeight);

uint32_t GlideTexFormatToInternal(uint32_t texFormat);
uint32_t GlideInternalToTexFormat(uint32_t format);
uint32_t GlideLfbSrcFormatToInternal(uint32_t srcFormat);
uint32_t GlideLfbWriteModeToInternal(uint32_t writeMode);
// Answers the 1555 write mode for a format without one.
uint32_t GlideInternalToLfbWriteMode(uint32_t format);

const char* GlideInternalFormatName(uint32_t format);
const char* GlideColorFormatName(GrColorFormat_t colorFormat);

// Components as 0..255, or 0..1 with normalize; each output may be null.
void GlideUnpackColor(GrColorFormat_t colorFormat, GrColor_t color, bool normalize, float* r, float* g,
                      float* b, float* a);
// Packs components given as 0..255, or 0..1 when normalized; 0 for an
// unknown colour format.
GrColor_t GlidePackColor(GrColorFormat_t colorFormat, float r, float g, float b, float a, bool normalized);

// The colour with its alpha byte replaced; unchanged for an unknown colour
// format.
GrColor_t GlideWithAlpha(GrColorFormat_t colorFormat, GrColor_t color, uint8_t alpha);

// A value truncated toward zero, its low byte kept. Values beyond the 32-bit
// range and NaN give 0, as the x86 conversion does, where C++ leaves the
// conversion undefined.
uint8_t GlideTruncToByte(double value);

}  // namespace vexa
