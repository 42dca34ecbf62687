#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <vector>

#include "glide/glide_convert.h"
#include "glide/glide_texture_cache.h"
#include "glide/glide_texture_layout.h"
#include "glide/glide_tmu_metadata.h"
#include "util/rc.h"

namespace vexa {

class GlideDevice;

// One emulated texture-mapping unit: its texture memory, a plain byte array
// that game downloads write into, its palette and NCC tables, and the cache
// of textures decoded from them. Reference counted: texture entry points and
// recorded commands hold it besides the device. Downloads run on the game's
// thread without a lock, as on the hardware.
class GlideTMU : public RcObject {
public:
  using TMUMetadata = GlideTMUMetadata;
  using CacheEntry = GlideTMUCacheEntry;

  // Glide table types.
  static constexpr uint32_t kTableNcc0 = 0;
  static constexpr uint32_t kTableNcc1 = 1;
  static constexpr uint32_t kTablePalette = 2;
  static constexpr uint32_t kTablePalette6666 = 3;
  static constexpr uint32_t kPaletteEntries = 256;
  // A downloaded NCC table fills the first bytes of its slot.
  static constexpr uint32_t kNccTableBytes = 112;
  static constexpr uint32_t kNccSlotBytes = 448;

  // Texture memory of the board's size per TMU, all zero. Throws
  // std::bad_alloc when the process cannot hold it.
  GlideTMU(GlideDevice* device, int32_t index, uint32_t memoryMB);

  GlideTMU(const GlideTMU&) = delete;
  GlideTMU& operator=(const GlideTMU&) = delete;

  int32_t Index() const { return m_index; }
  uint32_t MemorySize() const { return m_memorySize; }
  const uint8_t* Memory() const { return m_memory.get(); }

  // LODs and aspect in log2 form. Each answers whether anything was stored;
  // a level reaching past texture memory stops the download.
  //
  // `data` holds every level of the LOD range, largest first, also when
  // evenOdd stores only some of them: the others are skipped over.
  bool DownloadMipMap(uint32_t startAddress, int32_t smallLod, int32_t largeLod, int32_t aspect, uint32_t format,
                      uint32_t evenOdd, const void* data);
  // The level thisLod of the chain largeLod..; nothing when evenOdd does not
  // store it.
  bool DownloadMipMapLevel(uint32_t startAddress, int32_t thisLod, int32_t largeLod, int32_t aspect,
                           uint32_t format, uint32_t evenOdd, const void* data);
  // Rows firstRow..lastRow of that level, `data` starting with the first.
  // Block formats store the rows of blocks that hold those texel rows.
  bool DownloadMipMapLevel(uint32_t startAddress, int32_t thisLod, int32_t largeLod, int32_t aspect,
                           uint32_t format, uint32_t evenOdd, const void* data, uint32_t firstRow,
                           uint32_t lastRow);
  // Entries (palette) or bytes (NCC) first..last; 0 and 0 is the whole table.
  bool DownloadTable(uint32_t type, const void* data, uint32_t first, uint32_t last);
  // Takes 0 and 1, ignores anything else.
  void SelectNCCTable(uint32_t table);

  // Drops every cached texture that overlaps [first, end).
  void EvictTextures(uint64_t first, uint64_t end);
  // The entry made for exactly this start address, or null.
  const CacheEntry* FindTexture(const TMUMetadata& source) const;
  // Makes the cache entry of `source` hold a texture that reflects texture
  // memory and the current tables, decoding and recording uploads only when
  // it is new or stale. The entry, which FindTexture would answer, or null
  // when there is nothing to bind: a draw looks it up once.
  const CacheEntry* UploadTextures(const TMUMetadata& source, GlideCacheTextureFactory& factory,
                                   const GlideTextureCacheOptions& options);

  uint32_t NccTable() const { return m_nccTable; }
  const std::array<uint32_t, kPaletteEntries>& Palette() const { return m_palette; }
  GlidePaletteKind PaletteKind() const { return m_paletteKind; }
  const uint8_t* Ncc(uint32_t slot) const { return m_ncc[slot].data(); }
  uint32_t PaletteHash() const { return m_paletteHash; }
  uint32_t NccHash(uint32_t slot) const { return m_nccHash[slot]; }
  size_t CachedTextures() const { return m_textures.size(); }

private:
  struct FreeMemory {
    void operator()(uint8_t* memory) const { std::free(memory); }
  };

  // Whether [start + offset, + size) lies inside texture memory.
  bool InMemory(uint32_t startAddress, uint32_t offset, uint32_t size) const {
    return uint64_t(startAddress) + offset + size <= m_memorySize;
  }
  bool StoreLevel(uint32_t startAddress, const GlideMipLevelInfo& level, const void* data);
  bool StoreRows(uint32_t startAddress, const GlideMipLevelInfo& level, const void* data, uint32_t firstRow,
                 uint32_t lastRow);
  // The record of thisLod, or null when it is not stored.
  const GlideMipLevelInfo* LevelToStore(int32_t thisLod, int32_t largeLod, int32_t aspect, uint32_t format,
                                        uint32_t evenOdd);
  uint32_t TableHash(GlideTextureTable table) const;
  void DecodeAndUpload(CacheEntry& entry, const GlideTextureCacheOptions& options);

  GlideDevice* const m_device;
  const int32_t m_index;
  const uint32_t m_memorySize;
  // Zeroed by the allocator: up to 128 MiB that games mostly never touch
  // stay uncommitted until written.
  std::unique_ptr<uint8_t, FreeMemory> m_memory;
  uint32_t m_nccTable = 0;
  std::array<uint32_t, kPaletteEntries> m_palette = {};
  std::array<std::array<uint8_t, kNccSlotBytes>, 2> m_ncc = {};
  GlidePaletteKind m_paletteKind = GlidePaletteKind::Plain;
  // The hashes of the zero tables, so a palette or YIQ texture decoded
  // before any table download is not decoded again on every draw.
  uint32_t m_paletteHash = 0;
  std::array<uint32_t, 2> m_nccHash = {};
  std::map<uint32_t, CacheEntry> m_textures;
  // The level records of the texture being looked at; reused so that a draw
  // allocates nothing.
  std::vector<GlideMipLevelInfo> m_levels;
  std::vector<GlideMipLevelInfo> m_sourceLevels;
};

}  // namespace vexa
