/*
 * Checks the Glide pixel conversions against bytes worked out by hand: decoding to RGBA, encoding
 * from RGBA and clearing a rectangle. A table of decoding cases runs through one parameterized
 * body, while the plain tests cover component count, row pitch, rounding, clipping and failures.
 * The two round-trip tests feed decoded pixels back into the encoder, so a change to rounding or
 * channel order on one side must be matched on the other.
 */
#include "glide/glide_convert.h"

#include <array>
#include <vector>

#include <gtest/gtest.h>

#include "glide/glide_formats.h"
#include "glide_log_capture.h"

namespace vexa {
namespace {

using Bytes = std::vector<uint8_t>;

// Fills output buffers beforehand, so a write past the expected bytes shows up as a changed guard
// byte.
constexpr uint8_t kGuard = 0xA5;

// One pixel (or a short row) decoded with 4 components requested.
struct ToRgbaCase {
  const char* name;
  uint32_t format;
  // In memory order, so a 16-bit pixel has its low byte first: {0x00, 0xF8} is the word 0xF800.
  Bytes source;
  // Four bytes per pixel in the order red, green, blue, alpha. Its length also sets the width of
  // the row.
  Bytes expected;
  // Matters to paletted formats: the same entry decodes with alpha 255 as Plain and with its own
  // alpha 0x80 as Argb6666.
  GlidePaletteKind paletteKind = GlidePaletteKind::Plain;
};

class GlideConvertToRgba : public testing::TestWithParam<ToRgbaCase> {};

TEST_P(GlideConvertToRgba, DecodesPixel) {
  const ToRgbaCase& c = GetParam();
  std::array<uint32_t, 256> palette = {};
  palette[2] = 0x80102030;  // alpha 0x80, red 0x10, green 0x20, blue 0x30
  // Taken from the output because source bytes per pixel vary. The odd YUYV case expects 12 bytes,
  // hence width 3, from 8 source bytes.
  const uint32_t width = uint32_t(c.expected.size() / 4);
  Bytes out(c.expected.size() + 4, kGuard);
  // The component count goes in as a request and comes back as the count used; the pitch is purely
  // a result.
  uint32_t components = 4, pitch = 0;
  ASSERT_TRUE(GlideConvertToRGBA(c.format, c.source.data(), out.data(), &components, &pitch, width, 1,
                                 c.paletteKind, palette.data()));
  EXPECT_EQ(4u, components);
  EXPECT_EQ(4 * width, pitch);
  EXPECT_EQ(c.expected, Bytes(out.begin(), out.begin() + c.expected.size()));
  EXPECT_EQ(kGuard, out[c.expected.size()]);
}

// Narrow channels scale to the full 0 to 255 range with rounding: one step of 5-bit blue gives 255
// / 31, so 8, and one step of 6-bit green gives 255 / 63, so 4. In the Argb4444 case the word is
// 0x4321, and each nibble times 17 gives alpha 68, red 51, green 34 and blue 17. Video luma runs
// from 16 to 235, so 81 becomes 65 x 255 / 219, or 76; the odd row drops its fourth luma, 99.
INSTANTIATE_TEST_SUITE_P(
    Glide, GlideConvertToRgba,
    testing::Values(
        ToRgbaCase{"Rgb565Red", GR_FMT_RGB_565, {0x00, 0xF8}, {255, 0, 0, 255}},
        ToRgbaCase{"Rgb565GreenOne", GR_FMT_RGB_565, {0x20, 0x00}, {0, 4, 0, 255}},
        ToRgbaCase{"Rgb565BlueOne", GR_FMT_RGB_565, {0x01, 0x00}, {0, 0, 8, 255}},
        ToRgbaCase{"Rgb555IgnoresBit15", GR_FMT_RGB_555, {0x1F, 0x80}, {0, 0, 255, 255}},
        ToRgbaCase{"Argb1555AlphaOnly", GR_FMT_ARGB_1555, {0x00, 0x80}, {0, 0, 0, 255}},
        ToRgbaCase{"Argb1555NoAlpha", GR_FMT_ARGB_1555, {0xFF, 0x7F}, {255, 255, 255, 0}},
        ToRgbaCase{"Rgb332Red", GR_FMT_RGB_332, {0xE0}, {255, 0, 0, 255}},
        ToRgbaCase{"Rgb332RedOne", GR_FMT_RGB_332, {0x20}, {36, 0, 0, 255}},
        ToRgbaCase{"Argb4444", GR_FMT_ARGB_4444, {0x21, 0x43}, {51, 34, 17, 68}},
        ToRgbaCase{"Argb8888", GR_FMT_ARGB_8888, {1, 2, 3, 4}, {3, 2, 1, 4}},
        ToRgbaCase{"Rgb888IgnoresTheTopByte", GR_FMT_RGB_888, {1, 2, 3, 0x99}, {3, 2, 1, 255}},
        ToRgbaCase{"Argb8332", GR_FMT_ARGB_8332, {0xE3, 0x40}, {255, 0, 255, 0x40}},
        ToRgbaCase{"Alpha8", GR_FMT_A_8, {0x42}, {255, 255, 255, 0x42}},
        ToRgbaCase{"Intensity8", GR_FMT_I_8, {0x42}, {0x42, 0x42, 0x42, 255}},
        ToRgbaCase{"Ai44", GR_FMT_AI_44, {0x2F}, {255, 255, 255, 34}},
        ToRgbaCase{"Ai88", GR_FMT_AI_88, {0xFF, 0x80}, {255, 255, 255, 128}},
        ToRgbaCase{"P8PlainIsOpaque", GR_FMT_P_8, {2}, {0x10, 0x20, 0x30, 255}},
        ToRgbaCase{"P8From6666KeepsAlpha", GR_FMT_P_8, {2}, {0x10, 0x20, 0x30, 0x80}, GlidePaletteKind::Argb6666},
        ToRgbaCase{"Ap88", GR_FMT_AP_88, {2, 0x33}, {0x10, 0x20, 0x30, 0x33}},
        ToRgbaCase{"Rgb565DepthIsBlack", GR_FMT_RGB_565_DEPTH, {1, 2, 3, 4}, {0, 0, 0, 255}},
        ToRgbaCase{"Argb1555DepthIsClear", GR_FMT_ARGB_1555_DEPTH, {1, 2, 3, 4}, {0, 0, 0, 0}},
        // Y0 U Y1 V with neutral chroma: black, white, then a lone third pixel.
        ToRgbaCase{"YuyvOddWidth",
                   GR_FMT_YUYV_422,
                   {16, 128, 235, 128, 81, 128, 99, 128},
                   {0, 0, 0, 255, 255, 255, 255, 255, 76, 76, 76, 255}},
        ToRgbaCase{"Uyvy", GR_FMT_UYVY_422, {128, 235, 128, 16}, {255, 255, 255, 255, 0, 0, 0, 255}}),
    [](const testing::TestParamInfo<ToRgbaCase>& info) { return std::string(info.param.name); });

TEST(GlideConvert, ThreeComponentsOnlyForFormatsWithoutAlpha) {
  const Bytes rgb565 = {0x00, 0xF8, 0x1F, 0x00};
  // Two pixels of three bytes fill six bytes, which leaves two guards.
  Bytes out(8, kGuard);
  uint32_t components = 3, pitch = 0;
  ASSERT_TRUE(GlideConvertToRGBA(GR_FMT_RGB_565, rgb565.data(), out.data(), &components, &pitch, 2, 1,
                                 GlidePaletteKind::Plain, nullptr));
  EXPECT_EQ(3u, components);
  EXPECT_EQ(6u, pitch);
  EXPECT_EQ((Bytes{255, 0, 0, 0, 0, 255, kGuard, kGuard}), out);

  const Bytes a8 = {7};
  components = 3;
  ASSERT_TRUE(GlideConvertToRGBA(GR_FMT_A_8, a8.data(), out.data(), &components, &pitch, 1, 1,
                                 GlidePaletteKind::Plain, nullptr));
  // A request for three is raised to four when the format carries alpha, so a caller must read the
  // count back before it steps through the pixels.
  EXPECT_EQ(4u, components);
}

TEST(GlideConvert, RowsFollowTheirPitch) {
  // Two rows of a YUYV level of width 3: each source row is two groups.
  const Bytes source = {16, 128, 16, 128, 16, 128, 16, 128, 235, 128, 235, 128, 235, 128, 235, 128};
  // Two rows of three pixels at three bytes each, with no padding between rows. A source step of 3
  // x 2 = 6 bytes instead of 8 would start the second row on leftover black luma and fail the
  // white check.
  Bytes out(18, kGuard);
  uint32_t components = 3, pitch = 0;
  ASSERT_TRUE(GlideConvertToRGBA(GR_FMT_YUYV_422, source.data(), out.data(), &components, &pitch, 3, 2,
                                 GlidePaletteKind::Plain, nullptr));
  EXPECT_EQ(Bytes(9, 0), Bytes(out.begin(), out.begin() + 9));
  EXPECT_EQ(Bytes(9, 255), Bytes(out.begin() + 9, out.end()));
}

TEST(GlideConvert, FromRgba) {
  struct Case {
    uint32_t format;
    Bytes rgba;
    Bytes expected;
  };
  // Alpha is treated differently by each format. ARGB_1555 sets its bit even for alpha 1, which
  // rounding would turn into 0; RGB_555 leaves bit 15 clear and RGB_888 writes 0 in its fourth
  // byte, whatever the alpha. In the ARGB_4444 case, dividing by 17 gives the nibbles 1, 2, 3, 4
  // and the word 0x1234, stored low byte first.
  const Case cases[] = {
      {GR_FMT_RGB_565, {4, 0, 0, 255}, {0x00, 0x00}},  // 4 x 31 / 255 rounds to 0
      {GR_FMT_RGB_565, {5, 0, 0, 255}, {0x00, 0x08}},  // and 5 x 31 / 255 to 1
      {GR_FMT_RGB_565, {0, 255, 0, 0}, {0xE0, 0x07}},
      {GR_FMT_RGB_555, {255, 0, 255, 255}, {0x1F, 0x7C}},
      {GR_FMT_ARGB_1555, {0, 0, 0, 1}, {0x00, 0x80}},
      {GR_FMT_ARGB_4444, {34, 51, 68, 17}, {0x34, 0x12}},
      {GR_FMT_ARGB_8888, {1, 2, 3, 4}, {3, 2, 1, 4}},
      {GR_FMT_RGB_888, {1, 2, 3, 4}, {3, 2, 1, 0}},
  };
  for (const Case& c : cases) {
    // One byte longer than the pixel, for the guard.
    Bytes out(c.expected.size() + 1, kGuard);
    ASSERT_TRUE(GlideConvertFromRGBA(c.format, c.rgba.data(), out.data(), 1, 1)) << c.format;
    EXPECT_EQ(c.expected, Bytes(out.begin(), out.end() - 1)) << c.format;
    EXPECT_EQ(kGuard, out.back()) << c.format;
  }
}

TEST(GlideConvert, SixteenBitWordsRoundTripThroughRgba) {
  // What a game writes through the LFB, it reads back unchanged.
  std::vector<uint16_t> words(65536);
  for (uint32_t i = 0; i < words.size(); i++)
    words[i] = uint16_t(i);
  // Both formats use all 16 bits. RGB_555 could not pass here: it ignores bit 15 on decoding, so
  // 0x801F would come back as 0x001F.
  for (const uint32_t format : {GR_FMT_RGB_565, GR_FMT_ARGB_1555}) {
    Bytes rgba(words.size() * 4);
    uint32_t components = 4, pitch = 0;
    ASSERT_TRUE(GlideConvertToRGBA(format, words.data(), rgba.data(), &components, &pitch, 256, 256,
                                   GlidePaletteKind::Plain, nullptr));
    std::vector<uint16_t> back(words.size());
    ASSERT_TRUE(GlideConvertFromRGBA(format, rgba.data(), back.data(), 256, 256));
    // Holds because encoding rounds to nearest: a 5-bit 1 decodes to 8, and 8 x 31 / 255 is 0.97,
    // which truncation would turn into 0.
    EXPECT_EQ(words, back) << format;
  }
}

TEST(GlideConvert, Rgb888RoundTripKeepsRedAndBlue) {
  // A read-modify-write lock reads the copy to RGBA and writes it back.
  const Bytes memory = {0x10, 0x20, 0x30, 0x00, 0x40, 0x50, 0x60, 0x00};
  Bytes rgba(8);
  uint32_t components = 4, pitch = 0;
  ASSERT_TRUE(GlideConvertToRGBA(GR_FMT_RGB_888, memory.data(), rgba.data(), &components, &pitch, 2, 1,
                                 GlidePaletteKind::Plain, nullptr));
  Bytes back(8);
  ASSERT_TRUE(GlideConvertFromRGBA(GR_FMT_RGB_888, rgba.data(), back.data(), 2, 1));
  EXPECT_EQ(memory, back);

  // A clear writes the same order: red 0x30 lands where the reader finds red.
  Bytes cleared(4);
  ASSERT_TRUE(GlideClearPixels(GR_FMT_RGB_888, GR_COLORFORMAT_ARGB, 0xFF302010, cleared.data(), 0, 0, 1, 1, 0, 0,
                               1, 1));
  EXPECT_EQ((Bytes{0x10, 0x20, 0x30, 0x00}), cleared);
}

TEST(GlideConvert, ClearFillsOnlyInsideTheBuffer) {
  // A 4x3 ARGB_1555 buffer; the clear rectangle reaches past the right and
  // bottom edges and starts left of the buffer in the second case.
  struct Case {
    // The minimum edges are inclusive and the maximum edges exclusive: -5 to 1 clears just column
    // 0, and 1 to 1 clears nothing.
    int32_t minX, minY, maxX, maxY;
    std::array<const char*, 3> rows;  // '#' cleared, '.' untouched
  };
  const Case cases[] = {
      {2, 1, 10, 10, {"....", "..##", "..##"}},
      {-5, -5, 1, 1, {"#...", "....", "...."}},
      {0, 0, 4, 3, {"####", "####", "####"}},
      {1, 2, 1, 9, {"....", "....", "...."}},
  };
  for (const Case& c : cases) {
    std::array<uint16_t, 12> pixels;
    // Refilled for each case, with a value that differs from the clear's result so that untouched
    // pixels can be told apart.
    pixels.fill(0x1234);
    ASSERT_TRUE(GlideClearPixels(GR_FMT_ARGB_1555, GR_COLORFORMAT_ARGB, 0x01FF0000, pixels.data(), 0, 0, 4, 3,
                                 c.minX, c.minY, c.maxX, c.maxY));
    for (int y = 0; y < 3; y++) {
      for (int x = 0; x < 4; x++) {
        // The clear colour has alpha 1 and red 255. Any alpha bit sets bit 15 (0x8000) and full
        // red is 31 << 10 (0x7C00), together 0xFC00.
        const uint16_t expected = c.rows[size_t(y)][x] == '#' ? 0xFC00 : 0x1234;
        EXPECT_EQ(expected, pixels[size_t(y * 4 + x)]) << "clear " << c.minX << "," << c.minY << " at " << x << ","
                                                       << y;
      }
    }
  }
}

TEST(GlideConvert, Failures) {
  // Must exist before the first failing call, as the messages are compared as one complete list at
  // the end.
  test::GlideLogCapture log;
  uint8_t dst[16] = {};
  const uint8_t src[16] = {};
  uint32_t components = 4, pitch = 0;
  EXPECT_FALSE(GlideConvertToRGBA(GR_FMT_YIQ_442, src, dst, &components, &pitch, 1, 1, GlidePaletteKind::Plain,
                                  nullptr));
  // P_8 itself can be decoded; this call fails because its palette is null.
  EXPECT_FALSE(
      GlideConvertToRGBA(GR_FMT_P_8, src, dst, &components, &pitch, 1, 1, GlidePaletteKind::Plain, nullptr));
  // Support differs by direction: RGB_332 decodes to RGBA but cannot be encoded, and A_8 decodes
  // but cannot be cleared.
  EXPECT_FALSE(GlideConvertFromRGBA(GR_FMT_RGB_332, src, dst, 1, 1));
  EXPECT_FALSE(GlideClearPixels(GR_FMT_A_8, GR_COLORFORMAT_ARGB, 0, dst, 0, 0, 1, 1, 0, 0, 1, 1));
  // Without a row to fill the format is never examined.
  EXPECT_TRUE(GlideClearPixels(GR_FMT_A_8, GR_COLORFORMAT_ARGB, 0, dst, 0, 0, 1, 1, 0, 1, 1, 1));
  // Order and count both matter: four failures give four messages, and the empty clear, whose rows
  // run from 1 to 1, must add none.
  EXPECT_EQ((std::vector<std::string>{
                "Unsupported input format for converting to RGBA: GR_FMT_YIQ_442(9)",
                "Paletted format: GR_FMT_P_8 without palette",
                "Unsupported input format for converting from RGBA: GR_FMT_RGB_332(1)",
                "Unsupported input format for clearing: GR_FMT_A_8(11)",
            }),
            log.texts());
  EXPECT_EQ(Bytes(16, 0), Bytes(std::begin(dst), std::end(dst)));
}

}  // namespace
}  // namespace vexa
