#pragma once

#include <cstdint>

namespace vexa {

// FNV-1a over 32-bit words, one word at a time: the hash of the caches
// keyed by small records of words and handles.
constexpr uint32_t FnvBasis = 0x811c9dc5u;

constexpr uint32_t fnvFold(uint32_t hash, uint32_t word) {
  return (hash ^ word) * 16777619u;
}

}  // namespace vexa
