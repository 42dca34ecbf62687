/*
 * Hashes a buffer four bytes at a time, folds in the leftover bytes, then mixes the result once
 * more.
 */
#include "glide/glide_tmu_hash.h"

namespace vexa {

uint32_t GlideTableHash(const void* data, size_t size, uint32_t seed) {
  constexpr uint32_t kMultiplier = 0x5BD1E995u;
  constexpr int kShift = 24;
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  uint32_t hash = seed ^ uint32_t(size);

  for (; size >= 4; bytes += 4, size -= 4) {
    // Read as little endian whatever the host, so a table hashes alike everywhere.
    uint32_t k = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
    k *= kMultiplier;
    k ^= k >> kShift;
    k *= kMultiplier;
    hash *= kMultiplier;
    hash ^= k;
  }
  // Cases fall through: of 7 bytes, 3 remain here and share one multiply; with none left, hash
  // passes unchanged.
  switch (size) {
    case 3:
      hash ^= uint32_t(bytes[2]) << 16;
      [[fallthrough]];
    case 2:
      hash ^= uint32_t(bytes[1]) << 8;
      [[fallthrough]];
    case 1:
      hash ^= uint32_t(bytes[0]);
      hash *= kMultiplier;
  }
  // Multiplying carries changes only towards higher bits; these shifts bring them back down, so
  // late bytes reach the low bits too.
  hash ^= hash >> 13;
  hash *= kMultiplier;
  hash ^= hash >> 15;
  return hash;
}

}  // namespace vexa
