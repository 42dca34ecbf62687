#include "backend/submit/barrier_tracker.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace vexa {
namespace {

VexaAddressRange range(uint64_t resource, uint64_t start, uint64_t end, uint16_t accessOp = 0) {
  VexaAddressRange r;
  r.resourceLow = uint32_t(resource);
  r.resourceHigh = uint16_t(resource >> 32);
  r.accessOp = accessOp;
  r.rangeStart = start;
  r.rangeEnd = end;
  return r;
}

TEST(BarrierTrackerTest, WriteRangesOverlapOnlyWhereBytesMeet) {
  VexaBarrierTracker tracker;
  tracker.insertRange(range(7, 0, 15), VexaAccess::Write);
  EXPECT_FALSE(tracker.findRange(range(7, 16, 31), VexaAccess::Write));
  EXPECT_TRUE(tracker.findRange(range(7, 15, 20), VexaAccess::Write));
  EXPECT_FALSE(tracker.findRange(range(7, 0, 15), VexaAccess::Read));
  EXPECT_FALSE(tracker.findRange(range(8, 0, 15), VexaAccess::Write));
}

TEST(BarrierTrackerTest, BridgingRangeMergesNeighboursIntoOneNode) {
  VexaBarrierTracker tracker;
  for (const VexaAddressRange& r : {range(3, 0, 9, 5), range(3, 20, 29, 5), range(3, 5, 25, 5)})
    tracker.insertRange(r, VexaAccess::Read);
  // Only a single node holding all of 0-29 answers a same-kind access
  // inside it with "no barrier".
  EXPECT_FALSE(tracker.findRange(range(3, 0, 29, 5), VexaAccess::Read));
  EXPECT_TRUE(tracker.findRange(range(3, 10, 19), VexaAccess::Read));
  EXPECT_FALSE(tracker.findRange(range(3, 30, 40), VexaAccess::Read));
}

TEST(BarrierTrackerTest, SameImageAccessKindInsideNeedsNoBarrier) {
  VexaBarrierTracker tracker;
  tracker.insertRange(range(9, 0, 7, 2), VexaAccess::Write);
  EXPECT_FALSE(tracker.findRange(range(9, 2, 3, 2), VexaAccess::Write));
  EXPECT_TRUE(tracker.findRange(range(9, 2, 3, 4), VexaAccess::Write));
  EXPECT_TRUE(tracker.findRange(range(9, 6, 9, 2), VexaAccess::Write));

  tracker.insertRange(range(9, 2, 3, 4), VexaAccess::Write);
  EXPECT_TRUE(tracker.findRange(range(9, 2, 3, 2), VexaAccess::Write));
}

TEST(BarrierTrackerTest, EqualLowWordsShareATreeButNotARange) {
  VexaBarrierTracker tracker;
  tracker.insertRange(range(0x1'0000'0042, 0, 100), VexaAccess::Write);
  EXPECT_FALSE(tracker.findRange(range(0x2'0000'0042, 0, 100), VexaAccess::Write));
  EXPECT_FALSE(tracker.findRange(range(0x42, 0, 100), VexaAccess::Write));
  EXPECT_TRUE(tracker.findRange(range(0x1'0000'0042, 100, 100), VexaAccess::Write));
}

TEST(BarrierTrackerTest, ClearForgetsEverythingAndReusesNodes) {
  VexaBarrierTracker tracker;
  auto fill = [&] {
    for (uint64_t i = 0; i < 200; i++)
      tracker.insertRange(range(i % 5, i * 10, i * 10 + 3), i % 2 ? VexaAccess::Read : VexaAccess::Write);
  };
  fill();
  const uint32_t nodes = tracker.nodeCount();
  tracker.clear();
  for (uint64_t i = 0; i < 200; i++) {
    EXPECT_FALSE(tracker.findRange(range(i % 5, i * 10, i * 10 + 3), VexaAccess::Read));
    EXPECT_FALSE(tracker.findRange(range(i % 5, i * 10, i * 10 + 3), VexaAccess::Write));
  }
  fill();
  EXPECT_EQ(nodes, tracker.nodeCount());
}

// Random inserts, merges and clears against a plain list of what was
// inserted: any slip in the rotations, removals or lazy freeing shows up
// as a wrong answer.
TEST(BarrierTrackerTest, AgreesWithALinearScan) {
  std::mt19937 random(1234);
  VexaBarrierTracker tracker;
  struct Inserted {
    VexaAddressRange r;
    VexaAccess access;
  };
  std::vector<Inserted> inserted;
  auto pick = [&] {
    const uint64_t resource = random() % 6 + (uint64_t(random() % 2) << 32);
    const uint64_t start = random() % 4000;
    return range(resource, start, start + random() % 40);
  };
  for (int round = 0; round < 4; round++) {
    for (int i = 0; i < 3000; i++) {
      const VexaAccess access = random() % 2 ? VexaAccess::Read : VexaAccess::Write;
      const VexaAddressRange query = pick();
      bool expected = false;
      for (const Inserted& in : inserted) {
        expected |= in.access == access && in.r.resource() == query.resource() &&
                    in.r.rangeStart <= query.rangeEnd && query.rangeStart <= in.r.rangeEnd;
      }
      ASSERT_EQ(expected, tracker.findRange(query, access)) << "round " << round << " step " << i;
      if (random() % 3) {
        tracker.insertRange(query, access);
        inserted.push_back({query, access});
      }
    }
    tracker.clear();
    inserted.clear();
  }
}

TEST(BarrierTrackerTest, FullTrackerReportsEveryAccessUntilCleared) {
  // Room for the 64 roots and three more nodes.
  VexaBarrierTracker tracker(67);
  for (uint64_t i = 0; i < 4; i++)
    tracker.insertRange(range(1, i * 10, i * 10 + 1), VexaAccess::Write);
  EXPECT_FALSE(tracker.findRange(range(2, 0, 1), VexaAccess::Read));
  tracker.insertRange(range(1, 100, 101), VexaAccess::Write);
  EXPECT_EQ(68u, tracker.nodeCount());
  EXPECT_TRUE(tracker.findRange(range(2, 0, 1), VexaAccess::Read));
  EXPECT_TRUE(tracker.findRange(range(1, 50, 60), VexaAccess::Write));

  tracker.clear();
  EXPECT_FALSE(tracker.findRange(range(1, 0, 1), VexaAccess::Write));
  tracker.insertRange(range(1, 100, 101), VexaAccess::Write);
  EXPECT_TRUE(tracker.findRange(range(1, 100, 100), VexaAccess::Write));
  EXPECT_FALSE(tracker.findRange(range(2, 0, 1), VexaAccess::Read));
}

}  // namespace
}  // namespace vexa
