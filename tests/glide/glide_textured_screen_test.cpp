// Textured draws as the screen shows them: a window on its own 640x480
// screen, the colour combine taking TMU 0's texture as it is, point
// sampled.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "glide_screen_fixture.h"

namespace vexa {
namespace {

class GlideTexturedScreenTest : public test::GlideScreenTest {
protected:
  void SetUp() override {
    GlideScreenTest::SetUp();
    // Scale other by one, other = the texture.
    state().SetColorCombine(3, 8, 0, 1, 0);
  }

  GlideTMU& tmu0() { return *m_device.GetTMU(0); }

  // The screen once the pixel at (x, y) shows the colour given.
  test::ScreenCapture DrawSquare(float side, uint32_t x, uint32_t y, const std::array<int, 3>& rgb) {
    m_device.BufferClear(0, 0, 0);
    test::drawTexturedSquare(m_device, side);
    return ShowFrame(x, y, rgb);
  }
};

// An 8x8 RGB_565 checkerboard over 256x256 pixels: blocks of 32 pixels,
// each exactly its texel's colour up to its edges.
TEST_F(GlideTexturedScreenTest, CheckerboardTexelsFillTheirPixelBlocks) {
  ASSERT_TRUE(test::useCheckerboardTexture(m_device));
  const test::ScreenCapture screen = DrawSquare(256, 255, 255, {255, 0, 0});
  for (uint32_t block = 0; block < 64; block++) {
    const uint32_t bx = block % 8, by = block / 8;
    const std::array<int, 3> expected = (bx + by) % 2 ? std::array<int, 3>{0, 0, 255} : std::array<int, 3>{255, 0, 0};
    for (uint32_t dy : {0u, 1u, 16u, 30u, 31u}) {
      for (uint32_t dx : {0u, 1u, 16u, 30u, 31u})
        ASSERT_EQ(expected, Rgb(screen, bx * 32 + dx, by * 32 + dy)) << "block " << bx << "," << by;
    }
  }
  // Outside the square: the clear.
  EXPECT_EQ((std::array<int, 3>{0, 0, 0}), Rgb(screen, 256, 100));
  EXPECT_EQ((std::array<int, 3>{0, 0, 0}), Rgb(screen, 100, 256));
}

// A P_8 texture shows the palette of the moment: downloading another one
// changes the screen without any texel download.
TEST_F(GlideTexturedScreenTest, PaletteDownloadsRecolourTheSameTexels) {
  const std::array<uint8_t, 4> indices = {0, 1, 1, 0};
  ASSERT_TRUE(tmu0().DownloadMipMap(0, 1, 1, 0, GR_TEXFMT_P_8, GR_MIPMAPLEVELMASK_BOTH, indices.data()));
  state().SetTexSource(0, 0, GR_MIPMAPLEVELMASK_BOTH, 1, 1, 0, GR_TEXFMT_P_8);
  const std::array<uint32_t, 2> paletteA = {0xFF102030, 0xFF405060};
  const std::array<uint32_t, 2> paletteB = {0xFFA0B0C0, 0xFFD0E0F0};
  for (const std::array<uint32_t, 2>& palette : {paletteA, paletteB}) {
    ASSERT_TRUE(tmu0().DownloadTable(GlideTMU::kTablePalette, palette.data(), 0, 1));
    auto rgb = [](uint32_t entry) {
      return std::array<int, 3>{int(entry >> 16 & 0xFF), int(entry >> 8 & 0xFF), int(entry & 0xFF)};
    };
    const test::ScreenCapture screen = DrawSquare(64, 16, 16, rgb(palette[0]));
    // Texel (0, 0) and (1, 1) take entry 0, the other two entry 1.
    for (const auto& [x, y, entry] : {std::array<uint32_t, 3>{16, 16, 0}, std::array<uint32_t, 3>{48, 48, 0},
                                      std::array<uint32_t, 3>{48, 16, 1}, std::array<uint32_t, 3>{16, 48, 1}})
      EXPECT_EQ(rgb(palette[entry]), Rgb(screen, x, y)) << x << "," << y << " " << std::hex << palette[entry];
  }
}

}  // namespace
}  // namespace vexa
