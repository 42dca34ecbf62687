/*
 * Computes 64-bit checksums over a buffer, eight bytes at a time or byte by byte; the two results
 * are not interchangeable.
 */
#include "backend/shaders/shader_cache_checksum.h"

namespace vexa {

namespace {

constexpr uint64_t ChecksumBasis = 0xcbf29ce484222325ull;
constexpr uint64_t ChecksumPrime = 0x100000001b3ull;

// Byte 0 lands lowest on any host: 01 02 reads as 0x0201. count must not exceed 8.
uint64_t readChecksumWord(const uint8_t* bytes, size_t count) {
  uint64_t word = 0;
  for (size_t i = 0; i < count; i++)
    word |= uint64_t(bytes[i]) << (8 * i);
  return word;
}

}  // namespace

uint64_t computeWordChecksum(const void* data, size_t size) {
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  uint64_t h = ChecksumBasis;
  size_t at = 0;
  for (; size - at >= 8; at += 8)
    h = (h ^ readChecksumWord(bytes + at, 8)) * ChecksumPrime;
  if (at < size)
    h = (h ^ readChecksumWord(bytes + at, size - at)) * ChecksumPrime;
  // Folding in the size tells zero-padded tails apart: 01 and 01 00 both read as word 1, but with
  // sizes 1 and 2.
  return (h ^ uint64_t(size)) * ChecksumPrime;
}

uint64_t computeByteChecksum(const void* data, size_t size) {
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  uint64_t h = ChecksumBasis;
  for (size_t i = 0; i < size; i++)
    h = (h ^ bytes[i]) * ChecksumPrime;
  return h;
}

}  // namespace vexa
