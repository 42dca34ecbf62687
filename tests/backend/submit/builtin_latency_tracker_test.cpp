#include "backend/submit/builtin_latency_tracker.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "latency_fakes.h"

namespace vexa {
namespace {

using test::FakeLatencyClock;
using test::FakeLatencyControl;

constexpr int64_t Ms = 1'000'000;
// Clock readings start well above 0, which stands for "not recorded".
constexpr int64_t Base = 1'000 * Ms;
constexpr int64_t Interval60 = 16'666'666;

// When one frame passed each stage; the tracker reads the fake clock.
struct FrameTimes {
  int64_t start;
  int64_t submit;
  int64_t gpuBegin;
  int64_t gpuEnd;
  int64_t end;
};

// The frames of the worked example: 3 ms of CPU work, 4 ms of GPU work,
// frame 8's GPU work ends at 100 ms and its present at 98 ms, one 60 FPS
// interval after frame 7's.
FrameTimes exampleFrame(uint64_t id) {
  const int64_t end = Base + 98 * Ms - (8 - int64_t(id)) * Interval60;
  const int64_t gpuEnd = end + 2 * Ms;
  const int64_t start = gpuEnd - 4 * Ms - 10 * Ms;
  return {start, start + 3 * Ms, gpuEnd - 4 * Ms, gpuEnd, end};
}

class BuiltInLatencyTrackerTest : public testing::Test {
protected:
  VexaBuiltInLatencyTracker& create(bool lowLatency2) {
    m_tracker = new VexaBuiltInLatencyTracker(m_control, m_clock, 1000, lowLatency2);
    return *m_tracker;
  }

  // Runs one frame through every stage the game and the queues report.
  void runFrame(uint64_t id, const FrameTimes& t, double rate = 0.0, bool queued = true,
                VkResult status = VK_SUCCESS) {
    m_clock.time = t.start;
    m_tracker->sleepAndBeginFrame(id, rate);
    m_tracker->notifyCpuPresentBegin(id);
    m_clock.time = t.submit;
    m_tracker->notifyQueueSubmit(id);
    m_clock.time = t.gpuBegin;
    m_tracker->notifyGpuExecutionBegin(id);
    m_clock.time = t.gpuEnd;
    m_tracker->notifyGpuExecutionEnd(id);
    if (queued)
      m_tracker->notifyCpuPresentEnd(id);
    m_tracker->notifyQueuePresentEnd(id, status);
    m_clock.time = t.end;
    m_tracker->notifyGpuPresentEnd(id);
  }

  FakeLatencyClock m_clock;
  FakeLatencyControl m_control;
  Rc<VexaBuiltInLatencyTracker> m_tracker;
};

TEST(BuiltInLatencyEstimateTest, OneOutlierCannotRaiseTheEstimate) {
  EXPECT_EQ(8, VexaBuiltInLatencyTracker::estimate({5, 1, 9, 2, 8, 3, 7}));
  EXPECT_EQ(0, VexaBuiltInLatencyTracker::estimate({-5, -1, -9, -2, -8, -3, -7}));
  EXPECT_EQ(2, VexaBuiltInLatencyTracker::estimate({2, 2, 100, 2, 2, 2, 2}));
  EXPECT_EQ(100, VexaBuiltInLatencyTracker::estimate({2, 2, 100, 100, 2, 2, 2}));
}

struct DeadlineCase {
  double rate;
  int64_t deadline;
};

class BuiltInDeadlineTest : public BuiltInLatencyTrackerTest, public testing::WithParamInterface<DeadlineCase> {};

// The worked example: the GPU-bound deadline is 100 ms; a 60 FPS limit
// moves it to 122,333,332 ns; a rate whose interval truncates to 0, or one
// that is not a normal number, is no limit.
TEST_P(BuiltInDeadlineTest, SleepsUntilThePredictedDeadline) {
  create(false);
  for (uint64_t id = 1; id <= 9; id++)
    runFrame(id, exampleFrame(id));
  m_clock.sleeps.clear();

  m_clock.time = Base + 50 * Ms;
  m_tracker->sleepAndBeginFrame(10, GetParam().rate);
  ASSERT_EQ(1u, m_clock.sleeps.size());
  EXPECT_EQ(Base + 50 * Ms, m_clock.sleeps[0].first);
  EXPECT_EQ((GetParam().deadline - 50 * Ms) / 100, m_clock.sleeps[0].second);

  // The frame books what it slept.
  m_tracker->notifyCpuPresentEnd(10);
  m_clock.time = Base + 60 * Ms;
  m_tracker->notifyGpuPresentEnd(10);
  EXPECT_EQ(uint64_t(GetParam().deadline - 50 * Ms) / 1000, m_tracker->getStatistics(10).sleepDuration);
  EXPECT_EQ(10'000u, m_tracker->getStatistics(10).frameLatency);
}

INSTANTIATE_TEST_SUITE_P(Limits, BuiltInDeadlineTest,
                         testing::Values(DeadlineCase{0.0, 100 * Ms}, DeadlineCase{60.0, 122'333'332},
                                         DeadlineCase{-60.0, 100 * Ms}, DeadlineCase{2e9, 100 * Ms},
                                         DeadlineCase{1e-310, 100 * Ms}));

TEST_F(BuiltInLatencyTrackerTest, FirstEightFramesAndThoseAfterADiscardAreNotSlept) {
  create(false);
  for (uint64_t id = 1; id <= 8; id++)
    runFrame(id, exampleFrame(id));
  EXPECT_TRUE(m_clock.sleeps.empty());
  runFrame(9, exampleFrame(9));
  EXPECT_EQ(1u, m_clock.sleeps.size());

  m_tracker->discardTimings();
  EXPECT_EQ(0u, m_tracker->getStatistics(9).frameLatency) << "timings kept after the discard";
  m_clock.sleeps.clear();
  for (uint64_t id = 10; id <= 17; id++)
    runFrame(id, exampleFrame(id - 9));
  EXPECT_TRUE(m_clock.sleeps.empty());
  runFrame(18, exampleFrame(9));
  EXPECT_EQ(1u, m_clock.sleeps.size());
}

TEST_F(BuiltInLatencyTrackerTest, AFrameWhosePresentWasNeverQueuedStopsPacing) {
  create(false);
  for (uint64_t id = 1; id <= 9; id++)
    runFrame(id, exampleFrame(id), 0.0, id != 5);
  // Frame 5 lies among F-8..F-2 for every frame up to 13.
  for (uint64_t id = 10; id <= 13; id++)
    runFrame(id, exampleFrame(9));
  EXPECT_TRUE(m_clock.sleeps.empty());
  runFrame(14, exampleFrame(9));
  EXPECT_EQ(1u, m_clock.sleeps.size());
}

TEST_F(BuiltInLatencyTrackerTest, StatisticsDescribeTheNewestCompletedFrame) {
  create(false);
  EXPECT_EQ(0u, m_tracker->getStatistics(0).frameLatency);
  runFrame(1, exampleFrame(1));
  m_clock.time = Base;
  m_tracker->sleepAndBeginFrame(2, 0.0);
  const VexaLatencyStats stats = m_tracker->getStatistics(2);
  EXPECT_EQ(uint64_t(exampleFrame(1).end - exampleFrame(1).start) / 1000, stats.frameLatency);
  EXPECT_EQ(0u, m_tracker->getStatistics(0).frameLatency);
}

// A hung GPU or lost device never reports the previous frame's present:
// the game thread gives up after ten seconds and the frame goes unpaced.
TEST_F(BuiltInLatencyTrackerTest, WaitForAPresentThatNeverEndsIsBounded) {
  create(false);
  for (uint64_t id = 1; id <= 8; id++)
    runFrame(id, exampleFrame(id));
  m_clock.time = exampleFrame(9).start;
  m_tracker->sleepAndBeginFrame(9, 0.0);
  m_tracker->notifyCpuPresentEnd(9);
  m_clock.sleeps.clear();

  m_clock.step = 1'000 * Ms;
  m_tracker->sleepAndBeginFrame(10, 60.0);
  EXPECT_TRUE(m_clock.sleeps.empty());
  EXPECT_GE(m_clock.time.load(), exampleFrame(9).start + LatencyWaitLimitNs);
}

TEST_F(BuiltInLatencyTrackerTest, DriverSleepFollowsThePreviousPresent) {
  create(true);
  m_control.sleepResult = 5 * Ms;
  runFrame(1, exampleFrame(1), 50.0);
  runFrame(2, exampleFrame(2), 50.0, true, VK_ERROR_OUT_OF_DATE_KHR);
  EXPECT_EQ(1u, m_control.sleepCalls.load()) << "frame 2 sleeps after frame 1's good present";
  runFrame(3, exampleFrame(3), 0.0);
  EXPECT_EQ(1u, m_control.sleepCalls.load()) << "no sleep after a failed present";

  ASSERT_EQ(3u, m_control.modes.size());
  for (const VkLatencySleepModeInfoNV& mode : m_control.modes) {
    EXPECT_TRUE(mode.lowLatencyMode);
    EXPECT_TRUE(mode.lowLatencyBoost);
  }
  EXPECT_EQ(20'000u, m_control.modes[0].minimumIntervalUs);
  EXPECT_EQ(0u, m_control.modes[2].minimumIntervalUs);
  EXPECT_EQ(5'000u, m_tracker->getStatistics(2).sleepDuration);
  EXPECT_TRUE(m_clock.sleeps.empty()) << "the CPU sleep ran beside the driver's";

  // The frame begins, then the stages follow as markers.
  m_control.markers.clear();
  m_clock.time = Base;
  m_tracker->sleepAndBeginFrame(4, 0.0);
  m_tracker->notifyCsRenderBegin(4);
  m_tracker->notifyCsRenderEnd(4);
  m_tracker->notifyQueuePresentBegin(4);
  m_tracker->notifyQueuePresentEnd(4, VK_SUCCESS);
  m_tracker->notifyCsRenderBegin(40);
  const std::vector<std::pair<uint64_t, VkLatencyMarkerNV>> expected = {
      {4, VK_LATENCY_MARKER_SIMULATION_START_NV}, {4, VK_LATENCY_MARKER_INPUT_SAMPLE_NV},
      {4, VK_LATENCY_MARKER_SIMULATION_END_NV},   {4, VK_LATENCY_MARKER_RENDERSUBMIT_START_NV},
      {4, VK_LATENCY_MARKER_RENDERSUBMIT_END_NV}, {4, VK_LATENCY_MARKER_PRESENT_START_NV},
      {4, VK_LATENCY_MARKER_PRESENT_END_NV}};
  EXPECT_EQ(expected, m_control.markers);
}

}  // namespace
}  // namespace vexa
