// State a 2.x program keeps across another piece of its drawing, through
// glide2x.dll on its own 640x480 screen: a saved state's texture units and
// a write lock across region reads and writes of its buffer.
#include <tesk/glide2x.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "glide/glide_lfb_held_lock.h"
#include "support/win32_env.h"
#include "support/win32_test_window.h"

namespace vexa {
namespace {

constexpr uint16_t kWhite565 = 0xFFFF;
constexpr uint16_t kRed565 = 0xF800;
constexpr uint16_t kBlue565 = 0x001F;

class Glide2xClientState : public testing::Test {
protected:
  Glide2xClientState() : m_debug("VEXA_DEBUG", "validation") {}

  void SetUp() override {
    grGlideInit();
    ASSERT_TRUE(grSstWinOpen(reinterpret_cast<uintptr_t>(m_window.handle()), GR_RESOLUTION_640x480, GR_REFRESH_60Hz,
                             GR_COLORFORMAT_ARGB, GR_ORIGIN_UPPER_LEFT, 2, 1));
    grBufferClear(0x404040, 0, 0);
  }

  void TearDown() override { grGlideShutdown(); }

  // Levels 64 and down, each one colour, on TMU 0 at address 0, drawn as
  // they are and point sampled.
  void MipMaps(const std::vector<uint16_t>& colors) {
    m_texels.clear();
    for (uint32_t level = 0, size = 64; level < colors.size(); level++, size /= 2)
      m_texels.insert(m_texels.end(), size * size, colors[level]);
    GrTexInfo info = {GR_LOD_64 + GrLOD_t(colors.size()) - 1, GR_LOD_64, GR_ASPECT_1x1, GR_TEXFMT_RGB_565,
                      m_texels.data()};
    grTexDownloadMipMap(GR_TMU0, 0, GR_MIPMAPLEVELMASK_BOTH, &info);
    grTexSource(GR_TMU0, 0, GR_MIPMAPLEVELMASK_BOTH, &info);
    grTexFilterMode(GR_TMU0, 0, 0);
    grTexCombine(GR_TMU0, GR_COMBINE_FUNCTION_LOCAL, GR_COMBINE_FACTOR_NONE, GR_COMBINE_FUNCTION_LOCAL,
                 GR_COMBINE_FACTOR_NONE, FXFALSE, FXFALSE);
    grColorCombine(GR_COMBINE_FUNCTION_SCALE_OTHER, GR_COMBINE_FACTOR_ONE, GR_COMBINE_LOCAL_CONSTANT,
                   GR_COMBINE_OTHER_TEXTURE, FXFALSE);
  }

  // A square of `size` pixels at (left, top) showing the whole texture.
  static void Square(float left, float top, float size) {
    const auto corner = [](float x, float y, float s, float t) {
      GrVertex v = {};
      v.x = x;
      v.y = y;
      v.oow = 1.0f;
      v.tmuvtx[0] = {s, t, 1.0f};
      return v;
    };
    const GrVertex a = corner(left, top, 0, 0), b = corner(left + size, top, 256, 0),
                   c = corner(left + size, top + size, 256, 256), d = corner(left, top + size, 0, 256);
    grDrawTriangle(&a, &b, &c);
    grDrawTriangle(&a, &c, &d);
  }

  static uint16_t Pixel(FxU32 x, FxU32 y) {
    uint16_t pixel = 0;
    EXPECT_TRUE(grLfbReadRegion(GR_BUFFER_BACKBUFFER, x, y, 1, 1, 2, &pixel)) << x << "," << y;
    return pixel;
  }

  test::ScopedEnv m_debug;
  test::TestWindow m_window;
  std::vector<uint16_t> m_texels;
};

// A game saves its state, draws its interface with texture settings of its
// own and restores: TMU 0 draws with the saved settings again. A combine of
// nothing, inverted (white), over the texture itself; GR_MIPMAP_DISABLE
// over a saved GR_MIPMAP_NEAREST, drawn at half size (the second level).
TEST_F(Glide2xClientState, RestoredStateBringsBackTheTextureUnit) {
  struct Case {
    const char* name;
    std::vector<uint16_t> levels;
    GrMipMapMode_t savedMode;
    void (*change)();
    float size;
    uint16_t changed, saved;
  };
  const Case cases[] = {
      {"combine", {kRed565}, GR_MIPMAP_DISABLE,
       [] {
         grTexCombine(GR_TMU0, GR_COMBINE_FUNCTION_ZERO, GR_COMBINE_FACTOR_NONE, GR_COMBINE_FUNCTION_ZERO,
                      GR_COMBINE_FACTOR_NONE, FXTRUE, FXFALSE);
       },
       64, kWhite565, kRed565},
      {"mip-map mode", {kWhite565, kRed565, kBlue565}, GR_MIPMAP_NEAREST,
       [] { grTexMipMapMode(GR_TMU0, GR_MIPMAP_DISABLE, FXFALSE); }, 32, kWhite565, kRed565},
  };
  for (const Case& c : cases) {
    MipMaps(c.levels);
    grTexMipMapMode(GR_TMU0, c.savedMode, FXFALSE);
    GrState saved;
    grGlideGetState(&saved);
    c.change();
    const FxU32 middle = FxU32(c.size / 2);
    Square(10, 10, c.size);
    EXPECT_EQ(c.changed, Pixel(10 + middle, 10 + middle)) << c.name;
    grGlideSetState(&saved);
    Square(110, 10, c.size);
    EXPECT_EQ(c.saved, Pixel(110 + middle, 10 + middle)) << c.name;
  }
}

// A write lock in each mode held across grLfbReadRegion and
// grLfbWriteRegion of its buffer.
TEST_F(Glide2xClientState, WriteLockSurvivesRegionAccessToItsBuffer) {
  test::CheckWriteLockSurvivesRegionAccess<GrLfbInfo_t>(&grLfbLock, &grLfbUnlock, &grLfbReadRegion,
                                                        &grLfbWriteRegion);
}

}  // namespace
}  // namespace vexa
