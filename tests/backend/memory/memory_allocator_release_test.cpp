#include <gtest/gtest.h>

#include <cstring>

#include "memory_fixture.h"
#include "support/log_watch.h"

namespace vexa {
namespace {

using test::DeviceLocal;
using test::GiB;
using test::HostCoherent;
using test::HostVisible;
using test::LogWatch;
using test::MiB;

constexpr uint64_t Second = 1'000'000'000;

// With the driver's usage far above ours, the adapter's reported usage is
// used - allocated + driver usage, so the allocator's reports show in it.
class ReleaseTest : public test::AllocatorFixture {
protected:
  ReleaseTest() {
    fakeDevice().addExtension(VK_EXT_MEMORY_BUDGET_EXTENSION_NAME);
    fakeDevice().heapUsage[0] = 4 * GiB;
  }

  uint64_t adapterUsage() { return setup().adapter->getMemoryHeapInfo().heaps[0].memoryUsed; }

  // A 4 MiB chunk below the pool's next chunk size, freed (and reported)
  // as soon as its one allocation goes, beside a 128 MiB chunk that holds
  // the 20 MiB allocation returned.
  Rc<VexaResourceAllocation> reportLargeChunk() {
    VexaMemoryAllocator& a = allocator();
    Rc<VexaResourceAllocation> small = a.allocateMemory(requirements(4096), request(DeviceLocal));
    Rc<VexaResourceAllocation> large = a.allocateMemory(requirements(20 * MiB), request(DeviceLocal));
    EXPECT_EQ(8 * MiB, a.memoryType(0).pools[VexaMemoryType::UnmappedPool].nextChunkSize);
    small = nullptr;
    EXPECT_EQ(1u, m_driver.liveMemories());
    EXPECT_EQ(4 * GiB + 20 * MiB - 128 * MiB, adapterUsage());
    return large;
  }
};

TEST_F(ReleaseTest, EmptyChunkOfTheCurrentSizeStaysTwentySeconds) {
  const uint64_t start = adapterUsage();
  m_time = 10 * Second;
  reportLargeChunk() = nullptr;
  VexaMemoryAllocator& a = allocator();

  m_time = 10 * Second + 19 * Second + Second / 2;
  a.runPeriodicWork();
  EXPECT_EQ(1u, m_driver.liveMemories());

  m_time = 30 * Second;
  a.runPeriodicWork();
  EXPECT_EQ(0u, m_driver.liveMemories());
  EXPECT_EQ(0u, a.getHeapStats(0).memoryAllocated);
  // The adapter heard of the freed 128 MiB (and the 20 MiB no longer used).
  EXPECT_EQ(start, adapterUsage());
}

TEST_F(ReleaseTest, ClearOnFreeZeroesWholeStepsOfTheRange) {
  m_options.zeroMappedMemory = true;
  VexaMemoryAllocator& a = allocator();
  Rc<VexaResourceAllocation> range =
      a.allocateMemory(requirements(100, 4), request(HostVisible | HostCoherent));
  ASSERT_TRUE(range);
  EXPECT_TRUE(range->flags() & VexaResourceAllocation::ClearOnFree);
  auto* bytes = static_cast<uint8_t*>(range->mapAddress());
  std::memset(bytes, 0xab, 256);

  range = nullptr;
  for (uint32_t i = 0; i < 256; i++)
    ASSERT_EQ(i < 128 ? 0 : 0xab, bytes[i]) << "byte " << i;
}

TEST_F(ReleaseTest, DedicatedMemoryGoesWithItsAllocation) {
  VexaMemoryAllocator& a = allocator();
  Rc<VexaResourceAllocation> dedicated = a.allocateMemory(requirements(300 * MiB), request(DeviceLocal));
  ASSERT_TRUE(dedicated);
  EXPECT_EQ(300 * MiB, a.getHeapStats(0).memoryUsed);
  dedicated = nullptr;
  EXPECT_EQ(0u, m_driver.liveMemories());
  EXPECT_EQ(0u, m_driver.liveBuffers());
  EXPECT_EQ(0u, a.getHeapStats(0).memoryAllocated);
  EXPECT_EQ(0u, a.getHeapStats(0).memoryUsed);
}

// An allocation that outlives its allocator is its owner's bug: reported,
// its chunk left alone, and the adapter's totals still go back to where
// they were.
TEST_F(ReleaseTest, DestructionReportsLiveAllocationsAndReturnsTheCounters) {
  LogWatch log;
  ASSERT_TRUE(log.available()) << "run through tools/wine-test, which sets TESK_LOG_PATH";
  const uint64_t start = adapterUsage();
  Rc<VexaResourceAllocation> leaked = reportLargeChunk();
  m_allocator.reset();

  EXPECT_TRUE(log.contains("err:   VexaMemoryAllocator: Destroyed with 1 live allocations\n")) << log.text();
  EXPECT_EQ(1u, m_driver.liveMemories());
  EXPECT_EQ(start, adapterUsage());
  // Its object went with the allocator's blocks; it must not be released.
  new Rc<VexaResourceAllocation>(std::move(leaked));
}

TEST_F(ReleaseTest, DestructionFreesEmptyChunks) {
  const uint64_t start = adapterUsage();
  reportLargeChunk() = nullptr;
  EXPECT_EQ(1u, m_driver.liveMemories());
  m_allocator.reset();
  EXPECT_EQ(0u, m_driver.liveMemories());
  EXPECT_EQ(0u, m_driver.liveBuffers());
  EXPECT_EQ(start, adapterUsage());
}

}  // namespace
}  // namespace vexa
