// Pictures a 3.x program draws through glide3x.dll where the board and a
// literal reading of the API differ, or where Vulkan reads a Glide value
// differently: disabled mip-mapping, LOD bias, the 888 LFB words, the 3.x
// depth bias and blend factor 15.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "glide3x_pictures_fixture.h"

namespace vexa {
namespace {

using namespace test;

using FloatBiasFn = void __stdcall(int32_t, float);
using Int4Fn = void __stdcall(int32_t, int32_t, int32_t, int32_t);
using Int2Fn = void __stdcall(int32_t, int32_t);

struct Vertex2 {
  float x, y;
};

// A 64x64 texture with the levels 64, 32 and 16 white, red and blue, point
// sampled, on TMU 0, its colour drawn as it is.
class Glide3xMipMaps : public Glide3xPictures {
protected:
  void SetUp() override {
    Glide3xPictures::SetUp();
    if (HasFatalFailure())
      return;
    const uint16_t colors[] = {kWhite, kRed, kBlue};
    for (uint32_t level = 0, size = 64; level < 3; level++, size /= 2)
      m_texels.insert(m_texels.end(), size * size, colors[level]);
    TexInfo info = {4, 6, 0, 0xA, m_texels.data()};
    Entry<TexFn>("grTexDownloadMipMap")(0, 0, 3, &info);
    Entry<TexFn>("grTexSource")(0, 0, 3, &info);
    Entry<Int3Fn>("grTexFilterMode")(0, 0, 0);
    Entry<Int7Fn>("grTexCombine")(0, kFunctionLocal, kFactorZero, kFunctionLocal, kFactorZero, 0, 0);
    Entry<Int5Fn>("grColorCombine")(kFunctionScaleOther, kFactorOne, kLocalConstant, kOtherTexture, 0);
    Entry<LayoutFn>("grVertexLayout")(kParamST0, 8, 1);
  }

  std::vector<uint16_t> m_texels;
};

// Drawn at 1, 2 and 4 texels a pixel: with mip-mapping disabled the board
// samples the largest level alone (3dfx's test29 downloads only that one),
// with nearest mip-mapping the level of each size.
TEST_F(Glide3xMipMaps, DisabledMipMappingSamplesOnlyTheLargestLevel) {
  constexpr int32_t kDisable = 0;
  constexpr int32_t kNearest = 1;
  struct Case {
    int32_t mode;
    uint16_t at64, at32, at16;
  };
  const Case cases[] = {
      {kDisable, kWhite, kWhite, kWhite},
      {kNearest, kWhite, kRed, kBlue},
  };
  for (const Case& c : cases) {
    Entry<ClearFn>("grBufferClear")(kBackdrop, 0, 0);
    Entry<Int3Fn>("grTexMipMapMode")(0, c.mode, 0);
    Draw(TexturedSquare(10, 10, 64));
    Draw(TexturedSquare(110, 10, 32));
    Draw(TexturedSquare(210, 10, 16));
    EXPECT_EQ(c.at64, Pixel(40, 40)) << "mode " << c.mode;
    EXPECT_EQ(c.at32, Pixel(125, 25)) << "mode " << c.mode;
    EXPECT_EQ(c.at16, Pixel(218, 18)) << "mode " << c.mode;
  }
}

// A 64x64 texture of black and white texels in a checkerboard, one level,
// drawn minified (2:1) and magnified (1:2) with the minification and
// magnification filters set apart, both ways round. The board filters a
// minified texture with the minification filter also with mip-mapping off;
// point sampling gives pure black or white, bilinear filtering a grey.
TEST_F(Glide3xPictures, MinifiedTexturesTakeTheMinificationFilter) {
  constexpr int32_t kPoint = 0;
  constexpr int32_t kBilinear = 1;
  constexpr int32_t kMipMapDisable = 0;
  constexpr int32_t kMipMapNearest = 1;
  std::vector<uint16_t> texels(64 * 64);
  for (uint32_t i = 0; i < texels.size(); i++)
    texels[i] = (i % 64 + i / 64) % 2 ? kWhite : 0x0000;
  TexInfo info = {6, 6, 0, 0xA, texels.data()};
  Entry<TexFn>("grTexDownloadMipMap")(0, 0, 3, &info);
  Entry<TexFn>("grTexSource")(0, 0, 3, &info);
  Entry<Int7Fn>("grTexCombine")(0, kFunctionLocal, kFactorZero, kFunctionLocal, kFactorZero, 0, 0);
  Entry<Int5Fn>("grColorCombine")(kFunctionScaleOther, kFactorOne, kLocalConstant, kOtherTexture, 0);
  Entry<LayoutFn>("grVertexLayout")(kParamST0, 8, 1);

  struct Case {
    int32_t mipMapMode, minFilter, magFilter;
    float size;     // of the square the texture covers, in pixels
    bool filtered;  // grey rather than black and white
  };
  const Case cases[] = {
      {kMipMapDisable, kBilinear, kPoint, 32, true},   {kMipMapDisable, kPoint, kBilinear, 32, false},
      {kMipMapNearest, kBilinear, kPoint, 32, true},   {kMipMapNearest, kPoint, kBilinear, 32, false},
      {kMipMapDisable, kBilinear, kPoint, 128, false}, {kMipMapDisable, kPoint, kBilinear, 128, true},
  };
  for (const Case& c : cases) {
    Entry<ClearFn>("grBufferClear")(kBackdrop, 0, 0);
    Entry<Int3Fn>("grTexMipMapMode")(0, c.mipMapMode, 0);
    Entry<Int3Fn>("grTexFilterMode")(0, c.minFilter, c.magFilter);
    Draw(TexturedSquare(100, 100, c.size));
    const std::vector<uint32_t> pixels = Argbs(100, 100, uint32_t(c.size), uint32_t(c.size));
    uint32_t pure = 0, grey = 0;
    // The inside of the square: its edges clamp to the texture's border.
    for (uint32_t y = 2; y + 2 < uint32_t(c.size); y++) {
      for (uint32_t x = 2; x + 2 < uint32_t(c.size); x++) {
        const uint32_t red = pixels[y * uint32_t(c.size) + x] >> 16 & 0xFF;
        pure += red <= 2 || red >= 253;
        grey += red >= 40 && red <= 215;
      }
    }
    const uint32_t inside = (uint32_t(c.size) - 4) * (uint32_t(c.size) - 4);
    EXPECT_EQ(c.filtered ? inside : 0u, grey) << "mip-map mode " << c.mipMapMode << " filters " << c.minFilter << ","
                                              << c.magFilter << " size " << c.size;
    EXPECT_EQ(c.filtered ? 0u : inside, pure) << "mip-map mode " << c.mipMapMode << " filters " << c.minFilter
                                              << "," << c.magFilter << " size " << c.size;
  }
}

// A bias beyond the driver's limit (16 on lavapipe) reaches the sampler
// clamped to it, on either side: the smallest level at one texel a pixel,
// the largest at four; the validation layer sees no invalid sampler.
TEST_F(Glide3xMipMaps, LodBiasBeyondTheDriversLimitIsClamped) {
  constexpr int32_t kNearest = 1;
  Entry<Int3Fn>("grTexMipMapMode")(0, kNearest, 0);
  Entry<FloatBiasFn>("grTexLodBiasValue")(0, 20.0f);
  Draw(TexturedSquare(10, 10, 64));
  Entry<FloatBiasFn>("grTexLodBiasValue")(0, -20.0f);
  Draw(TexturedSquare(210, 10, 16));
  EXPECT_EQ(kBlue, Pixel(40, 40));
  EXPECT_EQ(kWhite, Pixel(218, 18));
}

// 3dfx's SDK test12 writes the 888 mode as one 32-bit word a pixel, xRGB,
// at a row pitch of strideInBytes / 4 words; the top byte does not count.
TEST_F(Glide3xPictures, Lfb888TakesOneWordAPixel) {
  LfbInfo info;
  ASSERT_NE(0, Entry<LfbLockFn>("grLfbLock")(kLfbWriteOnly, kBackBuffer, kLfbMode888, 0, 0, &info));
  EXPECT_EQ(640u * 4, info.strideInBytes);
  auto* words = static_cast<uint32_t*>(info.lfbPtr);
  const uint32_t pitch = info.strideInBytes >> 2;
  const uint32_t bands[] = {0x5AFF0000, 0xA500FF00, 0xFF0000FF, 0x00123456};
  for (uint32_t y = 0; y < 480; y++) {
    for (uint32_t x = 0; x < 640; x++)
      words[y * pitch + x] = bands[y / 120];
  }
  ASSERT_NE(0, Entry<LfbUnlockFn>("grLfbUnlock")(kLfbWriteOnly, kBackBuffer));
  for (uint32_t band = 0; band < 4; band++) {
    for (const uint32_t x : {0u, 321u, 639u})
      EXPECT_EQ(bands[band] & 0xFFFFFF, Rgb(x, band * 120 + 60)) << "band " << band << " x " << x;
  }
}

// A polygon over a wall at depth 30000: the 3.x bias level counts with all
// its 32 bits, the sum clamped by the depth range. A 16-bit bias would
// read 40000 as -25536 and 65536 as 0 and draw the polygon in front.
TEST_F(Glide3xPictures, DepthBiasKeepsAllThirtyTwoBits) {
  struct Vertex {
    float x, y, z;
  };
  const auto plane = [](float z) {
    return std::vector<Vertex>{{100, 100, z}, {540, 100, z}, {320, 400, z}};
  };
  struct Case {
    float z;
    int32_t level;
    bool inFront;
  };
  const Case cases[] = {
      {0, 20000, true},
      {0, 40000, false},
      {20000, 65536, false},
      {20000, -65536, true},
  };
  Entry<LayoutFn>("grVertexLayout")(kParamZ, 8, 1);
  Entry<Int1Fn>("grDepthBufferFunction")(1);  // less
  Entry<Int1Fn>("grDepthBufferMode")(1);      // Z buffering
  for (const Case& c : cases) {
    Entry<ClearFn>("grBufferClear")(kBackdrop, 0, 0xFFFF);
    Entry<Int1Fn>("grDepthBiasLevel")(0);
    ConstantColor(0xFFFF0000);
    Draw(plane(30000));
    Entry<Int1Fn>("grDepthBiasLevel")(c.level);
    ConstantColor(0xFF00FF00);
    Draw(plane(c.z));
    EXPECT_EQ(c.inFront ? kGreen : kRed, Pixel(320, 200)) << "z " << c.z << " level " << c.level;
  }
}

// Under the alpha mask the clear writes its alpha argument, whatever the
// colour's top byte holds: games blend with the destination alpha after it.
// The whole buffer, a clip window's rectangle of it, and with the depth
// buffer cleared too.
TEST_F(Glide3xPictures, ClearWritesItsAlphaArgumentUnderTheAlphaMask) {
  struct Case {
    uint32_t color, alpha;
    bool clipped, depth;
    uint32_t expected;
  };
  const Case cases[] = {
      {0x00204060, 0xC0, false, false, 0xC0204060}, {0xFF204060, 0x00, false, false, 0x00204060},
      {0x00204060, 0xC0, true, false, 0xC0204060},  {0xFF204060, 0x00, true, false, 0x00204060},
      {0x00204060, 0xC0, false, true, 0xC0204060},
  };
  Entry<Int2Fn>("grColorMask")(1, 1);
  for (const Case& c : cases) {
    Entry<ClearFn>("grBufferClear")(0x80808080, 0x80, 0xFFFF);
    Entry<Int1Fn>("grDepthBufferMode")(c.depth ? 1 : 0);
    if (c.clipped)
      Entry<Int4Fn>("grClipWindow")(100, 100, 200, 200);
    Entry<ClearFn>("grBufferClear")(c.color, c.alpha, 0);
    Entry<Int4Fn>("grClipWindow")(0, 0, 640, 480);
    const auto label = [&] {
      return testing::Message() << std::hex << "colour " << c.color << " alpha " << c.alpha << " clipped "
                                << c.clipped << " depth " << c.depth;
    };
    EXPECT_EQ(c.expected, Argbs(150, 150, 1, 1)[0]) << label();
    EXPECT_EQ(c.clipped ? 0x80808080 : c.expected, Argbs(50, 50, 1, 1)[0]) << label();
  }
}

// Factor 15: alpha saturate, min(As, 1 - Ad), as the source factor; as the
// destination factor the pre-fog colour: the source colour itself with fog
// off, ONE with a warning with fog on. A source of alpha 0.5 over
// destination alpha 0.75, 0 and 0.25; then (ONE, PREFOG_COLOR) of
// (64, 128, 192) over (128, 64, 32), with fog off, on (a table of zeros:
// the fog changes no colour) and off again, which only the fog mode tells
// apart.
TEST_F(Glide3xPictures, BlendFactorFifteen) {
  constexpr int32_t kZero = 0;
  constexpr int32_t kOne = 4;
  constexpr int32_t kFifteen = 15;
  constexpr int32_t kFogOff = 0;
  constexpr int32_t kFogTableOnQ = 2;
  struct Case {
    int32_t source, destination, fogMode;
    uint32_t clearColor, clearAlpha, color, expected;
  };
  const Case cases[] = {
      {kFifteen, kZero, kFogOff, kBackdrop, 0xC0, 0x80FFFFFF, 0x3F3F3F},
      {kFifteen, kZero, kFogOff, kBackdrop, 0x00, 0x80FFFFFF, 0x808080},
      {kFifteen, kZero, kFogOff, kBackdrop, 0x40, 0x80FFFFFF, 0x808080},
      {kOne, kFifteen, kFogOff, 0x00804020, 0xFF, 0x804080C0, 0x60A0D8},
      {kOne, kFifteen, kFogTableOnQ, 0x00804020, 0xFF, 0x804080C0, 0xC0C0E0},
      {kOne, kFifteen, kFogOff, 0x00004000, 0xFF, 0x80400000, 0x400000},
  };
  const uint8_t noFog[64] = {};
  Entry<FogTableFn>("grFogTable")(noFog);
  Entry<Int2Fn>("grColorMask")(1, 1);
  // The constant alpha as the draws' alpha.
  Entry<Int5Fn>("grAlphaCombine")(kFunctionLocal, kFactorZero, kLocalConstant, kOtherConstant, 0);
  for (const Case& c : cases) {
    // The clear writes its alpha argument under the alpha mask.
    Entry<ClearFn>("grBufferClear")(c.clearAlpha << 24 | c.clearColor, c.clearAlpha, 0);
    Entry<Int4Fn>("grAlphaBlendFunction")(c.source, c.destination, kOne, kZero);
    Entry<Int1Fn>("grFogMode")(c.fogMode);
    ConstantColor(c.color);
    Draw(std::vector<Vertex2>{{100, 100}, {540, 100}, {320, 400}});
    const uint32_t seen = Rgb(320, 200);
    for (const uint32_t shift : {0u, 8u, 16u}) {
      EXPECT_NEAR(int((c.expected >> shift) & 0xFF), int((seen >> shift) & 0xFF), 1)
          << "factors " << c.source << "," << c.destination << " fog " << c.fogMode << " clear alpha "
          << c.clearAlpha << " seen " << std::hex << seen;
    }
  }
  EXPECT_EQ(1u, m_log.count("Pre-fog colour blend (GR_BLEND_PREFOG_COLOR) is unsupported: blending with ONE"));
}

}  // namespace
}  // namespace vexa
