#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <numeric>
#include <vector>

#include "glide/glide_log_capture.h"
#include "glide/glide_fake_cache_texture.h"
#include "glide/glide_tmu.h"
#include "glide/glide_tmu_hash.h"

namespace vexa {
namespace {

constexpr uint32_t kRgb565 = GR_TEXFMT_RGB_565;

// Bytes 0, 1, 2, ... wrapping at 251, so that no two nearby offsets hold
// the same value and a copy from the wrong offset shows.
std::vector<uint8_t> Pattern(size_t size) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; i++)
    bytes[i] = uint8_t(i % 251);
  return bytes;
}

// The zeros among the first `size` bytes of the pattern.
size_t PatternZeros(size_t size) { return (size + 250) / 251; }

bool MemoryEquals(const GlideTMU& tmu, uint32_t offset, const uint8_t* expected, size_t size) {
  return std::memcmp(tmu.Memory() + offset, expected, size) == 0;
}

size_t NonZeroBytes(const GlideTMU& tmu) {
  size_t count = 0;
  for (uint32_t i = 0; i < tmu.MemorySize(); i++)
    count += tmu.Memory()[i] != 0;
  return count;
}

TEST(GlideTMU, TextureMemoryIsTheBoardsSizeAndZero) {
  for (uint32_t megabytes : {4u, 16u, 32u}) {
    Rc<GlideTMU> tmu = new GlideTMU(nullptr, 3, megabytes);
    EXPECT_EQ(3, tmu->Index());
    ASSERT_EQ(megabytes * 1048576u, tmu->MemorySize());
    const uint8_t* memory = tmu->Memory();
    for (uint32_t offset = 0; offset < tmu->MemorySize(); offset += 4093)
      ASSERT_EQ(0, memory[offset]) << offset;
    EXPECT_EQ(0, memory[tmu->MemorySize() - 1]);
  }
}

// A whole chain of 256, 128 and 64 texels: each level from its own place in
// the game's data, also when only the even or the odd levels are stored.
TEST(GlideTMU, ChainDownloadsCopyEachLevelFromItsOwnOffset) {
  const std::vector<uint8_t> data = Pattern(2 * (65536 + 16384 + 4096));
  const uint32_t sourceOffsets[] = {0, 131072, 163840};  // LODs 8, 7, 6
  struct Case {
    uint32_t evenOdd;
    std::vector<int32_t> storedLods;  // with the offset each is stored at
    std::vector<uint32_t> memoryOffsets;
  };
  const Case cases[] = {
      {GR_MIPMAPLEVELMASK_BOTH, {8, 7, 6}, {0, 131072, 163840}},
      {GR_MIPMAPLEVELMASK_EVEN, {8, 6}, {0, 131072}},
      {GR_MIPMAPLEVELMASK_ODD, {7}, {0}},
  };
  for (const Case& c : cases) {
    Rc<GlideTMU> tmu = new GlideTMU(nullptr, 0, 2);
    ASSERT_TRUE(tmu->DownloadMipMap(0x100, 6, 8, 0, kRgb565, c.evenOdd, data.data())) << c.evenOdd;
    size_t stored = 0;
    for (size_t i = 0; i < c.storedLods.size(); i++) {
      const uint32_t side = 1u << c.storedLods[i];
      const uint32_t size = side * side * 2;
      EXPECT_TRUE(MemoryEquals(*tmu, 0x100 + c.memoryOffsets[i], data.data() + sourceOffsets[8 - c.storedLods[i]],
                               size))
          << "mask " << c.evenOdd << " LOD " << c.storedLods[i];
      stored += size;
    }
    // Nothing written beyond the stored levels.
    EXPECT_GE(stored, NonZeroBytes(*tmu)) << c.evenOdd;
  }
}

// A level may end exactly at the end of texture memory; one byte further,
// or a start near 4 GiB whose end would wrap, stores nothing.
TEST(GlideTMU, LevelsMustLieInsideTextureMemory) {
  const std::vector<uint8_t> data = Pattern(8192);  // one 64x64 16-bit level
  struct Case {
    uint32_t start;
    bool stored;
  };
  const uint32_t size = 1048576;
  for (const Case& c : {Case{size - 8192, true}, Case{size - 8191, false}, Case{0xFFFFF000u, false},
                        Case{0xFFFFFFFFu, false}}) {
    Rc<GlideTMU> tmu = new GlideTMU(nullptr, 0, 1);
    EXPECT_EQ(c.stored, tmu->DownloadMipMapLevel(c.start, 6, 6, 0, kRgb565, 3, data.data())) << c.start;
    EXPECT_EQ(c.stored, tmu->DownloadMipMap(c.start, 6, 6, 0, kRgb565, 3, data.data())) << c.start;
    EXPECT_EQ(c.stored, tmu->DownloadMipMapLevel(c.start, 6, 6, 0, kRgb565, 3, data.data(), 0, 63)) << c.start;
    EXPECT_EQ(c.stored ? 8192 - PatternZeros(8192) : 0u, NonZeroBytes(*tmu)) << c.start;
  }
}

// Storing stops at the first level that does not fit; the ones before stay.
TEST(GlideTMU, ChainStopsAtTheFirstLevelPastTheEnd) {
  const std::vector<uint8_t> data = Pattern(8192 + 2048);
  Rc<GlideTMU> tmu = new GlideTMU(nullptr, 0, 1);
  EXPECT_FALSE(tmu->DownloadMipMap(1048576 - 8192, 5, 6, 0, kRgb565, 3, data.data()));
  EXPECT_TRUE(MemoryEquals(*tmu, 1048576 - 8192, data.data(), 8192));
}

TEST(GlideTMU, LevelDownloadsNeedDataAndAStoredLevel) {
  const std::vector<uint8_t> data = Pattern(65536 * 2);
  Rc<GlideTMU> tmu = new GlideTMU(nullptr, 0, 1);
  EXPECT_FALSE(tmu->DownloadMipMap(0, 0, 8, 0, kRgb565, 3, nullptr));
  EXPECT_FALSE(tmu->DownloadMipMapLevel(0, 8, 8, 0, kRgb565, 3, nullptr));
  EXPECT_FALSE(tmu->DownloadMipMapLevel(0, 8, 8, 0, kRgb565, 3, nullptr, 0, 0));
  // LOD 7 is odd: an even-only chain does not store it, and its 128x128
  // bytes must not be taken for the 256x256 level before it.
  EXPECT_FALSE(tmu->DownloadMipMapLevel(0, 7, 8, 0, kRgb565, GR_MIPMAPLEVELMASK_EVEN, data.data()));
  EXPECT_FALSE(tmu->DownloadMipMapLevel(0, 7, 8, 0, kRgb565, GR_MIPMAPLEVELMASK_EVEN, data.data(), 0, 3));
  // An order the layout does not know stores nothing.
  EXPECT_FALSE(tmu->DownloadMipMapLevel(0, 8, 7, 0, kRgb565, 3, data.data()));
  EXPECT_EQ(0u, NonZeroBytes(*tmu));
  // A level of an odd-only chain lies after the larger odd levels.
  EXPECT_TRUE(tmu->DownloadMipMapLevel(0x10, 5, 8, 0, kRgb565, GR_MIPMAPLEVELMASK_ODD, data.data()));
  EXPECT_TRUE(MemoryEquals(*tmu, 0x10 + 128 * 128 * 2, data.data(), 32 * 32 * 2));
}

// Rows of a 64x64 level of a 16-bit format (128 bytes a row), and of a
// DXT1 level, whose rows of 4x4 blocks are 128 bytes too.
TEST(GlideTMU, RowRangesStayInsideTheirLevel) {
  const std::vector<uint8_t> data = Pattern(8192);
  struct Case {
    uint32_t format;
    uint32_t firstRow;
    uint32_t lastRow;
    uint32_t offset;  // in the level
    uint32_t size;
  };
  const Case cases[] = {
      {kRgb565, 5, 5, 640, 128},
      {kRgb565, 60, 70, 60 * 128, 512},
      {kRgb565, 12, 10, 10 * 128, 128},  // a first row past the last stores the last
      {kRgb565, 0, 63, 0, 8192},
      {GR_TEXFMT_ARGB_CMP_DXT1, 4, 7, 128, 128},
      {GR_TEXFMT_ARGB_CMP_DXT1, 5, 5, 128, 128},
      {GR_TEXFMT_ARGB_CMP_DXT1, 0, 63, 0, 2048},
      {GR_TEXFMT_ARGB_CMP_DXT1, 62, 99, 15 * 128, 128},
  };
  for (const Case& c : cases) {
    Rc<GlideTMU> tmu = new GlideTMU(nullptr, 0, 1);
    const uint32_t start = 0x2000;
    ASSERT_TRUE(tmu->DownloadMipMapLevel(start, 6, 6, 0, c.format, 3, data.data(), c.firstRow, c.lastRow));
    EXPECT_TRUE(MemoryEquals(*tmu, start + c.offset, data.data(), c.size)) << c.format << " " << c.firstRow;
    EXPECT_EQ(c.size - PatternZeros(c.size), NonZeroBytes(*tmu)) << c.format << " " << c.firstRow;
  }
  Rc<GlideTMU> tmu = new GlideTMU(nullptr, 0, 1);
  ASSERT_TRUE(tmu->DownloadMipMapLevel(0, 6, 6, 0, kRgb565, 3, data.data()));
  EXPECT_TRUE(MemoryEquals(*tmu, 0, data.data(), 8192));
}

TEST(GlideTMU, PaletteDownloadsClampTheirRange) {
  std::array<uint32_t, 256> data;
  std::iota(data.begin(), data.end(), 0xFF000100u);
  Rc<GlideTMU> tmu = new GlideTMU(nullptr, 0, 1);

  EXPECT_TRUE(tmu->DownloadTable(GlideTMU::kTablePalette, data.data(), 10, 12));
  for (uint32_t i = 0; i < 256; i++)
    EXPECT_EQ(i >= 10 && i <= 12 ? data[i] : 0u, tmu->Palette()[i]) << i;

  const uint32_t hash = tmu->PaletteHash();
  EXPECT_FALSE(tmu->DownloadTable(GlideTMU::kTablePalette, data.data(), 12, 10));
  EXPECT_FALSE(tmu->DownloadTable(GlideTMU::kTablePalette, nullptr, 0, 0));
  EXPECT_EQ(hash, tmu->PaletteHash());

  EXPECT_TRUE(tmu->DownloadTable(GlideTMU::kTablePalette, data.data(), 300, 300));
  EXPECT_EQ(data[255], tmu->Palette()[255]);
  EXPECT_EQ(0u, tmu->Palette()[254]);

  EXPECT_TRUE(tmu->DownloadTable(GlideTMU::kTablePalette, data.data(), 0, 0));
  EXPECT_TRUE(std::equal(data.begin(), data.end(), tmu->Palette().begin()));
  EXPECT_EQ(GlidePaletteKind::Plain, tmu->PaletteKind());
  EXPECT_NE(hash, tmu->PaletteHash());
}

TEST(GlideTMU, Palette6666EntriesWidenEachField) {
  const std::pair<uint32_t, uint32_t> entries[] = {
      {0x00FC0000u, 0xFF000000u},
      {0x00000041u, 0x00000404u},
      {0x0003F000u, 0x00FF0000u},
      {0x00000FC0u, 0x0000FF00u},
      {0x00FFFFFFu, 0xFFFFFFFFu},
  };
  std::array<uint32_t, 256> data = {};
  for (size_t i = 0; i < std::size(entries); i++)
    data[i] = entries[i].first;
  Rc<GlideTMU> tmu = new GlideTMU(nullptr, 0, 1);
  ASSERT_TRUE(tmu->DownloadTable(GlideTMU::kTablePalette6666, data.data(), 0, 0));
  for (size_t i = 0; i < std::size(entries); i++)
    EXPECT_EQ(entries[i].second, tmu->Palette()[i]) << std::hex << entries[i].first;
  EXPECT_EQ(GlidePaletteKind::Argb6666, tmu->PaletteKind());
}

TEST(GlideTMU, NccTablesHashTheirOwnSlot) {
  std::array<uint8_t, GlideTMU::kNccTableBytes> table;
  std::iota(table.begin(), table.end(), uint8_t(1));
  Rc<GlideTMU> tmu = new GlideTMU(nullptr, 0, 1);
  // The zero tables hash like any other table, so a texture decoded before
  // the first table download is not taken for stale on every draw.
  const std::array<uint8_t, GlideTMU::kNccSlotBytes> zeroSlot = {};
  const std::array<uint32_t, 256> zeroPalette = {};
  EXPECT_EQ(GlideTableHash(zeroSlot.data(), zeroSlot.size()), tmu->NccHash(0));
  EXPECT_EQ(GlideTableHash(zeroSlot.data(), zeroSlot.size()), tmu->NccHash(1));
  EXPECT_EQ(GlideTableHash(zeroPalette.data(), sizeof(zeroPalette)), tmu->PaletteHash());
  EXPECT_NE(0u, tmu->PaletteHash());

  const uint32_t ncc0 = tmu->NccHash(0);
  ASSERT_TRUE(tmu->DownloadTable(GlideTMU::kTableNcc1, table.data(), 0, 0));
  EXPECT_EQ(ncc0, tmu->NccHash(0));
  EXPECT_NE(ncc0, tmu->NccHash(1));
  EXPECT_EQ(0, std::memcmp(table.data(), tmu->Ncc(1), table.size()));
  EXPECT_EQ(0, tmu->Ncc(1)[GlideTMU::kNccTableBytes]);

  // A partial download counts bytes, clamped to the table's 112.
  ASSERT_TRUE(tmu->DownloadTable(GlideTMU::kTableNcc0, table.data(), 100, 500));
  EXPECT_EQ(0, tmu->Ncc(0)[99]);
  EXPECT_EQ(0, std::memcmp(table.data() + 100, tmu->Ncc(0) + 100, 12));
  EXPECT_EQ(0, tmu->Ncc(0)[112]);
}

TEST(GlideTMU, UnknownTableTypesAndNccSelections) {
  test::GlideLogCapture log;
  const std::array<uint32_t, 256> data = {1};
  Rc<GlideTMU> tmu = new GlideTMU(nullptr, 0, 1);
  EXPECT_FALSE(tmu->DownloadTable(4, data.data(), 0, 0));
  EXPECT_EQ(1u, log.count("TMU 0 unsupported table type 4"));

  tmu->SelectNCCTable(1);
  EXPECT_EQ(1u, tmu->NccTable());
  tmu->SelectNCCTable(2);
  EXPECT_EQ(1u, tmu->NccTable());
  tmu->SelectNCCTable(0);
  EXPECT_EQ(0u, tmu->NccTable());
}

// The hash is the 32-bit MurmurHash2: values of a second, independent
// implementation of the algorithm, every tail length among them.
TEST(GlideTMU, TableHashIsMurmurHash2) {
  const char text[] = "The quick brown fox jumps over the lazy dog";
  EXPECT_EQ(0u, GlideTableHash(text, 0, 0));
  EXPECT_EQ(0x1D84D036u, GlideTableHash(text, 43, 0x9747B28Cu));
  EXPECT_EQ(0x83535D1Du, GlideTableHash(text, 1));
  EXPECT_EQ(0x14841CBEu, GlideTableHash(text, 2));
  EXPECT_EQ(0x8F1DE27Du, GlideTableHash(text, 3));
  EXPECT_EQ(0xC1D10E71u, GlideTableHash(text, 4));
  const std::array<uint8_t, 1024> zeros = {};
  EXPECT_EQ(0xC0469039u, GlideTableHash(zeros.data(), 1024));
  EXPECT_EQ(0xCE638DE9u, GlideTableHash(zeros.data(), 448));
}

// A cached texture over [0x1000, 0x2000): downloads that touch any of its
// bytes drop it, downloads next to it keep it.
TEST(GlideTMU, DownloadsEvictTheTexturesTheyOverwrite) {
  // 64x32 in a 16-bit format: 4096 bytes.
  const GlideTMUMetadata source = {.startAddress = 0x1000, .smallLod = 6, .largeLod = 6, .aspect = 1,
                                   .format = kRgb565, .evenOdd = 3};
  struct Case {
    uint64_t first;
    uint64_t end;
    bool kept;
  };
  const Case cases[] = {
      {0x2000, 0x2400, true}, {0x0F00, 0x1000, true},  {0x0F00, 0x1001, false},
      {0x1FFF, 0x2100, false}, {0x1800, 0x1801, false}, {0x0000, 0x100000, false},
  };
  for (const Case& c : cases) {
    test::FakeCacheTextureFactory factory;
    Rc<GlideTMU> tmu = new GlideTMU(nullptr, 0, 1);
    ASSERT_TRUE(tmu->UploadTextures(source, factory, {}));
    ASSERT_NE(nullptr, tmu->FindTexture(source));
    tmu->EvictTextures(c.first, c.end);
    EXPECT_EQ(c.kept, tmu->FindTexture(source) != nullptr) << std::hex << c.first << "-" << c.end;
  }

  const std::vector<uint8_t> data = Pattern(1024);
  struct Download {
    uint32_t start;
    bool kept;
  };
  for (const Download& d : {Download{0x2000, true}, Download{0x0E00, true}, Download{0x0E01, false},
                            Download{0x1FF8, false}}) {
    test::FakeCacheTextureFactory factory;
    Rc<GlideTMU> tmu = new GlideTMU(nullptr, 0, 1);
    ASSERT_TRUE(tmu->UploadTextures(source, factory, {}));
    // 16x32 in 8 bits: 512 bytes.
    ASSERT_TRUE(tmu->DownloadMipMapLevel(d.start, 5, 5, -1, GR_TEXFMT_P_8, 3, data.data()));
    EXPECT_EQ(d.kept, tmu->FindTexture(source) != nullptr) << std::hex << d.start;
  }
}

TEST(GlideTMU, FindTextureNeedsTheExactStart) {
  const GlideTMUMetadata source = {.startAddress = 0x1000, .smallLod = 6, .largeLod = 6, .aspect = 1,
                                   .format = kRgb565, .evenOdd = 3};
  test::FakeCacheTextureFactory factory;
  Rc<GlideTMU> tmu = new GlideTMU(nullptr, 0, 1);
  ASSERT_TRUE(tmu->UploadTextures(source, factory, {}));
  EXPECT_NE(nullptr, tmu->FindTexture(source));
  for (uint32_t start : {0x1008u, 0xFFFFFFFFu, 0x100000u}) {
    GlideTMUMetadata other = source;
    other.startAddress = start;
    EXPECT_EQ(nullptr, tmu->FindTexture(other)) << std::hex << start;
  }
}

}  // namespace
}  // namespace vexa
