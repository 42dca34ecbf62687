#pragma once

#include <cstdint>

// Glide API values that the shared front end stores and translates, under
// the names of the published API. Only the values the front end needs are
// declared; the export layers add their own entry-point types.

// The Glide generation of the library that created the device.
enum class GLIDEAPI : uint32_t {
  Glide1x = 0,
  Glide2x = 1,
  Glide3x = 2,
};

using FxU8 = uint8_t;
using FxI32 = int32_t;
using FxU32 = uint32_t;

using GrColor_t = FxU32;
using GrColorFormat_t = FxI32;
using GrScreenResolution_t = FxU32;
using GrScreenRefresh_t = FxU32;

constexpr GrColorFormat_t GR_COLORFORMAT_ARGB = 0x0;
constexpr GrColorFormat_t GR_COLORFORMAT_ABGR = 0x1;
constexpr GrColorFormat_t GR_COLORFORMAT_RGBA = 0x2;
constexpr GrColorFormat_t GR_COLORFORMAT_BGRA = 0x3;

// Texture formats (grTexSource, the downloads).
constexpr FxU32 GR_TEXFMT_8BIT = 0x0;
constexpr FxU32 GR_TEXFMT_RGB_332 = GR_TEXFMT_8BIT;
constexpr FxU32 GR_TEXFMT_YIQ_422 = 0x1;
constexpr FxU32 GR_TEXFMT_ALPHA_8 = 0x2;
constexpr FxU32 GR_TEXFMT_INTENSITY_8 = 0x3;
constexpr FxU32 GR_TEXFMT_ALPHA_INTENSITY_44 = 0x4;
constexpr FxU32 GR_TEXFMT_P_8 = 0x5;
constexpr FxU32 GR_TEXFMT_P_8_6666 = 0x6;
constexpr FxU32 GR_TEXFMT_ARGB_8332 = 0x8;
constexpr FxU32 GR_TEXFMT_AYIQ_8422 = 0x9;
constexpr FxU32 GR_TEXFMT_RGB_565 = 0xa;
constexpr FxU32 GR_TEXFMT_ARGB_1555 = 0xb;
constexpr FxU32 GR_TEXFMT_ARGB_4444 = 0xc;
constexpr FxU32 GR_TEXFMT_ALPHA_INTENSITY_88 = 0xd;
constexpr FxU32 GR_TEXFMT_AP_88 = 0xe;
constexpr FxU32 GR_TEXFMT_ARGB_CMP_FXT1 = 0x11;
constexpr FxU32 GR_TEXFMT_ARGB_8888 = 0x12;
constexpr FxU32 GR_TEXFMT_YUYV_422 = 0x13;
constexpr FxU32 GR_TEXFMT_UYVY_422 = 0x14;
constexpr FxU32 GR_TEXFMT_AYUV_444 = 0x15;
constexpr FxU32 GR_TEXFMT_ARGB_CMP_DXT1 = 0x16;
constexpr FxU32 GR_TEXFMT_ARGB_CMP_DXT2 = 0x17;
constexpr FxU32 GR_TEXFMT_ARGB_CMP_DXT3 = 0x18;
constexpr FxU32 GR_TEXFMT_ARGB_CMP_DXT4 = 0x19;
constexpr FxU32 GR_TEXFMT_ARGB_CMP_DXT5 = 0x1a;
constexpr FxU32 GR_TEXFMT_RGB_888 = 0xff;

// Which levels of a mip chain a TMU stores.
constexpr FxU32 GR_MIPMAPLEVELMASK_EVEN = 1 << 0;
constexpr FxU32 GR_MIPMAPLEVELMASK_ODD = 1 << 1;
constexpr FxU32 GR_MIPMAPLEVELMASK_BOTH = GR_MIPMAPLEVELMASK_EVEN | GR_MIPMAPLEVELMASK_ODD;

// Render buffers (grRenderBuffer, grLfbLock).
constexpr FxI32 GR_BUFFER_FRONTBUFFER = 0x0;
constexpr FxI32 GR_BUFFER_BACKBUFFER = 0x1;
constexpr FxI32 GR_BUFFER_AUXBUFFER = 0x2;

// Hint types (grHints).
constexpr FxU32 GR_HINT_STWHINT = 0;

// Vertex parameters of the Glide 3.x layout (grVertexLayout).
constexpr FxU32 GR_PARAM_XY = 0x01;
constexpr FxU32 GR_PARAM_Z = 0x02;
constexpr FxU32 GR_PARAM_W = 0x03;
constexpr FxU32 GR_PARAM_Q = 0x04;
constexpr FxU32 GR_PARAM_FOG_EXT = 0x05;
constexpr FxU32 GR_PARAM_A = 0x10;
constexpr FxU32 GR_PARAM_RGB = 0x20;
constexpr FxU32 GR_PARAM_PARGB = 0x30;
constexpr FxU32 GR_PARAM_ST0 = 0x40;
constexpr FxU32 GR_PARAM_ST1 = GR_PARAM_ST0 + 1;
constexpr FxU32 GR_PARAM_ST2 = GR_PARAM_ST0 + 2;
constexpr FxU32 GR_PARAM_Q0 = 0x50;
constexpr FxU32 GR_PARAM_Q1 = GR_PARAM_Q0 + 1;
constexpr FxU32 GR_PARAM_Q2 = GR_PARAM_Q0 + 2;
constexpr FxU32 GR_PARAM_ENABLE = 0x01;

namespace glide3x {

// grDrawVertexArray modes.
enum GrDrawVertexArrayMode_t : FxU32 {
  GR_POINTS = 0,
  GR_LINE_STRIP = 1,
  GR_LINES = 2,
  GR_POLYGON = 3,
  GR_TRIANGLE_STRIP = 4,
  GR_TRIANGLE_FAN = 5,
  GR_TRIANGLES = 6,
  GR_TRIANGLE_STRIP_CONTINUE = 7,
  GR_TRIANGLE_FAN_CONTINUE = 8,
};

}  // namespace glide3x
