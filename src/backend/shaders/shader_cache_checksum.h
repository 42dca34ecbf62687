#pragma once

#include <cstddef>
#include <cstdint>

namespace vexa {

// 64-bit FNV-1a over little-endian 8-byte words, a zero-extended tail word
// and finally the byte count: the checksum of a cached shader's IR, and the
// name and create-info parts of the cache key hash.
uint64_t computeWordChecksum(const void* data, size_t size);

// 64-bit FNV-1a one byte at a time.
uint64_t computeByteChecksum(const void* data, size_t size);

}  // namespace vexa
