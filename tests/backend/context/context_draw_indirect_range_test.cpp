#include <gtest/gtest.h>

#include <cstdint>

#include "backend/context/context_draw_indirect_range.h"

namespace vexa {
namespace {

struct RangeCase {
  uint32_t count;
  uint64_t elementSize;
  uint64_t offset;
  uint64_t stride;
  uint64_t bufferSize;
  uint32_t fit;
  uint64_t length;
};

// Offsets and strides come from callers unchecked: none of them may wrap
// into a range that seems to fit.
TEST(ContextDrawIndirectRange, KeepsTheLeadingRecordsThatFitWhole) {
  constexpr uint64_t Max = UINT64_MAX;
  const RangeCase cases[] = {
      {10, 16, 0, 32, 4 * 32, 4, 3 * 32 + 16},  // room for four of ten
      {10, 16, 0, 32, 3 * 32 + 16, 4, 3 * 32 + 16},
      {10, 16, 0, 32, 3 * 32 + 15, 3, 2 * 32 + 16},
      {2, 16, 0, 32, 1024, 2, 48},
      {1, 20, 100, 0, 120, 1, 20},
      {1, 20, 101, 0, 120, 0, 0},  // the first record reaches past the end
      {5, 16, 112, 16, 128, 1, 16},
      {5, 16, 128, 16, 128, 0, 0},
      {0, 16, 0, 16, 128, 0, 0},
      {7, 16, 0, 0, 16, 7, 16},  // stride 0 reads one record seven times
      {3, 16, Max - 8, 16, 128, 0, 0},
      {3, 16, 16, Max, 128, 1, 16},
      {3, Max, 0, 16, 128, 0, 0},
      {UINT32_MAX, 4, 0, 4, 64, 16, 64},
  };
  for (const RangeCase& c : cases) {
    const VexaStridedRange range = vexaClampStridedRange(c.count, c.elementSize, c.offset, c.stride, c.bufferSize);
    EXPECT_EQ(c.fit, range.count) << c.count << " at " << c.offset << " stride " << c.stride << " in " << c.bufferSize;
    EXPECT_EQ(c.length, range.length) << c.count << " at " << c.offset << " stride " << c.stride;
  }
}

}  // namespace
}  // namespace vexa
