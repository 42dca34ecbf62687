#pragma once

// A 3.x program drawing through glide3x.dll on its own 640x480 screen,
// lavapipe with the validation layer on: a window opened at 640x480, pixels
// read back through the LFB, and a test failing on any error or validation
// line of the library's log.

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "glide3x_entry.h"
#include "support/log_watch.h"
#include "support/win32_env.h"
#include "support/win32_test_window.h"

namespace vexa::test {

using GetStringFn = const char* __stdcall(uint32_t);
using FogTableFn = void __stdcall(const uint8_t*);

// Glide codes: combine selections.
constexpr int32_t kFunctionLocal = 1;
constexpr int32_t kFunctionScaleOther = 3;
constexpr int32_t kFactorZero = 0;
constexpr int32_t kFactorOne = 8;
constexpr int32_t kLocalConstant = 1;
constexpr int32_t kOtherTexture = 1;
constexpr int32_t kOtherConstant = 2;

// A 3.x texture description: LODs and aspect as log2 codes.
struct TexInfo {
  int32_t smallLodLog2, largeLodLog2, aspectRatioLog2, format;
  void* data;
};
using TexFn = void __stdcall(int32_t, uint32_t, uint32_t, TexInfo*);

// A vertex of XY and ST0 at offsets 0 and 8.
struct TexturedVertex {
  float x, y, s, t;
};

// A square of `size` pixels at (left, top) showing the whole texture.
inline std::vector<TexturedVertex> TexturedSquare(float left, float top, float size) {
  const TexturedVertex a = {left, top, 0, 0}, b = {left + size, top, 256, 0}, c = {left + size, top + size, 256, 256},
                       d = {left, top + size, 0, 256};
  return {a, b, c, a, c, d};
}

// The lock record, as 3.x programs declare it.
struct LfbInfo {
  int32_t size = sizeof(LfbInfo);
  void* lfbPtr = nullptr;
  uint32_t strideInBytes = 0;
  int32_t writeMode = 0;
  int32_t origin = 0;
};
using LfbLockFn = int32_t __stdcall(int32_t, int32_t, int32_t, int32_t, int32_t, LfbInfo*);
using LfbUnlockFn = int32_t __stdcall(int32_t, int32_t);
constexpr int32_t kLfbReadOnly = 0;
constexpr int32_t kLfbWriteOnly = 1;
constexpr int32_t kLfbMode888 = 4;
constexpr int32_t kLfbMode8888 = 5;

class Glide3xPictures : public testing::Test {
protected:
  Glide3xPictures() : m_debug("VEXA_DEBUG", "validation") {}

  void SetUp() override {
    ASSERT_TRUE(m_log.available()) << "run through tools/screen-test";
    ASSERT_TRUE(Glide3x().loaded());
    Entry<VoidFn>("grGlideInit")();
    // 640x480 at 60 Hz, ARGB, upper-left origin, two colour buffers, one aux.
    ASSERT_NE(0u, Entry<WinOpenFn>("grSstWinOpen")(uintptr_t(m_window.handle()), 7, 0, 0, 0, 2, 1));
    Entry<LayoutFn>("grVertexLayout")(kParamXY, 0, 1);
    Entry<ClearFn>("grBufferClear")(kBackdrop, 0, 0);
  }

  void TearDown() override {
    Entry<VoidFn>("grGlideShutdown")();
    for (const std::string& line : m_log.lines()) {
      EXPECT_EQ(std::string::npos, line.find("err:   ")) << line;
      EXPECT_EQ(std::string::npos, line.find("VUID")) << line;
    }
  }

  // The draws' colour: the constant colour, or the texture of TMU 0.
  static void ConstantColor(uint32_t argb) {
    Entry<Int5Fn>("grColorCombine")(kFunctionScaleOther, kFactorOne, kLocalConstant, kOtherConstant, 0);
    Entry<ColorFn>("grConstantColorValue")(argb);
  }

  template <typename Vertex>
  static void Draw(const std::vector<Vertex>& vertices) {
    Entry<ArrayFn>("grDrawVertexArrayContiguous")(kTriangles, uint32_t(vertices.size()), vertices.data(),
                                                  sizeof(Vertex));
  }

  static uint16_t Pixel(uint32_t x, uint32_t y) {
    uint16_t pixel = 0;
    EXPECT_NE(0, Entry<ReadRegionFn>("grLfbReadRegion")(1, x, y, 1, 1, 2, &pixel)) << x << "," << y;
    return pixel;
  }

  // The back buffer's pixels of a rectangle as 0xAARRGGBB, row after row,
  // through one read lock in 8888.
  static std::vector<uint32_t> Argbs(uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
    std::vector<uint32_t> pixels(size_t(width) * height);
    LfbInfo info;
    if (!Entry<LfbLockFn>("grLfbLock")(kLfbReadOnly, kBackBuffer, kLfbMode8888, 0, 0, &info)) {
      ADD_FAILURE() << "no read lock";
      return pixels;
    }
    for (uint32_t row = 0; row < height; row++) {
      const auto* source = static_cast<const uint8_t*>(info.lfbPtr) + size_t(y + row) * info.strideInBytes;
      std::memcpy(&pixels[size_t(row) * width], source + size_t(x) * 4, size_t(width) * 4);
    }
    Entry<LfbUnlockFn>("grLfbUnlock")(kLfbReadOnly, kBackBuffer);
    return pixels;
  }

  // The back buffer's pixel as 0xRRGGBB.
  static uint32_t Rgb(uint32_t x, uint32_t y) { return Argbs(x, y, 1, 1)[0] & 0xFFFFFF; }

  test::ScopedEnv m_debug;
  test::LogWatch m_log{"glide3x.log"};
  test::TestWindow m_window;
};

}  // namespace vexa::test
