// The texture cache of a TMU: decoded RGBA8 textures by start address,
// decoded and uploaded again only when new, overwritten or decoded with a
// table that has changed since. Every draw passes through here for each
// TMU, so the unchanged path is one lookup and a few compares.
#include "glide/glide_formats.h"
#include "glide/glide_texture_decode.h"
#include "glide/glide_tmu.h"

namespace vexa {

namespace {

// A source of even or odd levels only: its levels shrink by four per step
// while the image's mip levels halve, so only the largest one is uploaded
// and the others are generated from it.
bool OneParity(uint32_t evenOdd) { return evenOdd != GR_MIPMAPLEVELMASK_BOTH; }

bool GeneratesMipmaps(uint32_t evenOdd, const GlideTextureCacheOptions& options) {
  return !options.noMipMaps && (options.autoGenMipMaps || OneParity(evenOdd));
}

// How many of the level records go to the GPU.
size_t LevelsToUpload(uint32_t evenOdd, const GlideTextureCacheOptions& options, size_t levels) {
  return options.noMipMaps || GeneratesMipmaps(evenOdd, options) ? 1 : levels;
}

GlideTextureTable TableOf(uint32_t format) {
  switch (GlideTexFormatToInternal(format)) {
    case GR_FMT_P_8:
    case GR_FMT_AP_88:
      return GlideTextureTable::Palette;
    case GR_FMT_YIQ_442:
      return GlideTextureTable::Ncc0;
    case GR_FMT_AYIQ_8442:
      return GlideTextureTable::Ncc1;
    default:
      return GlideTextureTable::None;
  }
}

}  // namespace

uint32_t GlideTMU::TableHash(GlideTextureTable table) const {
  switch (table) {
    case GlideTextureTable::Palette:
      return m_paletteHash;
    case GlideTextureTable::Ncc0:
      return m_nccHash[0];
    case GlideTextureTable::Ncc1:
      return m_nccHash[1];
    default:
      return 0;
  }
}

const GlideTMU::CacheEntry* GlideTMU::UploadTextures(const TMUMetadata& source, GlideCacheTextureFactory& factory,
                                                     const GlideTextureCacheOptions& options) {
  if (source.startAddress == TMUMetadata::kNoTexture)
    return nullptr;
  auto it = m_textures.find(source.startAddress);
  if (it != m_textures.end() && it->second.Matches(source)) {
    CacheEntry& entry = it->second;
    if (entry.uploaded && entry.tableHash == TableHash(entry.table))
      return &entry;
    // Its levels were checked against texture memory when it was made.
    m_levels.clear();
    GlideTextureMemLayout(source.smallLod, source.largeLod, source.aspect, source.format, source.evenOdd, true,
                          &m_levels);
    DecodeAndUpload(entry, options);
    return &entry;
  }

  m_levels.clear();
  const uint32_t size = GlideTextureMemLayout(source.smallLod, source.largeLod, source.aspect, source.format,
                                              source.evenOdd, true, &m_levels);
  if (m_levels.empty())
    return nullptr;
  const uint64_t end = uint64_t(source.startAddress) + size;
  // A texture that reaches past texture memory is never bound half-filled,
  // nor decoded again on every draw.
  for (size_t i = 0; i < LevelsToUpload(source.evenOdd, options, m_levels.size()); i++) {
    if (!InMemory(source.startAddress, m_levels[i].offset, m_levels[i].size))
      return nullptr;
  }

  EvictTextures(source.startAddress, end);
  uint32_t mipLevels = uint32_t(m_levels.size());
  if (options.noMipMaps) {
    mipLevels = 1;
  } else if (OneParity(source.evenOdd)) {
    m_sourceLevels.clear();
    GlideTextureMemLayout(source.smallLod, m_levels.front().lod, source.aspect, source.format,
                          GR_MIPMAPLEVELMASK_BOTH, true, &m_sourceLevels);
    mipLevels = uint32_t(m_sourceLevels.size());
  }
  const GlideMipLevelInfo& top = m_levels.front();
  CacheEntry entry = {.startAddress = source.startAddress,
                      .endAddress = end,
                      .smallLod = source.smallLod,
                      .largeLod = source.largeLod,
                      .aspect = source.aspect,
                      .format = source.format,
                      .evenOdd = source.evenOdd,
                      .width = top.width,
                      .height = top.height,
                      .mipLevels = mipLevels,
                      .size = size,
                      .table = TableOf(source.format),
                      .texture = factory.CreateTexture(top.width, top.height, mipLevels)};
  if (!entry.texture || !entry.texture->HasImage())
    return nullptr;
  CacheEntry& made = m_textures.emplace(source.startAddress, std::move(entry)).first->second;
  DecodeAndUpload(made, options);
  return &made;
}

void GlideTMU::DecodeAndUpload(CacheEntry& entry, const GlideTextureCacheOptions& options) {
  // m_levels holds the entry's level records, checked against texture memory.
  const size_t count = LevelsToUpload(entry.evenOdd, options, m_levels.size());
  for (size_t i = 0; i < count; i++) {
    const GlideMipLevelInfo& level = m_levels[i];
    const GlideDecodedLevel decoded =
        GlideDecodeTextureLevel(m_memory.get() + entry.startAddress + level.offset, level, entry.format,
                                m_paletteKind, m_palette.data());
    entry.texture->UploadLevel(uint32_t(i), level.width, level.height, decoded.texels.data(), decoded.rowPitch);
  }
  if (GeneratesMipmaps(entry.evenOdd, options) && entry.mipLevels > 1)
    entry.texture->GenerateMipmaps();
  entry.tableHash = TableHash(entry.table);
  entry.uploaded = true;
}

}  // namespace vexa
