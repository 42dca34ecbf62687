// Pictures a 3.x program draws through glide3x.dll where state a game keeps
// across another piece of its drawing must come back as the board kept it:
// a saved state's texture units, a write lock across region reads and
// writes, and 3dfx's test39, whose console text saves and restores the
// state around its own texture settings.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "glide/glide_lfb_held_lock.h"
#include "glide3x_pictures_fixture.h"

namespace vexa {
namespace {

using namespace test;

using StateFn = void __stdcall(void*);
using StateSizeFn = uint32_t __stdcall(uint32_t, uint32_t, int32_t*);
using MemRequiredFn = uint32_t __stdcall(int32_t, int32_t, int32_t, int32_t);
using MultibaseFn = void __stdcall(int32_t, int32_t);
using MultibaseAddressFn = void __stdcall(int32_t, int32_t, uint32_t, uint32_t, TexInfo*);

constexpr uint16_t kYellow = 0xFFE0;
constexpr int32_t kMipMapDisable = 0;
constexpr int32_t kMipMapNearest = 1;
constexpr int32_t kFormat565 = 0xA;
constexpr uint32_t kBothLevels = 3;
constexpr uint32_t kGlideStateSize = 6;  // GR_GLIDE_STATE_SIZE

// Texture colours drawn as they are, point sampled, from TMU 0.
class Glide3xSavedUnits : public Glide3xPictures {
protected:
  void SetUp() override {
    Glide3xPictures::SetUp();
    if (HasFatalFailure())
      return;
    Entry<Int3Fn>("grTexFilterMode")(0, 0, 0);
    TextureAsItIs();
    Entry<Int5Fn>("grColorCombine")(kFunctionScaleOther, kFactorOne, kLocalConstant, kOtherTexture, 0);
    Entry<LayoutFn>("grVertexLayout")(kParamST0, 8, 1);
  }

  static void TextureAsItIs() {
    Entry<Int7Fn>("grTexCombine")(0, kFunctionLocal, kFactorZero, kFunctionLocal, kFactorZero, 0, 0);
  }

  // Levels from `largeLodLog2` down, each one colour, downloaded and
  // sourced at address 0.
  void MipMaps(int32_t largeLodLog2, const std::vector<uint16_t>& colors) {
    m_texels.clear();
    for (uint32_t level = 0, size = 1u << largeLodLog2; level < colors.size(); level++, size /= 2)
      m_texels.insert(m_texels.end(), size * size, colors[level]);
    TexInfo info = {largeLodLog2 - int32_t(colors.size()) + 1, largeLodLog2, 0, kFormat565, m_texels.data()};
    Entry<TexFn>("grTexDownloadMipMap")(0, 0, kBothLevels, &info);
    Entry<TexFn>("grTexSource")(0, 0, kBothLevels, &info);
  }

  // The saved state's room, as large as grGet says it must be.
  static std::vector<uint8_t> StateBuffer() {
    int32_t size = 0;
    EXPECT_EQ(4u, Entry<StateSizeFn>("grGet")(kGlideStateSize, 4, &size));
    EXPECT_GE(size, 4);
    return std::vector<uint8_t>(size_t(std::max(size, 4)));
  }

  std::vector<uint16_t> m_texels;
};

// A game saves its state, draws its interface with texture settings of its
// own and restores: TMU 0 draws with the saved settings again. A combine of
// nothing, inverted (white), over the texture itself; GR_MIPMAP_DISABLE
// over a saved GR_MIPMAP_NEAREST, drawn at half size (the second level).
TEST_F(Glide3xSavedUnits, RestoredStateBringsBackTheTextureUnit) {
  struct Case {
    const char* name;
    std::vector<uint16_t> levels;
    int32_t savedMode;
    void (*change)();
    float size;
    uint16_t changed, saved;
  };
  const Case cases[] = {
      {"combine", {kRed}, kMipMapDisable,
       [] { Entry<Int7Fn>("grTexCombine")(0, 0, kFactorZero, 0, kFactorZero, 1, 0); }, 64, kWhite, kRed},
      {"mip-map mode", {kWhite, kRed, kBlue}, kMipMapNearest,
       [] { Entry<Int3Fn>("grTexMipMapMode")(0, kMipMapDisable, 0); }, 32, kWhite, kRed},
  };
  for (const Case& c : cases) {
    TextureAsItIs();
    MipMaps(6, c.levels);
    Entry<Int3Fn>("grTexMipMapMode")(0, c.savedMode, 0);
    std::vector<uint8_t> saved = StateBuffer();
    Entry<StateFn>("grGlideGetState")(saved.data());
    c.change();
    Draw(TexturedSquare(10, 10, c.size));
    const uint32_t middle = uint32_t(c.size / 2);
    EXPECT_EQ(c.changed, Pixel(10 + middle, 10 + middle)) << c.name;
    Entry<StateFn>("grGlideSetState")(saved.data());
    Draw(TexturedSquare(110, 10, c.size));
    EXPECT_EQ(c.saved, Pixel(110 + middle, 10 + middle)) << c.name;
  }
}

// 3dfx's test39: multibase on, the levels 256, 128, 64 and 32 to 1
// downloaded at four addresses (here where one chain would hold them: the
// library reads the chain from its start and ignores the bases), the whole
// chain sourced at address 0 with GR_MIPMAP_NEAREST. Its console text,
// drawn each frame between a save and a restore of the state, sets
// GR_MIPMAP_DISABLE and a texture of its own: the far quad still shows its
// own level after it.
TEST_F(Glide3xSavedUnits, Test39FarQuadKeepsItsLevelAfterTheConsole) {
  constexpr int32_t kBase256 = 3, kBase128 = 2, kBase64 = 1, kBase32To1 = 0;
  struct Range {
    int32_t base, smallLodLog2, largeLodLog2;
    uint16_t color;
  };
  const Range ranges[] = {
      {kBase256, 8, 8, kRed}, {kBase128, 7, 7, kGreen}, {kBase64, 6, 6, kBlue}, {kBase32To1, 0, 5, kYellow}};
  Entry<MultibaseFn>("grTexMultibase")(0, 1);
  std::vector<std::vector<uint16_t>> levels;
  uint32_t address = 0;
  for (const Range& r : ranges) {
    std::vector<uint16_t>& texels = levels.emplace_back();
    for (int32_t lod = r.largeLodLog2; lod >= r.smallLodLog2; lod--)
      texels.insert(texels.end(), size_t(1) << (2 * lod), r.color);
    TexInfo info = {r.smallLodLog2, r.largeLodLog2, 0, kFormat565, texels.data()};
    Entry<MultibaseAddressFn>("grTexMultibaseAddress")(0, r.base, address, kBothLevels, &info);
    Entry<TexFn>("grTexDownloadMipMap")(0, address, kBothLevels, &info);
    address += Entry<MemRequiredFn>("grTexCalcMemRequired")(r.smallLodLog2, r.largeLodLog2, 0, kFormat565);
  }
  TexInfo chain = {0, 8, 0, kFormat565, nullptr};
  Entry<TexFn>("grTexSource")(0, 0, kBothLevels, &chain);
  Entry<Int3Fn>("grTexMipMapMode")(0, kMipMapNearest, 0);

  // The console: its font is one white level above the chain.
  std::vector<uint16_t> font(16 * 16, kWhite);
  TexInfo fontInfo = {4, 4, 0, kFormat565, font.data()};
  const uint32_t fontAddress = 0x100000;
  Entry<TexFn>("grTexDownloadMipMap")(0, fontAddress, kBothLevels, &fontInfo);
  const auto console = [&] {
    std::vector<uint8_t> saved = StateBuffer();
    Entry<StateFn>("grGlideGetState")(saved.data());
    Entry<Int3Fn>("grTexMipMapMode")(0, kMipMapDisable, 0);
    Entry<Int3Fn>("grTexFilterMode")(0, 1, 1);
    Entry<TexFn>("grTexSource")(0, fontAddress, kBothLevels, &fontInfo);
    Draw(TexturedSquare(600, 440, 16));
    Entry<StateFn>("grGlideSetState")(saved.data());
  };

  struct Quad {
    float left, top, size;
    uint16_t color;
  };
  const Quad quads[] = {{10, 10, 256, kRed}, {300, 10, 128, kGreen}, {450, 10, 64, kBlue}, {550, 10, 32, kYellow}};
  for (int frame = 0; frame < 2; frame++) {
    for (const Quad& q : quads)
      Draw(TexturedSquare(q.left, q.top, q.size));
    for (const Quad& q : quads)
      EXPECT_EQ(q.color, Pixel(uint32_t(q.left + q.size / 2), uint32_t(q.top + q.size / 2)))
          << "frame " << frame << ", quad of " << q.size;
    console();
    EXPECT_EQ(kWhite, Pixel(608, 448)) << "frame " << frame;
  }
}

// A write lock in each mode held across grLfbReadRegion and
// grLfbWriteRegion of its buffer.
TEST_F(Glide3xPictures, WriteLockSurvivesRegionAccessToItsBuffer) {
  using WriteRegionFn = int32_t __stdcall(int32_t, uint32_t, uint32_t, int32_t, uint32_t, uint32_t, int32_t, int32_t,
                                          const void*);
  WriteRegionFn* writeRegion = Entry<WriteRegionFn>("grLfbWriteRegion");
  CheckWriteLockSurvivesRegionAccess<LfbInfo>(
      Entry<LfbLockFn>("grLfbLock"), Entry<LfbUnlockFn>("grLfbUnlock"), Entry<ReadRegionFn>("grLfbReadRegion"),
      [writeRegion](int32_t buffer, uint32_t x, uint32_t y, int32_t format, uint32_t width, uint32_t height,
                    int32_t stride, const void* pixels) {
        return writeRegion(buffer, x, y, format, width, height, 0, stride, pixels);
      });
}

}  // namespace
}  // namespace vexa
