#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vexa {

// Whole-word helpers for the packed keys of pipelines and shaders. Every
// load goes through memcpy, which compiles to unaligned loads: a key copied onto a stack, into
// a job or into a node at any 8-byte offset compares and hashes the same.

inline uint64_t loadKeyWord(const unsigned char* bytes) {
  uint64_t word;
  std::memcpy(&word, bytes, sizeof(word));
  return word;
}

// 64-bit FNV-1a over little-endian words (a short tail zero-extended into
// one), then the byte count; cut to 32 bits. The low 32 bits of a product
// depend only on the low 32 bits of its factors, so each word's high half
// is folded into its low half first: a plain fold would give keys that
// differ only in the upper half of a word (the rasterizer state, every odd
// attribute) the same hash. Zero words stay zero, so an all-zero key hashes
// as with the plain fold.
inline uint32_t hashWords64(const void* data, size_t size) {
  constexpr uint64_t Prime = 0x100000001b3ull;
  const auto* bytes = static_cast<const unsigned char*>(data);
  uint64_t h = 0xcbf29ce484222325ull;
  for (size_t i = 0; i < size; i += 8u) {
    uint64_t word = 0;
    std::memcpy(&word, bytes + i, size - i < 8u ? size - i : 8u);
    h = (h ^ word ^ (word >> 32)) * Prime;
  }
  h = (h ^ uint64_t(size)) * Prime;
  return uint32_t(h);
}

template <size_t Size>
uint32_t hashKeyWords(const void* key) {
  static_assert(Size % 8u == 0u);
  return hashWords64(key, Size);
}

// Compares 32 bytes a step and stops at the first differing block, the way
// the memcmp of a uid does, without assuming any alignment of either key.
template <size_t Size>
bool keyWordsEqual(const void* a, const void* b) {
  static_assert(Size % 32u == 0u);
  const auto* x = static_cast<const unsigned char*>(a);
  const auto* y = static_cast<const unsigned char*>(b);
  for (size_t i = 0; i < Size; i += 32u) {
    uint64_t diff = 0;
    for (size_t j = 0; j < 32u; j += 8u)
      diff |= loadKeyWord(x + i + j) ^ loadKeyWord(y + i + j);
    if (diff)
      return false;
  }
  return true;
}

}  // namespace vexa
