#include "util/fps_limiter_state.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <optional>

namespace vexa {
namespace {

constexpr int64_t Ms = 1000000;

TEST(FpsLimiterStateTest, IntervalForRate) {
  const std::pair<double, int64_t> cases[] = {
    { 60.0, 16666666 },
    { -60.0, -16666666 },
    { 0.5, 2000000000 },
    { 1.0e9, 1 },
    // No limit: zero, non-finite, an interval below 1 ns or too long for the clock.
    { 0.0, 0 },
    { -0.0, 0 },
    { std::numeric_limits<double>::quiet_NaN(), 0 },
    { std::numeric_limits<double>::infinity(), 0 },
    { -std::numeric_limits<double>::infinity(), 0 },
    { 1.0e10, 0 },
    { DBL_MAX, 0 },
    { 1.0e-10, 0 },
    { -1.0e-300, 0 },
    { std::numeric_limits<double>::denorm_min(), 0 },
  };
  for (const auto& [rate, interval] : cases) {
    SCOPED_TRACE(rate);
    EXPECT_EQ(interval, FpsLimiterState::intervalForRate(rate));
  }
}

TEST(FpsLimiterStateTest, NextDeadline) {
  struct Case {
    int64_t now, deadline, interval, expected;
  };
  const Case cases[] = {
    { 1000, 0, 100, 1100 },     // the first limited frame starts from now
    { 10, 0, 100, 110 },        // also on a clock that started recently
    { 1000, 1050, 100, 1150 },  // frames keep up: one interval per frame
    { 1149, 1050, 100, 1150 },
    { 1150, 1050, 100, 1250 },  // a whole interval late: restart from now
    { 1300, 1050, 100, 1400 },  // 2.5 intervals late: no catching up
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.expected, FpsLimiterState::nextDeadline(c.now, c.deadline, c.interval));
}

// Feeds frames spaced step apart; returns the 1-based frame that engaged the
// heuristic (0 for none) and its detection.
int engageFrame(FpsLimiterState& state, int64_t& now, int64_t step, int frames,
                std::optional<FpsLimiterState::Detection>* detection = nullptr) {
  for (int frame = 1; frame <= frames; frame++, now += step) {
    std::optional<FpsLimiterState::Detection> detected;
    int64_t interval = state.frameInterval(now, detected);
    if (interval) {
      EXPECT_TRUE(detected.has_value());
      if (detection)
        *detection = detected;
      return frame;
    }
    EXPECT_FALSE(detected.has_value());
  }
  return 0;
}

TEST(FpsLimiterStateTest, PositiveTargetLimitsEveryFrame) {
  FpsLimiterState state;
  std::optional<FpsLimiterState::Detection> detected;
  EXPECT_EQ(0, state.frameInterval(0, detected));
  state.setTargetFrameRate(60.0, 1);
  EXPECT_EQ(16666666, state.frameInterval(0, detected));
  EXPECT_FALSE(detected.has_value());
}

TEST(FpsLimiterStateTest, RefreshRateFramesNeverEngage) {
  for (uint32_t latency : { 0u, 1u, 3u, 16u, UINT32_MAX }) {
    SCOPED_TRACE(latency);
    FpsLimiterState state;
    state.setTargetFrameRate(-60.0, latency);
    int64_t now = 1000 * Ms;
    EXPECT_EQ(0, engageFrame(state, now, 16700000, 1000));
  }
}

TEST(FpsLimiterStateTest, FastFramesEngageOnTheNinthFrame) {
  FpsLimiterState state;
  state.setTargetFrameRate(-60.0, 3);
  int64_t now = 1000 * Ms;
  std::optional<FpsLimiterState::Detection> detection;
  EXPECT_EQ(9, engageFrame(state, now, 5 * Ms, 100, &detection));
  ASSERT_TRUE(detection.has_value());
  EXPECT_EQ(200u, detection->frameRate);
  EXPECT_EQ(60u, detection->refreshRate);

  // Engaged holds whatever the frames do, and setting the same rate keeps it.
  std::optional<FpsLimiterState::Detection> detected;
  state.setTargetFrameRate(-60.0, 3);
  EXPECT_EQ(16666666, state.frameInterval(now + 1000 * Ms, detected));
  EXPECT_FALSE(detected.has_value());

  state.setTargetFrameRate(-30.0, 3);
  EXPECT_EQ(0, state.frameInterval(now + 2000 * Ms, detected));
}

TEST(FpsLimiterStateTest, SameRateKeepsTheOldMaximumLatency) {
  FpsLimiterState state;
  state.setTargetFrameRate(-60.0, 3);
  state.setTargetFrameRate(-60.0, 1000);
  int64_t now = 1000 * Ms;
  // With a latency of 1000 these frames would never engage.
  EXPECT_EQ(9, engageFrame(state, now, 5 * Ms, 100));
}

TEST(FpsLimiterStateTest, WindowRestartsAfter128Frames) {
  FpsLimiterState state;
  state.setTargetFrameRate(-60.0, 0);
  const int64_t interval = 16666666;
  int64_t now = 1000 * Ms;
  // Frames exactly at the refresh rate neither engage nor restart the window
  // until it holds 128 frames; the 129th restarts it with a count of 1.
  EXPECT_EQ(0, engageFrame(state, now, interval, 129));
  // Seven frames fill the new window to eight; the eighth decides.
  now += 5 * Ms - interval;
  EXPECT_EQ(8, engageFrame(state, now, 5 * Ms, 100));
}

TEST(FpsLimiterStateTest, SlowFramesRestartTheWindow) {
  FpsLimiterState state;
  state.setTargetFrameRate(-60.0, 3);
  int64_t now = 1000 * Ms;
  EXPECT_EQ(0, engageFrame(state, now, 100 * Ms, 9));
  // The ninth frame restarted the window, so fast frames need eight more.
  now += 5 * Ms - 100 * Ms;
  EXPECT_EQ(8, engageFrame(state, now, 5 * Ms, 100));
}

TEST(FpsLimiterStateTest, StandingClockNeverEngages) {
  FpsLimiterState state;
  state.setTargetFrameRate(-60.0, 3);
  int64_t now = 1000 * Ms;
  EXPECT_EQ(0, engageFrame(state, now, 0, 300));
}

TEST(FpsLimiterStateTest, ExtremeWindowsDoNotOverflow) {
  FpsLimiterState state;
  state.setTargetFrameRate(-1.0e-3, UINT32_MAX);  // one frame every 1000 s
  int64_t now = 0;
  EXPECT_EQ(0, engageFrame(state, now, int64_t(1) << 58, 20));

  // Eight frames within 1 ns: a detected rate beyond 32 bits is clamped.
  FpsLimiterState fast;
  fast.setTargetFrameRate(-1.0, 0);
  now = 0;
  EXPECT_EQ(0, engageFrame(fast, now, 0, 8));
  now = 1;
  std::optional<FpsLimiterState::Detection> detection;
  EXPECT_EQ(1, engageFrame(fast, now, 0, 1, &detection));
  ASSERT_TRUE(detection.has_value());
  EXPECT_EQ(UINT32_MAX, detection->frameRate);
  EXPECT_EQ(1u, detection->refreshRate);
}

}  // namespace
}  // namespace vexa
