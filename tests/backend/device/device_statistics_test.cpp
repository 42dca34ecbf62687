#include "backend/device/device_statistics.h"

#include <gtest/gtest.h>

namespace vexa {
namespace {

// A clock the test moves by hand.
perf_clock::time_point g_now;

perf_clock::time_point testClock() {
  return g_now;
}

TEST(DeviceStatisticsTest, OnlyBlockingWaitsCountWithTheirWholeMicroseconds) {
  VexaDeviceStatistics statistics(&testClock);
  g_now = perf_clock::time_point(perf_clock::duration(1'000'000));

  bool blocked = false;
  statistics.timedWait([] { return true; }, [&] { blocked = true; });
  EXPECT_FALSE(blocked);
  EXPECT_EQ(0u, statistics.get(VexaStatCounter::GpuSyncCount));
  EXPECT_EQ(0u, statistics.get(VexaStatCounter::GpuSyncMicroseconds));

  // 2999 ns round down to 2 us; a second wait of 1001 ns adds 1 us.
  statistics.timedWait([] { return false; }, [] { g_now += perf_clock::duration(2999); });
  statistics.timedWait([] { return false; }, [] { g_now += perf_clock::duration(1001); });
  EXPECT_EQ(2u, statistics.get(VexaStatCounter::GpuSyncCount));
  EXPECT_EQ(3u, statistics.get(VexaStatCounter::GpuSyncMicroseconds));
}

TEST(DeviceStatisticsTest, SnapshotAddsMergesAndPresents) {
  VexaDeviceStatistics statistics;
  VexaStatCounterSet listCounters;
  listCounters.add(VexaStatCounter::DrawCalls, 7);
  statistics.merge(listCounters);
  statistics.merge(listCounters);
  statistics.addPresent();

  VexaStatCounterSet snapshot;
  snapshot.set(VexaStatCounter::GraphicsPipelines, 3);
  statistics.addTo(snapshot);
  EXPECT_EQ(14u, snapshot.get(VexaStatCounter::DrawCalls));
  EXPECT_EQ(1u, snapshot.get(VexaStatCounter::QueuePresents));
  EXPECT_EQ(3u, snapshot.get(VexaStatCounter::GraphicsPipelines));
}

}  // namespace
}  // namespace vexa
