#pragma once

#include <cstdint>
#include <cstring>

namespace vexa {

// The push data the front end writes per stage set: a 32-byte shared block
// at byte 0, then a 40-byte block per shader-stage bit k at 32 + 40k. A
// stage's data may run past its slot (the fragment stage's 68-byte block
// starts at 192 and ends at 260), so the store reaches the end of the last
// slot, 272 bytes, and a write is refused rather than cut when it would
// pass it. The resource words the binding commit writes live apart, so
// stage data never overwrites them.
struct VexaStagePushData {
  static constexpr uint32_t SharedSize = 32;
  static constexpr uint32_t StageSize = 40;
  static constexpr uint32_t StageCount = 6;
  static constexpr uint32_t Size = SharedSize + StageCount * StageSize;

  // 0 for the shared block (no stage), else the slot of the lowest stage.
  static constexpr uint32_t offsetOf(uint32_t stageMask) {
    return stageMask ? SharedSize + StageSize * uint32_t(__builtin_ctz(stageMask)) : 0u;
  }

  // False, and nothing stored, when the data would pass the end.
  bool write(uint32_t stageMask, const void* data, uint32_t size) {
    const uint64_t offset = offsetOf(stageMask);
    if (offset + size > Size)
      return false;
    std::memcpy(reinterpret_cast<unsigned char*>(words) + offset, data, size);
    return true;
  }

  alignas(16) uint32_t words[Size / 4] = {};
};

static_assert(VexaStagePushData::Size >= 272);
static_assert(VexaStagePushData::offsetOf(0x10) + 68 <= VexaStagePushData::Size);

// GPU addresses and sampler indices the binding commit writes.
struct VexaResourcePushData {
  static constexpr uint32_t Size = 256;

  alignas(16) uint32_t words[Size / 4] = {};
};

}  // namespace vexa
