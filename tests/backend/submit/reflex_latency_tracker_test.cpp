/*
 * Drives the Reflex latency tracker by hand on one thread, playing the game, the submit thread and
 * the driver in turn, and checks what it maps, logs, forwards and reports. Game frame ids go in
 * through `setLatencyMarker`, internal ids through the notify calls, and most tests turn on how
 * the tracker ties the two together. Time moves only when a test sets the fake clock, so expected
 * durations are exact. What the tracker sends to the driver side is read back from the fake
 * control.
 */
#include "backend/submit/reflex_latency_tracker.h"

#include <gtest/gtest.h>

#include <string>

#include "latency_fakes.h"
#include "support/log_watch.h"

namespace vexa {
namespace {

using test::FakeLatencyClock;
using test::FakeLatencyControl;
using test::LogWatch;

class ReflexLatencyTrackerTest : public testing::Test {
protected:
  // The clock and control come before the tracker because members are built in this order and
  // destroyed in reverse: the tracker is handed both when it is created.
  FakeLatencyClock m_clock;
  FakeLatencyControl m_control;
  Rc<VexaReflexLatencyTrackerNv> m_tracker = new VexaReflexLatencyTrackerNv(m_control, m_clock);
};

TEST_F(ReflexLatencyTrackerTest, GameIdsThatDoNotIncreaseStartAfresh) {
  LogWatch log;
  m_tracker->setLatencyMarker(5, VK_LATENCY_MARKER_SIMULATION_START_NV);
  // Internal ids start at 1, so 0 can mean that a game id is not mapped.
  EXPECT_EQ(1u, m_tracker->frameIdFromAppFrameId(5));
  m_tracker->setLatencyMarker(9, VK_LATENCY_MARKER_PRESENT_START_NV);
  EXPECT_EQ(0u, m_tracker->frameIdFromAppFrameId(9)) << "a present marker started a frame";

  m_tracker->setLatencyMarker(3, VK_LATENCY_MARKER_INPUT_SAMPLE_NV);
  // The last id is 5, not 9: the present marker that started no frame did not count as progress
  // either.
  EXPECT_EQ(1u, log.count("Reflex: Frame ID 3 not monotonic, last was 5"));
  EXPECT_EQ(0u, m_tracker->frameIdFromAppFrameId(5));
  // Only the map is emptied; internal numbering runs on, so 3 gets 2 rather than 1 again.
  EXPECT_EQ(2u, m_tracker->frameIdFromAppFrameId(3));
}

// The game named frame 10 at its present, but internal frame 5 is being
// presented: 10 and every later game frame move onto 5, 6, ...
TEST_F(ReflexLatencyTrackerTest, PresentOfAnotherFrameRemapsFromThePresentedOne) {
  LogWatch log;
  for (uint64_t app : {10, 11, 12})
    m_tracker->setLatencyMarker(app, VK_LATENCY_MARKER_SIMULATION_START_NV);
  m_tracker->setLatencyMarker(10, VK_LATENCY_MARKER_PRESENT_START_NV);
  // Game frame 10 was mapped to 1, so a present of 5 shifts the mapping by 4: 11 goes from 2 to 6
  // and 12 from 3 to 7.
  m_tracker->notifyCpuPresentBegin(5);

  EXPECT_EQ(1u, log.count("Reflex: Expected internal frame ID 1 for 10, got 5"));
  EXPECT_EQ(5u, m_tracker->frameIdFromAppFrameId(10));
  EXPECT_EQ(6u, m_tracker->frameIdFromAppFrameId(11));
  EXPECT_EQ(7u, m_tracker->frameIdFromAppFrameId(12));
  m_tracker->setLatencyMarker(13, VK_LATENCY_MARKER_SIMULATION_START_NV);
  EXPECT_EQ(8u, m_tracker->frameIdFromAppFrameId(13));
  // Markers resume with the frame after the next one given.
  m_tracker->setLatencyMarker(14, VK_LATENCY_MARKER_SIMULATION_START_NV);
  // The list holds everything forwarded since the test began: the markers of game frames 10 to 13
  // were held back, and 14, mapped to 9, is the first to reach the control.
  EXPECT_EQ((std::vector<std::pair<uint64_t, VkLatencyMarkerNV>>{{9, VK_LATENCY_MARKER_SIMULATION_START_NV}}),
            m_control.markers);
  m_control.markers.clear();
  for (uint64_t id : {7, 8, 9, 10})
    m_tracker->notifyCsRenderBegin(id);
  EXPECT_EQ((std::vector<std::pair<uint64_t, VkLatencyMarkerNV>>{{9, VK_LATENCY_MARKER_RENDERSUBMIT_START_NV}}),
            m_control.markers)
      << "frames 7 and 8 are before the first marker frame, 10 has no game frame";
}

TEST_F(ReflexLatencyTrackerTest, MissingMarkersAreReportedOnce) {
  LogWatch log;
  m_tracker->setLatencySleepMode(true, false, 0);
  EXPECT_EQ(1u, m_control.modes.size());
  for (uint64_t id = 1; id <= 4; id++) {
    m_tracker->sleepAndBeginFrame(id, 0.0);
    m_tracker->notifyCpuPresentBegin(id);
  }
  EXPECT_EQ(1u, log.count("Reflex: No latency markers provided"));
  EXPECT_EQ(1u, log.count("Reflex: Low latency mode enabled"));
}

TEST_F(ReflexLatencyTrackerTest, MapKeepsAtMost257GameFrames) {
  size_t largest = 0;
  for (uint64_t app = 1; app <= 700; app++) {
    m_tracker->setLatencyMarker(app, VK_LATENCY_MARKER_SIMULATION_START_NV);
    // Sampled after every insertion, so a map that overshoots and is trimmed later would still be
    // caught.
    largest = std::max(largest, m_tracker->mappedFrameCount());
  }
  EXPECT_LE(largest, 257u);
  EXPECT_EQ(0u, m_tracker->frameIdFromAppFrameId(1)) << "the oldest game frames go first";
  EXPECT_EQ(700u, m_tracker->frameIdFromAppFrameId(700));
}

TEST_F(ReflexLatencyTrackerTest, StatisticsIgnoreTheFrameAsked) {
  m_tracker->setLatencySleepMode(true, true, 0);
  m_clock.time = 1'000'000;
  m_tracker->sleepAndBeginFrame(1, 0.0);
  m_clock.time = 9'000'000;
  m_tracker->notifyGpuPresentEnd(1);
  const VexaLatencyStats stats = m_tracker->getStatistics(1);
  // The clock counts nanoseconds and statistics microseconds: 9,000,000 - 1,000,000 ns gives 8,000
  // us.
  EXPECT_EQ(8'000u, stats.frameLatency);
  for (uint64_t asked : {0ull, 2ull, 1'000ull})
    EXPECT_EQ(stats.frameLatency, m_tracker->getStatistics(asked).frameLatency) << asked;
}

// Without markers the game's sleep waits for the submit thread to execute
// every present it queued; presents that never come end the wait at ten
// seconds of the tracker's clock.
TEST_F(ReflexLatencyTrackerTest, NoMarkersSleepWaitsForQueuedPresentsAtMostTheLimit) {
  m_tracker->setLatencySleepMode(true, false, 0);
  m_tracker->sleepAndBeginFrame(1, 0.0);
  m_tracker->notifyCpuPresentBegin(1);
  m_tracker->notifyCpuPresentEnd(1);
  m_tracker->notifyQueuePresentEnd(1, VK_SUCCESS);
  // The clock stands still here, so this sleep can return only because frame 1's present was
  // reported as ended, not because a limit ran out.
  m_tracker->latencySleep();
  EXPECT_EQ(1u, m_control.sleepCalls.load());

  m_tracker->sleepAndBeginFrame(2, 0.0);
  m_tracker->notifyCpuPresentBegin(2);
  m_tracker->notifyCpuPresentEnd(2);
  // Frame 2 gets no `notifyQueuePresentEnd`. Each clock reading now advances one second, so the
  // wait reaches its limit after a few readings instead of hanging.
  m_clock.step = 1'000'000'000;
  const int64_t start = m_clock.time.load();
  m_tracker->latencySleep();
  // Giving up on the present does not skip the driver's sleep.
  EXPECT_EQ(2u, m_control.sleepCalls.load());
  EXPECT_GE(m_clock.time.load() - start, LatencyWaitLimitNs);
}

TEST_F(ReflexLatencyTrackerTest, TimingsSpeakOfGameFramesInTheDriverClock) {
  // A present of another frame resynchronises: game frame 44 becomes
  // internal frame 5, the first that carries markers.
  m_tracker->setLatencyMarker(42, VK_LATENCY_MARKER_SIMULATION_START_NV);
  m_tracker->setLatencyMarker(42, VK_LATENCY_MARKER_PRESENT_START_NV);
  m_tracker->notifyCpuPresentBegin(3);
  m_tracker->setLatencyMarker(43, VK_LATENCY_MARKER_SIMULATION_START_NV);
  m_control.markerTime = 50'000'000;
  m_tracker->setLatencyMarker(44, VK_LATENCY_MARKER_SIMULATION_START_NV);
  ASSERT_EQ(5u, m_tracker->frameIdFromAppFrameId(44));
  m_clock.time = 53'000'000;
  m_tracker->setLatencyMarker(44, VK_LATENCY_MARKER_RENDERSUBMIT_START_NV);
  m_clock.time = 54'000'000;
  m_tracker->notifyGpuExecutionBegin(5);
  m_clock.time = 56'000'000;
  m_tracker->notifyGpuExecutionEnd(5);

  VkLatencyTimingsFrameReportNV driver = {};
  driver.sType = VK_STRUCTURE_TYPE_LATENCY_TIMINGS_FRAME_REPORT_NV;
  driver.presentID = 5;
  driver.simStartTimeUs = 7'000;
  driver.renderSubmitStartTimeUs = 7'100;
  driver.gpuRenderEndTimeUs = 9'000;
  m_control.timings = {driver};
  VexaLatencyFrameReport reports[2] = {};
  ASSERT_EQ(1u, m_tracker->getLatencyTimings(2, reports));
  EXPECT_EQ(44u, reports[0].report.presentID);
  EXPECT_EQ(7'100u, reports[0].report.driverStartTimeUs);
  // The simulation start ties the clocks together: the control returned 50,000 us for it and the
  // driver reports 7,000 us. Render submit was stamped at 53,000 us, so it becomes 7,000 + 3,000;
  // the driver's own 7,100 appears as the driver start instead.
  EXPECT_EQ(10'000u, reports[0].report.renderSubmitStartTimeUs);
  EXPECT_EQ(0u, reports[0].report.presentStartTimeUs) << "a moment never stamped maps to a time before the frame";
  EXPECT_EQ(9'000u, reports[0].report.osRenderQueueEndTimeUs);
  // GPU execution ran from 54 to 56 ms on the tracker's clock.
  EXPECT_EQ(2'000u, reports[0].gpuActiveRenderTimeUs);

  // A frame before the first marker frame ends the report.
  m_control.timings[0].presentID = 4;
  // Internal frame 4 does belong to game frame 43, but markers begin at 5, so a mapping alone does
  // not earn a report.
  EXPECT_EQ(0u, m_tracker->getLatencyTimings(2, reports));
}

}  // namespace
}  // namespace vexa
