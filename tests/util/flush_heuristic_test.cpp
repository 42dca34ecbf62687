#include "util/flush_heuristic.h"

#include <gtest/gtest.h>

namespace vexa {
namespace {

struct RuleCase {
  uint32_t hint;
  uint32_t chunks;   // since the last flush
  uint32_t pending;  // submissions the GPU has not finished
  uint64_t elapsed;
  bool expected;
};

constexpr uint64_t LastChunk = 100;
constexpr uint64_t LastSubmission = 50;

TEST(FlushHeuristicTest, RuleTable) {
  const RuleCase cases[] = {
    // Nothing recorded: never, whatever the hint.
    { 0, 0, 0, 0, false },
    { 3, 0, 0, 0, false },
    { 4, 0, 0, 5000, false },
    // Hint 0: always.
    { 0, 1, 9, 0, true },
    // Hint 1: at most one submission pending, else min(3 x pending, 20) chunks.
    { 1, 1, 0, 0, true },
    { 1, 1, 1, 0, true },
    { 1, 5, 2, 0, false },
    { 1, 6, 2, 0, true },
    { 1, 19, 10, 0, false },
    { 1, 20, 10, 0, true },
    // Hint 2: more than two chunks.
    { 2, 2, 0, 0, false },
    { 2, 3, 9, 0, true },
    // Hint 3: more than five chunks and the rule of hint 1.
    { 3, 5, 1, 0, false },
    { 3, 6, 1, 0, true },
    { 3, 6, 4, 0, false },
    { 3, 12, 4, 0, true },
    { 3, 19, 10, 0, false },
    { 3, 20, 10, 0, true },
    // Above the maximum hint: the time rule alone.
    { 4, 50, 0, 1499, false },
    { 4, 1, 9, 1500, true },
  };
  for (const RuleCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "hint " << c.hint << ", chunks " << c.chunks << ", pending " << c.pending
                                    << ", elapsed " << c.elapsed);
    FlushTracker tracker(3);
    tracker.notifyFlush(LastChunk, LastSubmission);
    EXPECT_EQ(c.expected,
              tracker.considerFlush(c.hint, LastChunk + c.chunks, uint32_t(LastSubmission - c.pending), c.elapsed));
  }
}

TEST(FlushHeuristicTest, HintsBetweenThreeAndALargerMaximumNeverFlush) {
  FlushTracker tracker(5);
  EXPECT_FALSE(tracker.considerFlush(4, 100, 0, 0));
  EXPECT_FALSE(tracker.considerFlush(5, 100, 0, 0));
  EXPECT_TRUE(tracker.considerFlush(6, 100, 0, 1500));
}

TEST(FlushHeuristicTest, HintTwoKeepsApplyingUntilTheNextFlush) {
  FlushTracker tracker(3);
  tracker.notifyFlush(LastChunk, LastSubmission);
  const uint32_t manyPending = uint32_t(LastSubmission - 10);

  EXPECT_FALSE(tracker.considerFlush(2, LastChunk + 1, manyPending, 0));
  // A hint above the maximum leaves the remembered hint alone.
  EXPECT_FALSE(tracker.considerFlush(9, LastChunk + 3, manyPending, 0));
  EXPECT_TRUE(tracker.considerFlush(3, LastChunk + 3, manyPending, 0));

  tracker.notifyFlush(LastChunk + 3, LastSubmission + 1);
  EXPECT_FALSE(tracker.considerFlush(3, LastChunk + 6, manyPending, 0));
}

TEST(FlushHeuristicTest, HintOneIsNotRemembered) {
  FlushTracker tracker(3);
  tracker.notifyFlush(LastChunk, LastSubmission);
  EXPECT_FALSE(tracker.considerFlush(1, LastChunk + 1, uint32_t(LastSubmission - 5), 0));
  // Had the hint 1 stuck, one pending submission would flush three chunks.
  EXPECT_FALSE(tracker.considerFlush(3, LastChunk + 3, uint32_t(LastSubmission - 1), 0));
}

TEST(FlushHeuristicTest, IdsCompareByTheirLow32Bits) {
  FlushTracker tracker(3);
  const uint64_t chunk = 0xfffffffeull;
  const uint64_t submission = 0x100000001ull;
  tracker.notifyFlush(chunk, submission);

  EXPECT_FALSE(tracker.considerFlush(0, chunk + (1ull << 32), 0, 0));
  // Six chunks across the wrap, one submission pending (completed 0 of low word 1).
  EXPECT_TRUE(tracker.considerFlush(3, chunk + 6, 0, 0));
  EXPECT_FALSE(tracker.considerFlush(3, chunk + 5, 0, 0));
}

}  // namespace
}  // namespace vexa
