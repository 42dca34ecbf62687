#pragma once

#include <cstdint>

namespace vexa::test {

// Bytes of device memory the Glide 2.x entry points linked into this
// program have in use on every heap; 0 without a device.
uint64_t GlideDeviceMemoryUsed();

}  // namespace vexa::test
