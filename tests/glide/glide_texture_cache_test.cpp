#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "glide/glide_fake_cache_texture.h"
#include "glide/glide_log_capture.h"
#include "glide/glide_tmu.h"

namespace vexa {
namespace {

using test::FakeCacheTexture;
using test::FakeCacheTextureFactory;

// One TMU of 1 MiB with the factory its cache textures come from.
class GlideTextureCacheTest : public ::testing::Test {
protected:
  // An 8x8 level of 16-bit texels: red and blue in a checkerboard.
  static std::vector<uint16_t> Checkerboard() {
    std::vector<uint16_t> texels(64);
    for (uint32_t y = 0; y < 8; y++) {
      for (uint32_t x = 0; x < 8; x++)
        texels[y * 8 + x] = (x + y) % 2 ? 0x001F : 0xF800;
    }
    return texels;
  }

  bool Upload(const GlideTMUMetadata& source, const GlideTextureCacheOptions& options = {}) {
    return tmu->UploadTextures(source, factory, options) != nullptr;
  }

  Rc<FakeCacheTexture> TextureOf(const GlideTMUMetadata& source) const {
    const GlideTMU::CacheEntry* entry = tmu->FindTexture(source);
    return entry ? static_cast<FakeCacheTexture*>(entry->texture.ptr()) : nullptr;
  }

  static constexpr GlideTMUMetadata kChecker = {.startAddress = 0x400, .smallLod = 3, .largeLod = 3, .aspect = 0,
                                                .format = GR_TEXFMT_RGB_565, .evenOdd = 3};
  static constexpr GlideTMUMetadata kPaletted = {.startAddress = 0x800, .smallLod = 1, .largeLod = 1, .aspect = 0,
                                                 .format = GR_TEXFMT_P_8, .evenOdd = 3};
  static constexpr GlideTMUMetadata kChain256 = {.startAddress = 0x10000, .smallLod = 0, .largeLod = 8,
                                                 .aspect = 0, .format = GR_TEXFMT_RGB_565, .evenOdd = 3};

  Rc<GlideTMU> tmu = new GlideTMU(nullptr, 0, 1);
  FakeCacheTextureFactory factory;
};

TEST_F(GlideTextureCacheTest, DecodesAndUploadsOnceForUnchangedSources) {
  const std::vector<uint16_t> texels = Checkerboard();
  ASSERT_TRUE(tmu->DownloadMipMap(kChecker.startAddress, 3, 3, 0, GR_TEXFMT_RGB_565, 3, texels.data()));
  ASSERT_TRUE(Upload(kChecker));
  ASSERT_TRUE(Upload(kChecker));

  ASSERT_EQ(1u, factory.created.size());
  const FakeCacheTexture& texture = *factory.created[0];
  EXPECT_EQ(8u, texture.width);
  EXPECT_EQ(8u, texture.height);
  EXPECT_EQ(1u, texture.mipLevels);
  ASSERT_EQ(1u, texture.uploads.size());
  const FakeCacheTexture::Upload& upload = texture.uploads[0];
  EXPECT_EQ(0u, upload.mip);
  ASSERT_EQ(256u, upload.texels.size());
  for (uint32_t i = 0; i < 64; i++) {
    const bool blue = (i % 8 + i / 8) % 2;
    const std::array<uint8_t, 4> expected = {uint8_t(blue ? 0 : 255), 0, uint8_t(blue ? 255 : 0), 255};
    EXPECT_EQ(0, std::memcmp(expected.data(), &upload.texels[4 * i], 4)) << i;
  }
  EXPECT_EQ(texture.uploads.size(), factory.Uploads());
}

// A palette texture is decoded once before any palette was downloaded, and
// again, into the same texture, after each palette download.
TEST_F(GlideTextureCacheTest, PaletteDownloadsRedecodeIntoTheSameTexture) {
  const std::array<uint8_t, 4> indices = {0, 1, 1, 0};
  ASSERT_TRUE(tmu->DownloadMipMapLevel(kPaletted.startAddress, 1, 1, 0, GR_TEXFMT_P_8, 3, indices.data()));
  ASSERT_TRUE(Upload(kPaletted));
  ASSERT_TRUE(Upload(kPaletted));
  ASSERT_EQ(1u, factory.Uploads());

  const std::array<uint32_t, 2> paletteA = {0xFF102030, 0xFF405060};
  const std::array<uint32_t, 2> paletteB = {0xFFA0B0C0, 0xFFD0E0F0};
  for (const std::array<uint32_t, 2>& palette : {paletteA, paletteB}) {
    ASSERT_TRUE(tmu->DownloadTable(GlideTMU::kTablePalette, palette.data(), 0, 1));
    ASSERT_TRUE(Upload(kPaletted));
    ASSERT_TRUE(Upload(kPaletted));
  }
  ASSERT_EQ(1u, factory.created.size());
  const FakeCacheTexture& texture = *factory.created[0];
  ASSERT_EQ(3u, texture.uploads.size());
  // Texel 1 reads entry 1 of palette B: 0xD0E0F0 as red, green, blue.
  const std::array<uint8_t, 4> expected = {0xD0, 0xE0, 0xF0, 0xFF};
  EXPECT_EQ(0, std::memcmp(expected.data(), &texture.uploads[2].texels[4], 4));
  EXPECT_EQ(texture.uploads[1].texels.size(), texture.uploads[2].texels.size());
  EXPECT_NE(texture.uploads[1].texels, texture.uploads[2].texels);
}

// A YIQ texture has no decoder: it is decoded (as transparent black, with
// the converter's error) once, not on every draw, until its table changes.
TEST_F(GlideTextureCacheTest, UndecodableFormatsAreDecodedOncePerTable) {
  test::GlideLogCapture log;
  const GlideTMUMetadata yiq = {.startAddress = 0, .smallLod = 2, .largeLod = 2, .aspect = 0,
                                .format = GR_TEXFMT_YIQ_422, .evenOdd = 3};
  ASSERT_TRUE(Upload(yiq));
  ASSERT_TRUE(Upload(yiq));
  EXPECT_EQ(1u, log.messages().size());
  ASSERT_EQ(1u, factory.Uploads());
  EXPECT_EQ(std::vector<uint8_t>(64, 0), factory.created[0]->uploads[0].texels);

  // Table 1 belongs to the other YIQ format; table 0 makes this one stale.
  const std::array<uint8_t, GlideTMU::kNccTableBytes> table = {1, 2, 3};
  ASSERT_TRUE(tmu->DownloadTable(GlideTMU::kTableNcc1, table.data(), 0, 0));
  ASSERT_TRUE(Upload(yiq));
  EXPECT_EQ(1u, factory.Uploads());
  ASSERT_TRUE(tmu->DownloadTable(GlideTMU::kTableNcc0, table.data(), 0, 0));
  ASSERT_TRUE(Upload(yiq));
  EXPECT_EQ(2u, factory.Uploads());
  EXPECT_EQ(1u, factory.created.size());
}

TEST_F(GlideTextureCacheTest, DownloadsAndOtherSourcesReplaceEntries) {
  ASSERT_TRUE(Upload(kChecker));
  const std::array<uint8_t, 2> bytes = {1, 2};
  // One texel of a 1x1 16-bit level inside the texture's bytes.
  ASSERT_TRUE(tmu->DownloadMipMapLevel(kChecker.startAddress + 64, 0, 0, 0, GR_TEXFMT_RGB_565, 3, bytes.data()));
  EXPECT_EQ(nullptr, tmu->FindTexture(kChecker));
  ASSERT_TRUE(Upload(kChecker));
  EXPECT_EQ(2u, factory.created.size());

  GlideTMUMetadata otherLod = kChecker;
  otherLod.largeLod = 4;
  GlideTMUMetadata otherFormat = kChecker;
  otherFormat.format = GR_TEXFMT_ARGB_1555;
  for (const GlideTMUMetadata& source : {otherLod, otherFormat}) {
    const size_t before = factory.created.size();
    ASSERT_TRUE(Upload(source));
    ASSERT_EQ(before + 1, factory.created.size());
    EXPECT_EQ(factory.created.back(), TextureOf(kChecker)) << source.largeLod << " " << source.format;
    EXPECT_EQ(1u, tmu->CachedTextures());
  }
  // The 1555 texture is decoded as 1555: the top bit of 0x001F is alpha 0.
  EXPECT_EQ(0, factory.created.back()->uploads[0].texels[3]);
}

// Overlapping textures at other start addresses go too.
TEST_F(GlideTextureCacheTest, NewEntriesEvictOverlappingOnes) {
  GlideTMUMetadata inside = kChain256;
  inside.startAddress += 0x100;
  inside.largeLod = inside.smallLod = 2;
  GlideTMUMetadata after = kChain256;
  after.startAddress += 174768;
  after.largeLod = after.smallLod = 2;
  ASSERT_TRUE(Upload(inside));
  ASSERT_TRUE(Upload(after));
  ASSERT_TRUE(Upload(kChain256));
  EXPECT_EQ(nullptr, tmu->FindTexture(inside));
  EXPECT_NE(nullptr, tmu->FindTexture(after));
  EXPECT_EQ(2u, tmu->CachedTextures());
}

TEST_F(GlideTextureCacheTest, MipLevelsFollowTheOptions) {
  struct Case {
    GlideTextureCacheOptions options;
    uint32_t mipLevels;
    size_t uploads;
    uint32_t generations;
  };
  const Case cases[] = {
      {{}, 9, 9, 0},
      {{.autoGenMipMaps = true}, 9, 1, 1},
      {{.noMipMaps = true}, 1, 1, 0},
      {{.noMipMaps = true, .autoGenMipMaps = true}, 1, 1, 0},
  };
  for (const Case& c : cases) {
    Rc<GlideTMU> unit = new GlideTMU(nullptr, 0, 1);
    FakeCacheTextureFactory textures;
    ASSERT_TRUE(unit->UploadTextures(kChain256, textures, c.options));
    ASSERT_TRUE(unit->UploadTextures(kChain256, textures, c.options));
    ASSERT_EQ(1u, textures.created.size());
    const FakeCacheTexture& texture = *textures.created[0];
    EXPECT_EQ(c.mipLevels, texture.mipLevels);
    ASSERT_EQ(c.uploads, texture.uploads.size());
    EXPECT_EQ(c.generations, texture.generations);
    for (uint32_t i = 0; i < c.uploads; i++) {
      EXPECT_EQ(i, texture.uploads[i].mip);
      EXPECT_EQ(256u >> i, texture.uploads[i].width);
      EXPECT_EQ(256u >> i, texture.uploads[i].height);
    }
  }
}

// Even-only and odd-only levels shrink by four per step while mip levels
// halve: the largest stored level goes up as mip 0, the rest is generated,
// and no upload is larger than its mip level.
TEST_F(GlideTextureCacheTest, OneParitySourcesUploadTheirLargestLevel) {
  struct Case {
    uint32_t evenOdd;
    uint32_t side;
    uint32_t mipLevels;
  };
  for (const Case& c : {Case{GR_MIPMAPLEVELMASK_EVEN, 256, 9}, Case{GR_MIPMAPLEVELMASK_ODD, 128, 8}}) {
    Rc<GlideTMU> unit = new GlideTMU(nullptr, 0, 1);
    FakeCacheTextureFactory textures;
    GlideTMUMetadata source = kChain256;
    source.evenOdd = c.evenOdd;
    ASSERT_TRUE(unit->UploadTextures(source, textures, {}));
    ASSERT_EQ(1u, textures.created.size());
    const FakeCacheTexture& texture = *textures.created[0];
    EXPECT_EQ(c.side, texture.width);
    EXPECT_EQ(c.mipLevels, texture.mipLevels);
    ASSERT_EQ(1u, texture.uploads.size());
    EXPECT_EQ(c.side, texture.uploads[0].width);
    EXPECT_EQ(1u, texture.generations);
  }
}

// A texture may end exactly at the end of texture memory; one that reaches
// past it, or wraps past 4 GiB, is never made or bound.
TEST_F(GlideTextureCacheTest, TexturesMustLieInsideTextureMemory) {
  struct Case {
    uint32_t start;
    bool bound;
  };
  const uint32_t size = 8 * 8 * 2;
  for (const Case& c : {Case{1048576 - size, true}, Case{1048576 - size + 2, false}, Case{0xFFFFFF80u, false},
                        Case{1048576, false}}) {
    Rc<GlideTMU> unit = new GlideTMU(nullptr, 0, 1);
    FakeCacheTextureFactory textures;
    GlideTMUMetadata source = kChecker;
    source.startAddress = c.start;
    EXPECT_EQ(c.bound, unit->UploadTextures(source, textures, {}) != nullptr) << std::hex << c.start;
    EXPECT_EQ(c.bound ? 1u : 0u, textures.Uploads()) << std::hex << c.start;
    EXPECT_EQ(c.bound, unit->FindTexture(source) != nullptr) << std::hex << c.start;
  }
}

// A chain whose smaller levels reach past the end uploads none of them.
TEST_F(GlideTextureCacheTest, ChainsAreUploadedWholeOrNotAtAll) {
  GlideTMUMetadata source = kChain256;
  source.startAddress = 1048576 - 131072 - 16;
  EXPECT_FALSE(Upload(source));
  EXPECT_FALSE(Upload(source));
  EXPECT_EQ(0u, factory.Uploads());
  // Only the largest level is read when the others are generated.
  EXPECT_TRUE(Upload(source, {.autoGenMipMaps = true}));
  EXPECT_EQ(1u, factory.Uploads());
}

TEST_F(GlideTextureCacheTest, NothingToBind) {
  GlideTMUMetadata none = kChecker;
  none.startAddress = GlideTMUMetadata::kNoTexture;
  GlideTMUMetadata badOrder = kChecker;
  badOrder.smallLod = 4;
  GlideTMUMetadata badMask = kChecker;
  badMask.evenOdd = 0;
  test::GlideLogCapture log;
  GlideTMUMetadata badFormat = kChecker;
  badFormat.format = 0x7;
  for (const GlideTMUMetadata& source : {none, badOrder, badMask, badFormat})
    EXPECT_FALSE(Upload(source));
  EXPECT_TRUE(factory.created.empty());
  EXPECT_EQ(0u, tmu->CachedTextures());
}

}  // namespace
}  // namespace vexa
