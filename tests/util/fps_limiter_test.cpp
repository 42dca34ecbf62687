#include "util/fps_limiter.h"

#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <limits>
#include <vector>

#include "support/win32_env.h"
#include "support/log_watch.h"

namespace vexa {
namespace {

using ::testing::ElementsAre;

constexpr int64_t Ms = 1000000;

// Time stands where the test puts it; sleeps are recorded, not slept.
class FakeTiming final : public FpsLimiter::Timing {
public:
  struct Sleep {
    int64_t start;
    int64_t duration;
    bool operator==(const Sleep&) const = default;
  };

  int64_t time = 1000 * Ms;
  int reads = 0;
  std::vector<Sleep> sleeps;

  perf_clock::time_point now() override {
    reads++;
    return perf_clock::time_point(perf_clock::duration(time));
  }

  perf_clock::time_point sleepFor(perf_clock::time_point start, int64_t duration) override {
    sleeps.push_back({ start.time_since_epoch().count(), duration });
    return start + perf_clock::duration(duration * 100);
  }
};

void PrintTo(const FakeTiming::Sleep& sleep, std::ostream* out) {
  *out << "{" << sleep.start << ", " << sleep.duration << "}";
}

TEST(FpsLimiterTest, NoLimitReadsNoClock) {
  FakeTiming timing;
  FpsLimiter limiter(timing);
  limiter.delay();
  limiter.setTargetFrameRate(60.0, 1);
  limiter.setTargetFrameRate(0.0, 1);
  limiter.delay();
  EXPECT_EQ(0, timing.reads);
  EXPECT_TRUE(timing.sleeps.empty());
}

TEST(FpsLimiterTest, SleepsUntilEachDeadline) {
  FakeTiming timing;
  FpsLimiter limiter(timing);
  limiter.setTargetFrameRate(60.0, 1);
  const int64_t interval = 16666666;
  const int64_t first = timing.time;

  limiter.delay();  // the first frame never sleeps
  timing.time = first + 5 * Ms;
  limiter.delay();  // waits for first + interval
  timing.time = first + interval + 2 * Ms;
  limiter.delay();  // 2 ms late, still before the next deadline
  timing.time = first + 2 * interval + interval * 5 / 2;
  limiter.delay();  // 2.5 intervals past its deadline: no sleep, no catching up
  timing.time += Ms;
  limiter.delay();

  EXPECT_THAT(timing.sleeps, ElementsAre(FakeTiming::Sleep{ first + 5 * Ms, (interval - 5 * Ms) / 100 },
                                         FakeTiming::Sleep{ first + interval + 2 * Ms, (interval - 2 * Ms) / 100 },
                                         FakeTiming::Sleep{ timing.time, (interval - Ms) / 100 }));
}

TEST(FpsLimiterTest, NonFiniteOrExtremeRatesMeanNoLimit) {
  for (double rate : { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1.0e12,
                       -1.0e-300 }) {
    SCOPED_TRACE(rate);
    FakeTiming timing;
    FpsLimiter limiter(timing);
    limiter.setTargetFrameRate(rate, 1);
    limiter.delay();
    limiter.delay();
    EXPECT_EQ(0, timing.reads);
  }
}

TEST(FpsLimiterTest, RefreshHeuristicEngagesAndLogs) {
  FakeTiming timing;
  FpsLimiter limiter(timing);
  limiter.setTargetFrameRate(-60.0, 3);

  test::LogWatch log;
  ASSERT_TRUE(log.available()) << "run through tools/wine-test, which sets TESK_LOG_PATH";

  for (int frame = 1; frame <= 8; frame++, timing.time += 5 * Ms)
    limiter.delay();
  EXPECT_TRUE(timing.sleeps.empty());
  EXPECT_THAT(log.lines(), ElementsAre());

  // The ninth frame engages; as the first limited frame it does not sleep.
  limiter.delay();
  EXPECT_TRUE(timing.sleeps.empty());
  EXPECT_THAT(log.lines(), ElementsAre("info:  Detected frame rate (~200) higher than selected refresh rate of ~60 Hz.",
                                       "info:  Engaging frame rate limiter."));

  const int64_t engagedAt = timing.time;
  timing.time += 5 * Ms;
  limiter.delay();
  EXPECT_THAT(timing.sleeps, ElementsAre(FakeTiming::Sleep{ engagedAt + 5 * Ms, (16666666 - 5 * Ms) / 100 }));
  EXPECT_EQ(2u, log.lines().size());
}

TEST(FpsLimiterTest, PacesWithTheRealClock) {
  using namespace std::chrono_literals;
  FpsLimiter limiter;
  limiter.setTargetFrameRate(500.0, 1);

  // Three frames at once: the second and third wait 2 ms each.
  const auto start = perf_clock::now();
  for (int frame = 0; frame < 3; frame++)
    limiter.delay();
  const auto elapsed = perf_clock::now() - start;
  EXPECT_LE(4ms, elapsed);
  EXPECT_GT(2s, elapsed);
}

}  // namespace
}  // namespace vexa
