/*
 * Compares the fog index-to-w lookup and the three table generators with hand-computed values. The
 * generators write into a GuardedTable, whose fill pattern shows both skipped entries and, where
 * the guard is checked, a write past the end. Inputs cover ordinary ramps as well as zero,
 * negative, NaN, reversed and out-of-range values.
 */
#include "glide/glide_fog.h"

#include <cstring>
#include <limits>

#include <gtest/gtest.h>

namespace vexa {
namespace {

// Compares representations, so a difference in the last bit fails too; memcpy reads the bits
// without breaking the aliasing rules.
uint32_t Bits(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof(bits));
  return bits;
}

// A table with a guard byte after entry 63 that no generator may touch.
struct GuardedTable {
  std::array<uint8_t, kGlideFogTableSize + 1> bytes;
  // The fill covers the entries as well as the guard, so an entry left unwritten reads 0xA5 where
  // 0 or 255 is expected.
  GuardedTable() { bytes.fill(0xA5); }
  uint8_t* data() { return bytes.data(); }
  uint8_t operator[](size_t i) const { return bytes[i]; }
  uint8_t guard() const { return bytes[kGlideFogTableSize]; }
};

TEST(GlideFog, IndexToWTable) {
  // The checked values fit 2^(i / 4) x 8 / (8 - i % 4) with integer division of i: entry 1 is 8 /
  // 7, and entry 63 is 32768 x 8 / 5 = 52428.8.
  const auto& w = GlideFogIndexToWTable();
  EXPECT_EQ(Bits(1.0f), Bits(w[0]));
  EXPECT_EQ(Bits(8.0f / 7.0f), Bits(w[1]));
  EXPECT_EQ(Bits(2.0f), Bits(w[4]));
  EXPECT_EQ(Bits(52428.8f), Bits(w[63]));
  for (size_t i = 1; i < w.size(); i++)
    EXPECT_LT(w[i - 1], w[i]) << i;

  // Indices outside 0 to 63 clamp to the nearer end instead of reading outside the table.
  EXPECT_EQ(1.0f, GlideFogIndexToW(0));
  EXPECT_EQ(52428.8f, GlideFogIndexToW(63));
  EXPECT_EQ(1.0f, GlideFogIndexToW(-5));
  EXPECT_EQ(52428.8f, GlideFogIndexToW(1000));
  EXPECT_EQ(1.0f, GlideFogIndexToW(std::numeric_limits<int32_t>::min()));
}

TEST(GlideFog, Linear) {
  const float last = GlideFogIndexToW(63);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    float nearW, farW;
    // Entry m of the expected table; -1 for "m x 255 / 63 truncated".
    int first, rest;
    // Entries below split hold first, the others rest; 64 means the whole table holds first.
    size_t split;
  };
  const Case cases[] = {
      {"near and far 0", 0.0f, 0.0f, 0, 255, 1},
      {"both beyond the table", 60000.0f, 70000.0f, 0, 0, 64},
      {"NaN finds no index", nan, nan, 0, 0, 64},
  };
  for (const Case& c : cases) {
    GuardedTable table;
    GlideFogGenerateLinear(table.data(), c.nearW, c.farW);
    for (size_t i = 0; i < kGlideFogTableSize; i++)
      EXPECT_EQ(i < c.split ? c.first : c.rest, table[i]) << c.name << " entry " << i;
    EXPECT_EQ(0xA5, table.guard()) << c.name;
  }

  GuardedTable ramp;
  // Near is the w of index 0 and far that of index 63, so entry 1 is 255 / 63 = 4.05, stored as 4.
  GlideFogGenerateLinear(ramp.data(), 1.0f, last);
  for (size_t m = 0; m < kGlideFogTableSize; m++)
    EXPECT_EQ(uint8_t(float(m) * 255.0f / 63.0f), ramp[m]) << m;
  EXPECT_EQ(255, ramp[63]);

  // A far value beyond the table ramps towards index 64 and never reaches
  // 255 inside it.
  GuardedTable open;
  GlideFogGenerateLinear(open.data(), 1.0f, 60000.0f);
  EXPECT_EQ(0, open[0]);
  // 63 x 255 / 64 is 251.02, stored as 251.
  EXPECT_EQ(uint8_t(63.0f * 255.0f / 64.0f), open[63]);
  EXPECT_EQ(0xA5, open.guard());

  // Near beyond far: 0 below the far index, 255 from it on, no ramp.
  GuardedTable reversed;
  GlideFogGenerateLinear(reversed.data(), GlideFogIndexToW(40), GlideFogIndexToW(20));
  for (size_t i = 0; i < kGlideFogTableSize; i++)
    EXPECT_EQ(i < 20 ? 0 : 255, reversed[i]) << i;
}

TEST(GlideFog, Exponential) {
  GuardedTable zero;
  GlideFogGenerateExp(zero.data(), 0.0f);
  for (size_t i = 0; i < kGlideFogTableSize; i++)
    EXPECT_EQ(0, zero[i]) << i;
  EXPECT_EQ(0xA5, zero.guard());

  GuardedTable exp;
  GlideFogGenerateExp(exp.data(), 0.001f);
  // Density times w is 0.001 x 52428.8, about 52, where an exponential factor can't be told from
  // 1.
  EXPECT_EQ(255, exp[63]);
  // Neighbours may truncate to the same byte, so the table only has to be non-decreasing.
  for (size_t i = 1; i < kGlideFogTableSize; i++)
    EXPECT_LE(exp[i - 1], exp[i]) << i;

  GuardedTable exp2;
  GlideFogGenerateExp2(exp2.data(), 0.001f);
  EXPECT_EQ(0, exp2[0]);
  EXPECT_EQ(255, exp2[63]);
  EXPECT_EQ(0xA5, exp2.guard());

  // A negative density drives the factors below 0: they store as 0.
  GuardedTable negative;
  GlideFogGenerateExp2(negative.data(), -1.0f);
  for (size_t i = 0; i < kGlideFogTableSize; i++)
    EXPECT_EQ(0, negative[i]) << i;
}

}  // namespace
}  // namespace vexa
