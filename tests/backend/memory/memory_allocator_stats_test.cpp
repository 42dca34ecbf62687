#include <gtest/gtest.h>

#include "memory_fixture.h"

namespace vexa {
namespace {

using test::DeviceLocal;
using test::GiB;
using test::MiB;

constexpr uint64_t Millisecond = 1'000'000;

// The default fake is a discrete GPU: an 8 GiB device-local heap and a
// 16 GiB system heap, with a driver budget of 7 and 12 GiB.
class BudgetTest : public test::AllocatorFixture {
protected:
  BudgetTest() { fakeDevice().addExtension(VK_EXT_MEMORY_BUDGET_EXTENSION_NAME); }
};

TEST_F(BudgetTest, OverBudgetFailsWithoutAVulkanCallUnlessDedicated) {
  VexaMemoryAllocator& a = allocator();
  EXPECT_TRUE(a.memoryHeap(0).enforceBudget);
  EXPECT_FALSE(a.allocateMemory(requirements(7 * GiB), request(DeviceLocal)));
  EXPECT_TRUE(a.memoryHeap(0).budgetExceeded);
  EXPECT_EQ(0u, spy().calls<&F::vkAllocateMemory>());

  VkMemoryDedicatedAllocateInfo dedicated = {};
  dedicated.sType = VK_STRUCTURE_TYPE_MEMORY_DEDICATED_ALLOCATE_INFO;
  EXPECT_TRUE(a.allocateDedicatedMemory(requirements(7 * GiB), request(DeviceLocal), &dedicated));
  EXPECT_EQ(1u, spy().calls<&F::vkAllocateMemory>());
}

TEST_F(BudgetTest, BudgetLeavesRoomForOthersAndHonoursTheCap) {
  fakeDevice().heapUsage[0] = GiB;
  VexaMemoryAllocator& a = allocator();
  Rc<VexaResourceAllocation> ours = a.allocateMemory(requirements(GiB / 2), request(DeviceLocal));
  ASSERT_TRUE(ours);
  a.runPeriodicWork();
  // 0.5 GiB of the driver's usage is someone else's; 1% of the heap stays free.
  EXPECT_EQ(6 * GiB + GiB / 2 - 8 * GiB / 100, a.getHeapStats(0).memoryBudget);
  // System memory keeps no reserve.
  EXPECT_EQ(12 * GiB, a.getHeapStats(1).memoryBudget);
  ours = nullptr;

  m_options.maxMemoryBudget = 2048 * MiB;
  makeAllocator().runPeriodicWork();
  EXPECT_EQ(2 * GiB, allocator().getHeapStats(0).memoryBudget);
  EXPECT_EQ(12 * GiB, allocator().getHeapStats(1).memoryBudget);
}

TEST_F(BudgetTest, PeriodicWorkKeepsAHalfSecondGrid) {
  VexaMemoryAllocator& a = allocator();
  struct Call {
    uint64_t milliseconds;
    bool runs;
  } calls[] = {{0, true}, {100, false}, {600, true}, {1000, true}, {2600, true}};
  VkDeviceSize expected = a.getHeapStats(0).memoryBudget;
  for (size_t i = 0; i < std::size(calls); i++) {
    // A run shows as a budget refreshed from a new driver answer.
    fakeDevice().heapBudget[0] = (i + 1) * GiB;
    m_time = calls[i].milliseconds * Millisecond;
    a.runPeriodicWork();
    if (calls[i].runs)
      expected = (i + 1) * GiB - 8 * GiB / 100;
    EXPECT_EQ(expected, a.getHeapStats(0).memoryBudget) << calls[i].milliseconds << " ms";
  }
}

TEST_F(BudgetTest, MemoryStatsListChunksInCreationOrder) {
  VexaMemoryAllocator& a = allocator();
  Rc<VexaResourceAllocation> first = a.allocateMemory(requirements(4096), request(DeviceLocal));
  Rc<VexaResourceAllocation> large = a.allocateMemory(requirements(20 * MiB), request(DeviceLocal));
  ASSERT_TRUE(first && large);

  VexaAllocationStats stats;
  a.getMemoryStats(stats);
  EXPECT_EQ(DeviceLocal, stats.memoryTypes[0].properties);
  EXPECT_EQ(0u, stats.memoryTypes[0].chunkIndex);
  ASSERT_EQ(2u, stats.memoryTypes[0].chunkCount);
  EXPECT_EQ(2u, stats.memoryTypes[1].chunkIndex);
  EXPECT_EQ(0u, stats.memoryTypes[1].chunkCount);
  EXPECT_EQ(1u, stats.chunks[0].cookie);
  EXPECT_EQ(4 * MiB, stats.chunks[0].capacity);
  EXPECT_EQ(65536u, stats.chunks[0].used);
  EXPECT_EQ(64u, stats.chunks[0].pageCount);
  EXPECT_EQ(1u, stats.pageMasks[stats.chunks[0].pageMaskIndex]);
  EXPECT_EQ(2u, stats.chunks[1].cookie);
  EXPECT_EQ(128 * MiB, stats.chunks[1].capacity);
  EXPECT_EQ(20 * MiB, stats.chunks[1].used);
  EXPECT_EQ(1u, stats.chunks[1].active);
  EXPECT_EQ(0u, stats.chunks[1].mapped);

  const VexaAllocationCacheStats counters = a.takeAllocationCounters();
  EXPECT_EQ(0u, counters.requests);
  EXPECT_EQ(0u, counters.peakBytes);
}

}  // namespace
}  // namespace vexa
