// The 1.x linear frame buffer on an open output: the pointer exports
// between grLfbBegin and grLfbEnd and the region copies, on the window's
// buffers on its own 640x480 screen, lavapipe with the validation layer on.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "glide/api2x/glide2x_device.h"
#include "glide/api2x/glide2x_types.h"
#include "glide/glide_common_texture.h"
#include "glide/glide_draw_targets.h"
#include "glide/glide_swap_chain.h"
#include "support/log_watch.h"
#include "support/win32_env.h"
#include "support/win32_test_window.h"

GLIDE2X_ENTRY void glide1x_grGlideInit();
GLIDE2X_ENTRY FxBool grSstOpen(GrScreenResolution_t resolution, GrScreenRefresh_t refresh,
                               GrColorFormat_t colorFormat, GrOriginLocation_t origin, FxI32 unused,
                               FxI32 colorBuffers);
GLIDE2X_ENTRY void grLfbBegin();
GLIDE2X_ENTRY void grLfbEnd();
GLIDE2X_ENTRY void* grLfbGetReadPtr(GrBuffer_t buffer);
GLIDE2X_ENTRY void* grLfbGetWritePtr(GrBuffer_t buffer);
GLIDE2X_ENTRY void grLfbWriteMode(GrLfbWriteMode_t mode);
GLIDE2X_ENTRY void glide1x_guFbReadRegion(FxI32 x, FxI32 y, FxI32 width, FxI32 height, void* destination,
                                          FxI32 stride);
GLIDE2X_ENTRY void glide1x_guFbWriteRegion(FxI32 x, FxI32 y, FxI32 width, FxI32 height, const void* source,
                                           FxI32 stride);
GLIDE2X_ENTRY FxBool guFbReadRegion(FxI32 x, FxI32 y, FxI32 width, FxI32 height, void* dst, FxI32 stride);
GLIDE2X_ENTRY FxBool guFbWriteRegion(FxI32 x, FxI32 y, FxI32 width, FxI32 height, const void* src, FxI32 stride);
GLIDE2X_ENTRY void grDrawTriangle(const GrVertex* a, const GrVertex* b, const GrVertex* c);

namespace vexa {
namespace {

// 1.x games address the buffer 1024 pixels a row, whatever the screen.
constexpr size_t kPitchBytes = 2048;
constexpr GrLfbWriteMode_t kMode565 = 0;
constexpr int kSide = 16;

using Block = std::array<std::array<uint16_t, kSide>, kSide>;

// 565 words using every bit, different for each pixel and each seed.
Block Pattern(uint16_t seed) {
  Block block = {};
  for (int y = 0; y < kSide; y++)
    for (int x = 0; x < kSide; x++)
      block[y][x] = uint16_t((x * 0x0843 + y * 0x1F21 + seed) ^ (seed << 5));
  return block;
}

class Glide1xLfb : public testing::Test {
protected:
  Glide1xLfb() : m_debug("VEXA_DEBUG", "validation") {}

  void SetUp() override {
    ASSERT_TRUE(m_log.available()) << "run through tools/screen-test";
    glide1x_grGlideInit();
    m_device = Glide2xSlot().Get();
    ASSERT_NE(nullptr, m_device);
    SetActiveWindow(m_window.handle());
    ASSERT_EQ(m_window.handle(), GetActiveWindow());
    // 640x480 at 60 Hz, ARGB, upper-left origin, double buffered.
    ASSERT_EQ(1, grSstOpen(7, 0, 0, 0, 0, 2));
  }

  void TearDown() override {
    Glide2xSlot().Destroy();
    for (const std::string& line : m_log.lines())
      EXPECT_EQ(std::string::npos, line.find("err:   ")) << line;
  }

  Rc<GlideCommonTexture> BackBuffer() {
    Rc<GlideCommonTexture> texture;
    EXPECT_TRUE(m_device->SwapChain()->GetBufferTexture(GlideSwapChain::BackBuffer, texture));
    return texture;
  }

  // A white triangle right of the copied blocks: the draw takes what the
  // game wrote to the GPU first, and the next lock reads the image back.
  static void DrawAside() {
    const test::Glide2xVertex v[3] = {test::glideVertex(300, 300, 255, 255, 255),
                                      test::glideVertex(500, 300, 255, 255, 255),
                                      test::glideVertex(400, 450, 255, 255, 255)};
    grDrawTriangle(reinterpret_cast<const GrVertex*>(&v[0]), reinterpret_cast<const GrVertex*>(&v[1]),
                   reinterpret_cast<const GrVertex*>(&v[2]));
  }

  test::ScopedEnv m_debug;
  test::LogWatch m_log{"glide1x_layer_test.log"};
  test::TestWindow m_window;
  GlideDevice* m_device = nullptr;
};

// The pointer works only between grLfbBegin and grLfbEnd, which releases
// the lock it took.
TEST_F(Glide1xLfb, WritePointerIsReleasedByEnd) {
  EXPECT_EQ(nullptr, grLfbGetWritePtr(1));
  EXPECT_FALSE(BackBuffer()->IsLocked());

  grLfbBegin();
  EXPECT_NE(nullptr, grLfbGetWritePtr(1));
  EXPECT_TRUE(BackBuffer()->IsLocked());
  grLfbEnd();
  EXPECT_FALSE(BackBuffer()->IsLocked());
  EXPECT_EQ(nullptr, grLfbGetWritePtr(1));
  grLfbEnd();
  EXPECT_FALSE(BackBuffer()->IsLocked());
}

// No board has a fourth buffer: null each time, one warning per process.
TEST_F(Glide1xLfb, ReadPointerOfAFourthBufferIsRefused) {
  grLfbBegin();
  EXPECT_EQ(nullptr, grLfbGetReadPtr(3));
  EXPECT_EQ(nullptr, grLfbGetReadPtr(3));
  grLfbEnd();
  EXPECT_EQ(1u, m_log.count("warn:  Unexpected buffer lock: 3"));
}

// 565 words written through the pointer at the 1.x pitch reach the GPU and
// come back unchanged through guFbReadRegion; the region write comes back
// through the read pointer the same way.
TEST_F(Glide1xLfb, Blocks565RoundTripAtThe1xPitch) {
  constexpr int kWriteX = 40, kWriteY = 30;
  const Block written = Pattern(0x5A3C);
  grLfbWriteMode(kMode565);
  grLfbBegin();
  auto* pixels = static_cast<uint8_t*>(grLfbGetWritePtr(1));
  ASSERT_NE(nullptr, pixels);
  for (int y = 0; y < kSide; y++)
    std::memcpy(pixels + (kWriteY + y) * kPitchBytes + kWriteX * 2, written[y].data(), kSide * 2);
  grLfbEnd();
  DrawAside();

  // Rows 64 bytes apart: each row's second half stays as it was.
  constexpr uint16_t kUntouched = 0xBEEF;
  std::array<std::array<uint16_t, 2 * kSide>, kSide> read;
  for (auto& row : read)
    row.fill(kUntouched);
  glide1x_guFbReadRegion(kWriteX, kWriteY, kSide, kSide, read.data(), 2 * kSide * 2);
  for (int y = 0; y < kSide; y++) {
    for (int x = 0; x < kSide; x++) {
      EXPECT_EQ(written[y][x], read[y][x]) << x << "," << y;
      EXPECT_EQ(kUntouched, read[y][kSide + x]) << x << "," << y;
    }
  }
  uint16_t drawn = 0;
  glide1x_guFbReadRegion(400, 350, 1, 1, &drawn, 2);
  EXPECT_EQ(0xFFFF, drawn);

  constexpr int kRegionX = 100, kRegionY = 60;
  const Block region = Pattern(0x0F0F);
  glide1x_guFbWriteRegion(kRegionX, kRegionY, kSide, kSide, region.data(), kSide * 2);
  DrawAside();
  grLfbBegin();
  const auto* back = static_cast<const uint8_t*>(grLfbGetReadPtr(1));
  ASSERT_NE(nullptr, back);
  for (int y = 0; y < kSide; y++) {
    std::array<uint16_t, kSide> row;
    std::memcpy(row.data(), back + (kRegionY + y) * kPitchBytes + kRegionX * 2, kSide * 2);
    EXPECT_EQ(region[y], row) << y;
  }
  grLfbEnd();
}

// A negative width or height is an empty rectangle: nothing of the game's
// memory is written, and the buffer is not left locked.
TEST_F(Glide1xLfb, RegionsOfNegativeSizeCopyNothing) {
  constexpr uint16_t kUntouched = 0xBEEF;
  std::array<uint16_t, kSide * kSide> memory;
  memory.fill(kUntouched);
  glide1x_guFbReadRegion(0, 0, -kSide, kSide, memory.data(), kSide * 2);
  glide1x_guFbReadRegion(0, 0, kSide, -kSide, memory.data(), kSide * 2);
  for (const uint16_t word : memory)
    ASSERT_EQ(kUntouched, word);
  EXPECT_FALSE(BackBuffer()->IsLocked());
}

// The 2.x region calls on the same device refuse what would copy whole
// rows past the rectangle: negative sizes, and a negative read stride.
TEST_F(Glide1xLfb, Glide2xRegionsOfNegativeSizeAreRefused) {
  constexpr uint16_t kUntouched = 0xBEEF;
  std::array<uint16_t, kSide * kSide> memory;
  memory.fill(kUntouched);
  EXPECT_FALSE(guFbReadRegion(0, 0, -kSide, kSide, memory.data(), kSide * 2));
  EXPECT_FALSE(guFbReadRegion(0, 0, kSide, -kSide, memory.data(), kSide * 2));
  EXPECT_FALSE(guFbReadRegion(0, 0, kSide, kSide, memory.data() + kSide * (kSide - 1), -kSide * 2));
  for (const uint16_t word : memory)
    ASSERT_EQ(kUntouched, word);
  EXPECT_FALSE(guFbWriteRegion(0, 0, -kSide, kSide, memory.data(), kSide * 2));
  EXPECT_FALSE(guFbWriteRegion(0, 0, kSide, -kSide, memory.data(), kSide * 2));
  // A sound rectangle still copies.
  EXPECT_TRUE(guFbReadRegion(0, 0, kSide, kSide, memory.data(), kSide * 2));
  EXPECT_FALSE(BackBuffer()->IsLocked());
}

}  // namespace
}  // namespace vexa
