// Texture downloads: bytes from the game into a TMU's texture memory,
// dropping every cached texture they overwrite.
#include <algorithm>
#include <cstring>

#include "glide/glide_tmu.h"

namespace vexa {

namespace {

uint32_t BlockRows(const GlideMipLevelInfo& level) {
  return (level.height + level.blockHeight - 1) / level.blockHeight;
}

uint32_t BlockRowBytes(const GlideMipLevelInfo& level) {
  return (level.width + level.blockWidth - 1) / level.blockWidth * level.bits / 8;
}

}  // namespace

bool GlideTMU::StoreLevel(uint32_t startAddress, const GlideMipLevelInfo& level, const void* data) {
  if (!InMemory(startAddress, level.offset, level.size))
    return false;
  const uint64_t first = uint64_t(startAddress) + level.offset;
  EvictTextures(first, first + level.size);
  std::memcpy(m_memory.get() + first, data, level.size);
  return true;
}

bool GlideTMU::DownloadMipMap(uint32_t startAddress, int32_t smallLod, int32_t largeLod, int32_t aspect,
                              uint32_t format, uint32_t evenOdd, const void* data) {
  if (!data)
    return false;
  m_levels.clear();
  GlideTextureMemLayout(smallLod, largeLod, aspect, format, evenOdd, true, &m_levels);
  if (m_levels.empty())
    return true;
  // Where each level lies in the game's data: the chain of every level.
  m_sourceLevels.clear();
  GlideTextureMemLayout(smallLod, largeLod, aspect, format, GR_MIPMAPLEVELMASK_BOTH, true, &m_sourceLevels);
  auto source = m_sourceLevels.begin();
  for (const GlideMipLevelInfo& level : m_levels) {
    while (source->lod != level.lod)
      ++source;
    if (!StoreLevel(startAddress, level, static_cast<const uint8_t*>(data) + source->offset))
      return false;
  }
  return true;
}

const GlideMipLevelInfo* GlideTMU::LevelToStore(int32_t thisLod, int32_t largeLod, int32_t aspect, uint32_t format,
                                                uint32_t evenOdd) {
  m_levels.clear();
  if (!GlideTextureMemLayout(thisLod, largeLod, aspect, format, evenOdd, true, &m_levels) || m_levels.empty())
    return nullptr;
  // When evenOdd skips thisLod the last record is a larger level; the game's
  // data holds only thisLod, so storing it there would read past it.
  if (m_levels.back().lod != thisLod)
    return nullptr;
  return &m_levels.back();
}

bool GlideTMU::DownloadMipMapLevel(uint32_t startAddress, int32_t thisLod, int32_t largeLod, int32_t aspect,
                                   uint32_t format, uint32_t evenOdd, const void* data) {
  if (!data)
    return false;
  const GlideMipLevelInfo* level = LevelToStore(thisLod, largeLod, aspect, format, evenOdd);
  return level && StoreLevel(startAddress, *level, data);
}

bool GlideTMU::DownloadMipMapLevel(uint32_t startAddress, int32_t thisLod, int32_t largeLod, int32_t aspect,
                                   uint32_t format, uint32_t evenOdd, const void* data, uint32_t firstRow,
                                   uint32_t lastRow) {
  if (!data)
    return false;
  const GlideMipLevelInfo* level = LevelToStore(thisLod, largeLod, aspect, format, evenOdd);
  if (!level || !InMemory(startAddress, level->offset, level->size))
    return false;
  const uint64_t levelStart = uint64_t(startAddress) + level->offset;
  EvictTextures(levelStart, levelStart + level->size);

  // A row of a block format is part of a row of blocks: the rows of blocks
  // that hold the texel rows are stored, so no copy leaves the level.
  const uint32_t rowBytes = BlockRowBytes(*level);
  const uint32_t last = std::min(lastRow / level->blockHeight, BlockRows(*level) - 1);
  const uint32_t first = std::min(firstRow / level->blockHeight, last);
  std::memcpy(m_memory.get() + levelStart + uint64_t(first) * rowBytes, data, size_t(last - first + 1) * rowBytes);
  return true;
}

}  // namespace vexa
