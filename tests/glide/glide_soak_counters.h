#pragma once

#include <cstdint>

namespace vexa::test {

// What the Glide 2.x entry points linked into this program hold, each 0
// without a device.

// Bytes of device memory in use on every heap.
uint64_t GlideDeviceMemoryUsed();
// Entries of the texture caches of every TMU.
uint64_t GlideCacheEntries();
// Decoded textures made and not yet destroyed: those of the caches and
// those evicted ones that something still holds.
int64_t GlideLiveCacheTextures();
// Saved states the device keeps because they outgrew the game's buffer
// (one for each such content).
uint64_t GlideKeptStates();

}  // namespace vexa::test
