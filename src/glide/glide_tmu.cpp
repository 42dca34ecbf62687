/*
 * Sets up a unit's memory and table hashes, and finds or evicts its cached textures by address.
 * UploadTextures evicts a new texture's range before inserting it, so cached ranges never overlap,
 * and eviction relies on that.
 */
#include "glide/glide_tmu.h"

#include <new>

#include "glide/glide_tmu_hash.h"

namespace vexa {

// Members initialise in declaration order, so both tables are already zeroed when they are hashed.
GlideTMU::GlideTMU(GlideDevice* device, int32_t index, uint32_t memoryMB)
: m_device(device),
  m_index(index),
  m_memorySize(memoryMB * 1048576u),
  m_memory(static_cast<uint8_t*>(std::calloc(m_memorySize, 1))),
  m_paletteHash(GlideTableHash(m_palette.data(), sizeof(m_palette))),
  m_nccHash({GlideTableHash(m_ncc[0].data(), kNccSlotBytes), GlideTableHash(m_ncc[1].data(), kNccSlotBytes)}) {
  if (!m_memory)
    throw std::bad_alloc();
}

void GlideTMU::EvictTextures(uint64_t first, uint64_t end) {
  auto it = m_textures.lower_bound(first > UINT32_MAX ? UINT32_MAX : uint32_t(first));
  if (it != m_textures.end() && it->first < first)
    ++it;
  // Only the nearest earlier entry can reach past first: one covering 0x1000 to 0x3000 goes when
  // first is 0x2000.
  if (it != m_textures.begin()) {
    auto before = std::prev(it);
    if (first < before->second.endAddress)
      it = before;
  }
  while (it != m_textures.end() && it->first < end)
    it = m_textures.erase(it);
}

const GlideTMU::CacheEntry* GlideTMU::FindTexture(const TMUMetadata& source) const {
  if (source.startAddress >= m_memorySize)
    return nullptr;
  auto it = m_textures.find(source.startAddress);
  return it == m_textures.end() ? nullptr : &it->second;
}

void GlideTMU::SelectNCCTable(uint32_t table) {
  // No decoder reads the selection: the YIQ formats decode to nothing.
  if (table <= 1)
    m_nccTable = table;
}

}  // namespace vexa
