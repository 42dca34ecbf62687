#pragma once

#include <cstddef>
#include <cstdint>

namespace vexa {

// The hash that tells whether a palette or NCC table changed since a texture
// was decoded with it: 32-bit MurmurHash2. Hashes are only compared within
// one process.
constexpr uint32_t kGlideTableHashSeed = 0xC70F6907u;

uint32_t GlideTableHash(const void* data, size_t size, uint32_t seed = kGlideTableHashSeed);

}  // namespace vexa
