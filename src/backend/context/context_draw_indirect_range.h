#pragma once

#include <algorithm>
#include <cstdint>

namespace vexa {

// The records of an indirect command that lie inside a buffer.
struct VexaStridedRange {
  uint32_t count = 0;
  // From the first record's start to the last record's end.
  uint64_t length = 0;
};

// `count` records of `elementSize` bytes, `stride` apart, from `offset` in
// a buffer of `bufferSize` bytes: the leading records that fit whole.
// Offsets come from callers and may be anything, so the bounds are found
// by subtracting, never by adding what could wrap.
inline VexaStridedRange vexaClampStridedRange(uint32_t count, uint64_t elementSize, uint64_t offset, uint64_t stride,
                                              uint64_t bufferSize) {
  if (!count || offset > bufferSize || elementSize > bufferSize - offset)
    return {};
  const uint64_t room = bufferSize - offset - elementSize;
  const uint64_t fit = stride ? std::min<uint64_t>(count - 1u, room / stride) + 1u : count;
  return {uint32_t(fit), stride * (fit - 1u) + elementSize};
}

}  // namespace vexa
