#include "util/sleep_loop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace util {
namespace {

// A clock that moves only when read (by readStep) or slept on, so every
// reading and kernel sleep of the loop can be checked exactly.
class FakePrimitives final : public SleepPrimitives {
public:
  int64_t time = 1000000000;
  int64_t readStep = 1000;          // nanoseconds per reading
  int64_t longestSleep = INT64_MAX;  // 100 ns units the kernel sleeps at most
  std::vector<int64_t> sleeps;
  int reads = 0;

  int64_t now() override {
    reads++;
    int64_t reading = time;
    time += readStep;
    return reading;
  }

  void systemSleep(int64_t duration) override {
    sleeps.push_back(duration);
    time += std::min(duration, longestSleep) * 100;
  }
};

TEST(SleepLoopTest, SpinLimit) {
  EXPECT_EQ(46666, sleepSpinLimit(160000, 5000, 20000));
  EXPECT_EQ(0, sleepSpinLimit(160000, 0, 0));
  EXPECT_EQ(7, sleepSpinLimit(160000, 0, 7));
  EXPECT_EQ(5, sleepSpinLimit(6, 1, 4));
  EXPECT_EQ(4, sleepSpinLimit(5, 1, 4));
}

TEST(SleepLoopTest, NoWaitReturnsStartUntouched) {
  for (int64_t duration : { int64_t(0), int64_t(-1), INT64_MIN }) {
    FakePrimitives fake;
    EXPECT_EQ(12345, preciseSleep(fake, 12345, duration, 0));
    EXPECT_EQ(0, fake.reads);
    EXPECT_TRUE(fake.sleeps.empty());
  }
}

TEST(SleepLoopTest, SleepsAllButTheLimitThenSpins) {
  FakePrimitives fake;
  const int64_t start = fake.time;
  const int64_t limit = sleepSpinLimit(160000, 5000, 20000);

  int64_t end = preciseSleep(fake, start, 160000, limit);

  EXPECT_EQ(std::vector<int64_t>{ 113334 }, fake.sleeps);
  // 4,666,600 ns are spun in readings 1,000 ns apart.
  EXPECT_EQ(1 + 4667, fake.reads);
  EXPECT_LE(start + 16000000, end);
  EXPECT_GT(start + 16000000 + fake.readStep, end);
}

TEST(SleepLoopTest, KernelSleepsRepeatWhileMoreThanTheLimitRemains) {
  FakePrimitives fake;
  fake.longestSleep = 40000;
  const int64_t start = fake.time;

  preciseSleep(fake, start, 160000, 46666);

  // Each request is what remains above the limit after the last reading:
  // 40,000 units are slept each time, plus 10 per reading.
  EXPECT_EQ((std::vector<int64_t>{ 113334, 73334, 33324 }), fake.sleeps);
}

TEST(SleepLoopTest, WithoutALimitNothingIsSpun) {
  FakePrimitives fake;
  fake.longestSleep = 30000;

  preciseSleep(fake, fake.time, 100000, 0);

  EXPECT_EQ((std::vector<int64_t>{ 100000, 70000, 39990, 9980 }), fake.sleeps);
  EXPECT_EQ(4, fake.reads);
}

TEST(SleepLoopTest, ShortWaitIsSpunEntirely) {
  FakePrimitives fake;
  const int64_t start = fake.time;
  EXPECT_LE(start + 3000000, preciseSleep(fake, start, 30000, 46666));
  EXPECT_TRUE(fake.sleeps.empty());
}

TEST(SleepLoopTest, StartInThePastShortensOnlyWhatFollowsTheFirstReading) {
  FakePrimitives fake;
  const int64_t start = fake.time - 20000000;  // 20 ms ago, more than the 16 ms wait

  int64_t end = preciseSleep(fake, start, 160000, 46666);

  EXPECT_EQ(std::vector<int64_t>{ 113334 }, fake.sleeps);
  EXPECT_EQ(1, fake.reads);
  EXPECT_EQ(start + 20000000 + 11333400, end);
}

TEST(SleepLoopTest, ShortWaitLongOverdueReturnsAfterOneReading) {
  FakePrimitives fake;
  const int64_t reading = fake.time;
  EXPECT_EQ(reading, preciseSleep(fake, reading - 5000000, 30000, 46666));
  EXPECT_EQ(1, fake.reads);
  EXPECT_TRUE(fake.sleeps.empty());
}

}  // namespace
}  // namespace util
