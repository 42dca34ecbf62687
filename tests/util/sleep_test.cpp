#include "util/sleep.h"

#include <gtest/gtest.h>

#include <string>

#include "support/win32_env.h"
#include "support/log_watch.h"

namespace util {
namespace {

using namespace std::chrono_literals;

TEST(SleepTest, ClockFollowsThePerformanceCounter) {
  LARGE_INTEGER frequency, before, after;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&before);
  auto now = vexa::perf_clock::now();
  QueryPerformanceCounter(&after);

  auto toNs = [&](LARGE_INTEGER counter) {
    return double(counter.QuadPart) * 1.0e9 / double(frequency.QuadPart);
  };
  // Exact to within the rounding of the double conversion.
  EXPECT_LE(toNs(before) - 1000.0, double(now.time_since_epoch().count()));
  EXPECT_GE(toNs(after) + 1000.0, double(now.time_since_epoch().count()));
}

TEST(SleepTest, NoWaitReturnsTheStartTime) {
  const vexa::perf_clock::time_point start(123456789ns);
  EXPECT_EQ(start, SleepTimer::instance().sleepFor(start, 0));
  EXPECT_EQ(start, SleepTimer::instance().sleepFor(start, -5));
}

TEST(SleepTest, RealSleepWaitsAtLeastItsDuration) {
  vexa::test::LogWatch log;
  ASSERT_TRUE(log.available()) << "run through tools/wine-test, which sets TESK_LOG_PATH";

  for (int round = 0; round < 2; round++) {
    const auto start = vexa::perf_clock::now();
    const auto end = SleepTimer::instance().sleepFor(start, 20000);  // 2 ms
    const auto after = vexa::perf_clock::now();
    EXPECT_LE(start + 2ms, end);
    EXPECT_LE(end, after);
    // Generous: a loaded machine may be late, but not by seconds.
    EXPECT_GT(start + 2s, after);
  }

  // Only the one-time setup may report the timer resolution.
  int reports = 0;
  for (const std::string& line : log.lines())
    reports += line.starts_with("info:  Setting timer interval to ") && line.ends_with(" us");
  EXPECT_GE(1, reports);
}

}  // namespace
}  // namespace util
