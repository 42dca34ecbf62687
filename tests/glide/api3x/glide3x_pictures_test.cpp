// What a 3.x program draws through glide3x.dll with the extensions the
// library's extension string offers, on its own 640x480 screen, lavapipe
// with the validation layer on: pixels read back through grLfbReadRegion.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "glide3x_pictures_fixture.h"

namespace vexa {
namespace {

using namespace test;

// A quad with s and t from 0 to 4 texture widths, its texture mirrored
// (3dfx's SDK test19 draws it): every second copy along each axis shows
// the texture turned over, so the first eighth of each copy shows the far
// quadrant there. Clamped after the first mirror, copies 2 and 3 would
// show the edge texels instead.
TEST_F(Glide3xPictures, TexMirrorMirrorsAtEveryTextureWidth) {
  ASSERT_NE(nullptr, std::strstr(Entry<GetStringFn>("grGetString")(0xA0), "TEXMIRROR"));
  constexpr int32_t kMirror = 2;
  // 8x8 RGB 565: red, green over blue, white quadrants.
  uint16_t texels[64];
  for (uint32_t y = 0; y < 8; y++) {
    for (uint32_t x = 0; x < 8; x++)
      texels[y * 8 + x] = y < 4 ? (x < 4 ? kRed : kGreen) : (x < 4 ? kBlue : kWhite);
  }
  TexInfo info = {3, 3, 0, 0xA, texels};
  Entry<TexFn>("grTexDownloadMipMap")(0, 0, 3, &info);
  Entry<TexFn>("grTexSource")(0, 0, 3, &info);
  Entry<Int3Fn>("grTexClampMode")(0, kMirror, kMirror);
  Entry<Int3Fn>("grTexFilterMode")(0, 0, 0);
  Entry<Int7Fn>("grTexCombine")(0, kFunctionLocal, kFactorZero, kFunctionLocal, kFactorZero, 0, 0);
  Entry<Int5Fn>("grColorCombine")(kFunctionScaleOther, kFactorOne, kLocalConstant, kOtherTexture, 0);
  Entry<LayoutFn>("grVertexLayout")(kParamST0, 8, 1);

  struct Vertex {
    float x, y, s, t;
  };
  // 400 pixels for four widths of 256: a copy every 100 pixels.
  const Vertex a = {0, 0, 0, 0}, b = {400, 0, 1024, 0}, c = {400, 400, 1024, 1024}, d = {0, 400, 0, 1024};
  Draw(std::vector<Vertex>{a, b, c, a, c, d});

  for (uint32_t j = 0; j < 4; j++) {
    for (uint32_t i = 0; i < 4; i++) {
      const bool right = i % 2 == 1;
      const bool bottom = j % 2 == 1;
      const uint16_t expected = bottom ? (right ? kWhite : kBlue) : (right ? kGreen : kRed);
      EXPECT_EQ(expected, Pixel(100 * i + 12, 100 * j + 12)) << "copy " << i << "," << j;
    }
  }
}

// The fog coordinate of each vertex picks the fog-table entry, in place of
// the depth: a table of no fog up to entry 31 and full fog from 32 on.
TEST_F(Glide3xPictures, FogCoordinatesPickTheirTableEntry) {
  ASSERT_NE(nullptr, std::strstr(Entry<GetStringFn>("grGetString")(0xA0), "FOGCOORD"));
  constexpr int32_t kFogWithTableOnFogCoord = 1;
  uint8_t table[64];
  for (uint32_t i = 0; i < 64; i++)
    table[i] = i < 32 ? 0 : 255;
  Entry<FogTableFn>("grFogTable")(table);
  Entry<ColorFn>("grFogColorValue")(0x00FF0000);
  Entry<Int1Fn>("grFogMode")(kFogWithTableOnFogCoord);
  Entry<LayoutFn>("grVertexLayout")(kParamFogExt, 8, 1);
  ConstantColor(0xFF0000FF);

  struct Vertex {
    float x, y, fog;
  };
  const auto triangle = [](float left, float fog) {
    return std::vector<Vertex>{{left, 100, fog}, {left + 200, 100, fog}, {left + 100, 300, fog}};
  };
  Draw(triangle(60, 10));
  Draw(triangle(360, 50));
  EXPECT_EQ(kBlue, Pixel(160, 150)) << "fog coordinate 10";
  EXPECT_EQ(kRed, Pixel(460, 150)) << "fog coordinate 50";
}

// A decal drawn in the plane of its wall shows in front of it or behind it
// by the sign of its depth bias, in Z and W buffering.
TEST_F(Glide3xPictures, DepthBiasDecidesBetweenCoplanarPolygons) {
  struct Vertex {
    float x, y, z, w;
  };
  const std::vector<Vertex> plane = {{100, 100, 32768, 1000}, {540, 100, 32768, 1000}, {320, 400, 32768, 1000}};
  Entry<LayoutFn>("grVertexLayout")(kParamZ, 8, 1);
  Entry<LayoutFn>("grVertexLayout")(kParamW, 12, 1);
  Entry<Int1Fn>("grDepthBufferFunction")(1);  // less
  for (const int32_t mode : {1, 2}) {         // Z, W buffering
    Entry<Int1Fn>("grDepthBufferMode")(mode);
    for (const int32_t level : {-400, 400}) {
      Entry<ClearFn>("grBufferClear")(kBackdrop, 0, 0xFFFF);
      Entry<Int1Fn>("grDepthBiasLevel")(0);
      ConstantColor(0xFFFF0000);
      Draw(plane);
      Entry<Int1Fn>("grDepthBiasLevel")(level);
      ConstantColor(0xFF00FF00);
      Draw(plane);
      EXPECT_EQ(level < 0 ? kGreen : kRed, Pixel(320, 200)) << "mode " << mode << " level " << level;
    }
  }
}

// A program keys out its colour through what the extension string names:
// the chroma-range extension is not named (its entry points do nothing), so
// it keys with the plain chroma key. The keyed triangle leaves the backdrop
// and the other draws.
TEST_F(Glide3xPictures, ChromaKeyThroughTheOfferedExtensionKeysOut) {
  constexpr uint32_t kKey = 0x0000FF00;
  ASSERT_EQ(nullptr, std::strstr(Entry<GetStringFn>("grGetString")(0xA0), "CHROMARANGE"));
  Entry<Int1Fn>("grChromakeyMode")(1);  // enable
  Entry<ColorFn>("grChromakeyValue")(kKey);
  struct Vertex {
    float x, y;
  };
  const auto triangle = [](float left) {
    return std::vector<Vertex>{{left, 100}, {left + 200, 100}, {left + 100, 300}};
  };
  ConstantColor(0xFF000000 | kKey);
  Draw(triangle(60));
  ConstantColor(0xFFFF0000);
  Draw(triangle(360));
  EXPECT_EQ(kBackdrop565, Pixel(160, 150)) << "keyed";
  EXPECT_EQ(kRed, Pixel(460, 150)) << "not keyed";
}

}  // namespace
}  // namespace vexa
