/*
 * Checks the arithmetic of a fixed set of 64-bit counters: changes to a single counter, and diff,
 * merge and reset over the whole set. Two helpers carry much of the work: one fills a set with
 * values that differ by index, the other compares a whole set with one value. Loops go by number
 * rather than by enumerator, so their failure messages print the index.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "backend/memory/stat_counters.h"

namespace vexa {
namespace {

void expectAll(uint64_t expected, const VexaStatCounterSet& set) {
  // The cast reaches every counter as long as the enumerators run from 0 to CounterCount - 1.
  for (uint32_t i = 0; i < VexaStatCounterSet::CounterCount; i++)
    EXPECT_EQ(expected, set.get(VexaStatCounter(i))) << "counter " << i;
}

// Every counter a distinct value, so a mixed-up index shows.
VexaStatCounterSet numbered(uint64_t scale) {
  VexaStatCounterSet set;
  for (uint32_t i = 0; i < VexaStatCounterSet::CounterCount; i++)
    set.set(VexaStatCounter(i), (i + 1) * scale);
  return set;
}

TEST(VexaStatCounterSetTest, StartsAtZero) {
  expectAll(0, VexaStatCounterSet());
}

TEST(VexaStatCounterSetTest, CountersAreIndependent) {
  VexaStatCounterSet set;
  set.add(VexaStatCounter::DrawCalls, 3);
  set.add(VexaStatCounter::DrawCalls, 4);
  set.add(VexaStatCounter::DescriptorCopyMicroseconds, 9);
  set.set(VexaStatCounter::QueuePresents, 5);

  EXPECT_EQ(7u, set.get(VexaStatCounter::DrawCalls));
  EXPECT_EQ(9u, set.get(VexaStatCounter::DescriptorCopyMicroseconds));
  EXPECT_EQ(5u, set.get(VexaStatCounter::QueuePresents));
  EXPECT_EQ(0u, set.get(VexaStatCounter::MergedDraws));
}

TEST(VexaStatCounterSetTest, DiffWithItselfIsZero) {
  const VexaStatCounterSet snapshot = numbered(1000);
  expectAll(0, VexaStatCounterSet::diff(snapshot, snapshot));
}

TEST(VexaStatCounterSetTest, DiffGivesTheGrowth) {
  const VexaStatCounterSet older = numbered(10);
  // Counter i holds (i + 1) * 13 here and (i + 1) * 10 in the older set, so it grew by (i + 1) *
  // 3.
  const VexaStatCounterSet newer = numbered(13);
  const VexaStatCounterSet growth = VexaStatCounterSet::diff(newer, older);
  for (uint32_t i = 0; i < VexaStatCounterSet::CounterCount; i++)
    EXPECT_EQ((i + 1) * 3u, growth.get(VexaStatCounter(i))) << "counter " << i;
}

TEST(VexaStatCounterSetTest, CounterThatWentDownWraps) {
  VexaStatCounterSet older;
  older.set(VexaStatCounter::DescriptorPools, 5);
  VexaStatCounterSet newer = older;
  newer.subtract(VexaStatCounter::DescriptorPools, 2);

  EXPECT_EQ(3u, newer.get(VexaStatCounter::DescriptorPools));
  // 3 - 5 in unsigned 64-bit arithmetic is 2^64 - 2, which is ~0 - 1: diff does not clamp at zero.
  EXPECT_EQ(~uint64_t(0) - 1, VexaStatCounterSet::diff(newer, older).get(VexaStatCounter::DescriptorPools));
}

TEST(VexaStatCounterSetTest, MergeAddsCounterByCounter) {
  VexaStatCounterSet device = numbered(1);
  device.merge(VexaStatCounterSet());
  for (uint32_t i = 0; i < VexaStatCounterSet::CounterCount; i++)
    EXPECT_EQ(i + 1u, device.get(VexaStatCounter(i))) << "counter " << i;

  device.merge(numbered(100));
  for (uint32_t i = 0; i < VexaStatCounterSet::CounterCount; i++)
    EXPECT_EQ((i + 1) * 101u, device.get(VexaStatCounter(i))) << "counter " << i;

  VexaStatCounterSet wrapping;
  wrapping.set(VexaStatCounter::CsChunks, ~uint64_t(0));
  device.merge(wrapping);
  // CsChunks stood at 19 * 101 = 1919; adding 2^64 - 1 takes one away, so the sum wraps to 1918.
  EXPECT_EQ(19 * 101u - 1, device.get(VexaStatCounter::CsChunks));
}

TEST(VexaStatCounterSetTest, ResetClearsEverything) {
  VexaStatCounterSet set = numbered(7);
  set.reset();
  expectAll(0, set);
}

}  // namespace
}  // namespace vexa
