/*
 * Pins the conversions between Glide's texture, LFB and colour codes and the internal formats,
 * together with the names and the error texts. Codes without a counterpart give a fallback value
 * and log an error, so several tests put a GlideLogCapture in place before the first conversion
 * and then check the number, order or absence of messages. The colour tests pack and unpack the
 * same four channels in each layout, then feed in floats that do not fit a byte.
 */
#include "glide/glide_formats.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "glide_log_capture.h"

namespace vexa {
namespace {

TEST(GlideFormats, SizesOfEveryCode) {
  struct Case {
    uint32_t format;
    // Bits of a whole block, not of a texel: the 64 of DXT1 cover 4x4 texels, 4 bits each, and the
    // 32 of YUYV_422 cover two texels.
    uint32_t bits;
    uint32_t blockWidth;
    uint32_t blockHeight;
  };
  const Case cases[] = {
      {GR_FMT_RGB_332, 8, 1, 1},          {GR_FMT_RGB_565, 16, 1, 1},         {GR_FMT_RGB_888, 32, 1, 1},
      {GR_FMT_ARGB_8888, 32, 1, 1},       {GR_FMT_ARGB_CMP_FXT1, 64, 4, 4},   {GR_FMT_YUYV_422, 32, 2, 1},
      {GR_FMT_AYUV_444, 32, 2, 1},        {GR_FMT_ARGB_CMP_DXT1, 64, 4, 4},   {GR_FMT_ARGB_CMP_DXT5, 128, 4, 4},
      {GR_FMT_P_8_6666, 8, 1, 1},         {GR_FMT_ARGB_1555_DEPTH, 32, 1, 1},
  };
  for (const Case& c : cases) {
    uint32_t bits = 0, blockWidth = 0, blockHeight = 0;
    GlideFormatInfo(c.format, &bits, &blockWidth, &blockHeight);
    EXPECT_EQ(c.bits, bits) << c.format;
    EXPECT_EQ(c.blockWidth, blockWidth) << c.format;
    EXPECT_EQ(c.blockHeight, blockHeight) << c.format;
  }
  // Null outputs are allowed.
  GlideFormatInfo(GR_FMT_RGB_565, nullptr, nullptr, nullptr);
}

TEST(GlideFormats, TextureFormatsMapBothWays) {
  test::GlideLogCapture log;
  const std::pair<uint32_t, uint32_t> pairs[] = {
      {GR_TEXFMT_RGB_332, GR_FMT_RGB_332},     {GR_TEXFMT_YIQ_422, GR_FMT_YIQ_442},
      {GR_TEXFMT_P_8, GR_FMT_P_8},             {GR_TEXFMT_ARGB_8332, GR_FMT_ARGB_8332},
      {GR_TEXFMT_RGB_565, GR_FMT_RGB_565},     {GR_TEXFMT_ALPHA_INTENSITY_88, GR_FMT_AI_88},
      {GR_TEXFMT_AP_88, GR_FMT_AP_88},         {GR_TEXFMT_ARGB_CMP_FXT1, GR_FMT_ARGB_CMP_FXT1},
      {GR_TEXFMT_ARGB_8888, GR_FMT_ARGB_8888}, {GR_TEXFMT_ARGB_CMP_DXT3, GR_FMT_ARGB_CMP_DXT3},
      {GR_TEXFMT_RGB_888, GR_FMT_RGB_888},
  };
  for (const auto& [texFormat, internal] : pairs) {
    EXPECT_EQ(internal, GlideTexFormatToInternal(texFormat)) << texFormat;
    EXPECT_EQ(texFormat, GlideInternalToTexFormat(internal)) << texFormat;
  }
  EXPECT_EQ(GR_TEXFMT_P_8_6666, GlideInternalToTexFormat(GR_FMT_P_8_6666));
  // 0 is the failure value in this direction. 0xFFFFFFFF would read far out of bounds if a lookup
  // indexed a table without checking the range.
  for (uint32_t unmapped : {6u, 7u, 15u, 16u, 0xFFFFFFFFu})
    EXPECT_EQ(0u, GlideTexFormatToInternal(unmapped)) << unmapped;
  EXPECT_EQ(0u, GlideLfbSrcFormatToInternal(0xFFFFFFFF));
  EXPECT_EQ(0u, GlideLfbWriteModeToInternal(0xFFFFFFFF));
  // Five unmapped texture codes and two LFB codes log once each, 5 + 2 = 7. The exact count also
  // shows that the valid conversions above logged nothing.
  EXPECT_EQ(7u, log.messages().size());
}

TEST(GlideFormats, LfbFormatsAndWriteModes) {
  test::GlideLogCapture log;
  EXPECT_EQ(uint32_t(GR_FMT_RGB_555), GlideLfbSrcFormatToInternal(0x01));
  EXPECT_EQ(uint32_t(GR_FMT_RLE16), GlideLfbSrcFormatToInternal(0x80));
  EXPECT_EQ(uint32_t(GR_FMT_RGB_565_DEPTH), GlideLfbSrcFormatToInternal(0x0C));
  EXPECT_EQ(uint32_t(GR_FMT_ZA16), GlideLfbWriteModeToInternal(15));
  EXPECT_EQ(uint32_t(GR_FMT_ARGB_1555_DEPTH), GlideLfbWriteModeToInternal(14));
  // Here 0 is the real write mode of 565 and not a failure; an unknown format gives 2 in this
  // direction, as EveryErrorText checks.
  EXPECT_EQ(0u, GlideInternalToLfbWriteMode(GR_FMT_RGB_565));
  EXPECT_EQ(5u, GlideInternalToLfbWriteMode(GR_FMT_ARGB_8888));
  EXPECT_TRUE(log.messages().empty());
}

TEST(GlideFormats, EveryErrorText) {
  test::GlideLogCapture log;
  struct Case {
    uint32_t result;
    uint32_t expected;
    const char* message;
  };
  // Starts at 99 so that the 0 expected below must have been stored by GlideFormatInfo, not left
  // over from initialisation.
  uint32_t bits = 99;
  // Has to run before the table is built, because its message is expected first in the log.
  GlideFormatInfo(GR_FMT_RLE16, &bits, nullptr, nullptr);
  // The elements of a braced list are evaluated in order, so the calls log in row order and
  // message i belongs to row i. Moving a row moves its message with it; a call that logs, added
  // between the rows and the loop, would break the pairing.
  const Case cases[] = {
      {bits, 0, "Unknown texture format: 18"},
      {GlideTexFormatToInternal(7), 0, "Unknown Glide texture format: 7"},
      {GlideInternalToTexFormat(GR_FMT_RGB_555), 0, "Unknown internal texture format: 2"},
      {GlideLfbSrcFormatToInternal(3), 0, "Unknown Glide source LFB format: 3"},
      {GlideLfbWriteModeToInternal(3), 0, "Unknown Glide LFB writemode format: 3"},
      {GlideInternalToLfbWriteMode(GR_FMT_RGB_332), 2, "Unknown Glide LFB writemode format: 1"},
      {GlidePackColor(4, 1, 2, 3, 4, false), 0, "Unknown glide colorformat4"},
  };
  // Stops the test on a mismatch, since the loop indexes the log by row and would run past the end
  // of a shorter one.
  ASSERT_EQ(std::size(cases), log.messages().size());
  for (size_t i = 0; i < std::size(cases); i++) {
    EXPECT_EQ(cases[i].expected, cases[i].result) << cases[i].message;
    EXPECT_EQ(GlideLogLevel::Error, log.messages()[i].level);
    EXPECT_EQ(cases[i].message, log.messages()[i].text);
  }
}

TEST(GlideFormats, Names) {
  EXPECT_STREQ("GR_FMT_RGB_565", GlideInternalFormatName(GR_FMT_RGB_565));
  EXPECT_STREQ("GR_FMT_AI_88", GlideInternalFormatName(GR_FMT_AI_88));
  EXPECT_STREQ("GR_FMT_ARGB_1555_DEPTH", GlideInternalFormatName(GR_FMT_ARGB_1555_DEPTH));
  // A code without a name gives a printable string instead of null.
  EXPECT_STREQ("Unknown", GlideInternalFormatName(0));
  EXPECT_STREQ("Unknown", GlideInternalFormatName(32));
  EXPECT_STREQ("GR_COLORFORMAT_BGRA", GlideColorFormatName(GR_COLORFORMAT_BGRA));
  EXPECT_STREQ("Unknown", GlideColorFormatName(-1));
}

TEST(GlideFormats, ColorsPackAndUnpackByFormat) {
  struct Case {
    GrColorFormat_t format;
    // The four bytes differ, so any swapped channels change the result. The layout names read from
    // the high byte down: ARGB puts alpha 0x44 on top, RGBA puts it at the bottom.
    GrColor_t packed;  // of red 0x11, green 0x22, blue 0x33, alpha 0x44
  };
  const Case cases[] = {
      {GR_COLORFORMAT_ARGB, 0x44112233},
      {GR_COLORFORMAT_ABGR, 0x44332211},
      {GR_COLORFORMAT_RGBA, 0x11223344},
      {GR_COLORFORMAT_BGRA, 0x33221144},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.packed, GlidePackColor(c.format, 0x11, 0x22, 0x33, 0x44, false)) << c.format;
    // With the last argument true, channels run from 0 to 1 and are scaled by 255. The round trip
    // must not lose a unit: 17 / 255 scaled back to just under 17 and then truncated would pack
    // 0x10.
    EXPECT_EQ(c.packed, GlidePackColor(c.format, 0x11 / 255.0f, 0x22 / 255.0f, 0x33 / 255.0f, 0x44 / 255.0f, true))
        << c.format;
    float r = 0, g = 0, b = 0, a = 0;
    GlideUnpackColor(c.format, c.packed, false, &r, &g, &b, &a);
    EXPECT_EQ(0x11, r);
    EXPECT_EQ(0x22, g);
    EXPECT_EQ(0x33, b);
    EXPECT_EQ(0x44, a);
    // With true the channel comes back as a fraction, and the null outputs are skipped, so a
    // caller can ask for one channel alone.
    GlideUnpackColor(c.format, c.packed, true, &r, nullptr, nullptr, nullptr);
    EXPECT_FLOAT_EQ(0x11 / 255.0f, r);
    // The alpha byte of each layout, the others kept.
    EXPECT_EQ(GlidePackColor(c.format, 0x11, 0x22, 0x33, 0xC0, false), GlideWithAlpha(c.format, c.packed, 0xC0))
        << c.format;
  }
  // A format outside the four layouts writes no output and leaves the colour as it was, so callers
  // keep whatever they initialised.
  float untouched = 7.0f;
  GlideUnpackColor(9, 0xFFFFFFFF, false, &untouched, nullptr, nullptr, nullptr);
  EXPECT_EQ(7.0f, untouched);
  EXPECT_EQ(0x12345678u, GlideWithAlpha(9, 0x12345678, 0xC0));
}

TEST(GlideFormats, PackingGameFloatsIsDefinedForAnyValue) {
  // Truncation toward zero keeps the low byte; values no 32-bit integer holds
  // give 0, as the x86 conversion does.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Blue is the lowest byte, so an unmasked channel would spill into the others: 257 is 0x101 and
  // would set a bit of green, and -1 is 0xFFFFFFFF and would fill all four. Nothing saturates: 257
  // gives 1, not 255.
  EXPECT_EQ(0x000000FFu, GlidePackColor(GR_COLORFORMAT_ARGB, 0, 0, 255.9f, 0, false));
  EXPECT_EQ(0x00000001u, GlidePackColor(GR_COLORFORMAT_ARGB, 0, 0, 257.0f, 0, false));
  EXPECT_EQ(0x000000FFu, GlidePackColor(GR_COLORFORMAT_ARGB, 0, 0, -1.0f, 0, false));
  // For such values the x86 conversion yields 0x80000000, whose low byte is 0. A plain C++ cast of
  // them to an integer is undefined, so the range has to be tested before converting.
  EXPECT_EQ(0u, GlidePackColor(GR_COLORFORMAT_ARGB, nan, inf, -inf, 1e30f, false));
  // 3e9 is already beyond a signed 32-bit integer, and scaling by 255 takes it to 7.65e11, so
  // alpha packs as 0.
  EXPECT_EQ(0u, GlidePackColor(GR_COLORFORMAT_ARGB, 0, 0, 0, 3e9f, true));
}

}  // namespace
}  // namespace vexa
