#pragma once

#include <algorithm>
#include <cstdint>

namespace vexa {

// One axis of a region clamped to [0, size): the start and the length that
// remains inside. A start before 0 shortens the region by as much, so only
// what the caller asked for inside the image is cleared.
inline void clampAxis(int32_t offset, uint32_t length, uint32_t size, uint32_t& start, uint32_t& count) {
  const int64_t end = std::clamp<int64_t>(int64_t(offset) + length, 0, size);
  start = uint32_t(std::clamp<int64_t>(offset, 0, size));
  count = end > start ? uint32_t(end - start) : 0;
}

}  // namespace vexa
