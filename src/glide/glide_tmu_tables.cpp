// Palette and NCC table downloads. Each keeps the hash of its table current,
// which is how the texture cache notices that a texture decoded with the old
// table is stale.
#include <algorithm>
#include <cstring>

#include "glide/glide_log.h"
#include "glide/glide_tmu.h"
#include "glide/glide_tmu_hash.h"
#include "util/format.h"

namespace vexa {

namespace {

// The inclusive range first..last, each clamped to maxIndex, 0 and 0 the
// whole table; false for a range that runs backwards.
bool ClampRange(uint32_t maxIndex, uint32_t* first, uint32_t* last) {
  *first = std::min(*first, maxIndex);
  *last = std::min(*last, maxIndex);
  if (*last < *first)
    return false;
  if (*first == 0 && *last == 0)
    *last = maxIndex;
  return true;
}

uint32_t ReadEntry(const void* data, uint32_t index) {
  uint32_t entry = 0;
  std::memcpy(&entry, static_cast<const uint8_t*>(data) + 4 * size_t(index), 4);
  return entry;
}

// A 6-bit field widened to 8 bits so that 0x3F becomes 0xFF.
uint32_t Widen6(uint32_t entry, uint32_t shift) {
  const uint32_t field = (entry >> shift) & 0x3F;
  return (field << 2) | (field >> 4);
}

}  // namespace

bool GlideTMU::DownloadTable(uint32_t type, const void* data, uint32_t first, uint32_t last) {
  if (!data)
    return false;
  switch (type) {
    case kTablePalette:
    case kTablePalette6666:
      if (!ClampRange(kPaletteEntries - 1, &first, &last))
        return false;
      for (uint32_t i = first; i <= last; i++) {
        const uint32_t entry = ReadEntry(data, i);
        m_palette[i] = type == kTablePalette ? entry
                                             : Widen6(entry, 18) << 24 | Widen6(entry, 12) << 16 |
                                                   Widen6(entry, 6) << 8 | Widen6(entry, 0);
      }
      m_paletteKind = type == kTablePalette ? GlidePaletteKind::Plain : GlidePaletteKind::Argb6666;
      m_paletteHash = GlideTableHash(m_palette.data(), sizeof(m_palette));
      return true;
    case kTableNcc0:
    case kTableNcc1:
      if (!ClampRange(kNccTableBytes - 1, &first, &last))
        return false;
      std::memcpy(m_ncc[type].data() + first, static_cast<const uint8_t*>(data) + first, last - first + 1);
      m_nccHash[type] = GlideTableHash(m_ncc[type].data(), kNccSlotBytes);
      return true;
    default:
      GlideLogErr(str::format("TMU ", m_index, " unsupported table type ", type));
      return false;
  }
}

}  // namespace vexa
