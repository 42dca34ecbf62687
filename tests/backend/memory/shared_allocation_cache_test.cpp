/*
 * Tests a cache that gathers returned allocations into per-size-class batches and hands whole
 * batches out again. Returned nodes collect in a pending list until the class's batch count is
 * reached; the list then becomes a batch in one of a limited number of slots shared by the
 * classes. A return yields null, or a list the caller has to free because the slots were full.
 * Small nodes stand in for real allocations, and times are passed in as numbers, so no test has to
 * wait.
 */
#include "backend/memory/shared_allocation_cache.h"

#include <gtest/gtest.h>

#include <deque>
#include <mutex>
#include <vector>

namespace vexa {
namespace {

constexpr uint64_t CacheKiB = 1024;
constexpr uint64_t OneSecond = 1'000'000'000;

struct CachedNode {
  uint64_t bytes = 0;
  CachedNode* link = nullptr;
  uint64_t size() const { return bytes; }
  // Returns a reference, so the cache can chain nodes through this field without allocating list
  // entries of its own.
  CachedNode*& nextCached() { return link; }
};

using TestSharedCache = VexaSharedAllocationCacheOf<CachedNode, std::mutex>;

size_t listLength(CachedNode* list) {
  size_t n = 0;
  for (; list; list = list->link)
    n++;
  return n;
}

// Owns the nodes and returns them to the cache one by one, as releases do.
struct CacheFeeder {
  TestSharedCache cache;
  // The cache keeps pointers to the nodes. A deque leaves its elements in place when one is added
  // at the end, where a growing vector would move them.
  std::deque<CachedNode> nodes;

  // What the cache handed back for freeing, per return.
  std::vector<CachedNode*> returnAll(uint64_t size, uint32_t count) {
    std::vector<CachedNode*> freed;
    for (uint32_t i = 0; i < count; i++) {
      nodes.push_back({size, nullptr});
      freed.push_back(cache.returnAllocation(&nodes.back()));
    }
    return freed;
  }

  // Returns exactly enough nodes for whole batches, such as 40 * 4 = 160 nodes for 40 batches of
  // 64 KiB, and expects nothing back. It has to return void because ASSERT_EQ leaves the function
  // with a plain return.
  void returnBatches(uint64_t size, uint32_t batches) {
    for (CachedNode* list : returnAll(size, batches * VexaAllocationSizeClasses::getBatchCount(size)))
      ASSERT_EQ(list, nullptr);
  }
};

TEST(AllocationSizeClassesTest, ClassesAndBatchesCoverTwoHundredFiftySixBytesToOneHundredTwentyEightKiB) {
  struct Case {
    uint64_t size;
    uint32_t sizeClass;
    uint32_t batchCount;
  };
  // Class n holds sizes up to 256 << n bytes and batches 1024 >> n of them, always 256 KiB in all.
  // A size one byte over a limit moves up: 257 goes to class 1, with 512 to a batch.
  const Case cases[] = {{1, 0, 1024},     {256, 0, 1024},   {257, 1, 512},       {300, 1, 512},
                        {512, 1, 512},    {513, 2, 256},    {32 * CacheKiB, 7, 8}, {32 * CacheKiB + 1, 8, 4},
                        {128 * CacheKiB, 9, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    EXPECT_EQ(VexaAllocationSizeClasses::getSizeClass(c.size), c.sizeClass);
    EXPECT_EQ(VexaAllocationSizeClasses::getBatchCount(c.size), c.batchCount);
    EXPECT_GE(VexaAllocationSizeClasses::getClassSize(c.sizeClass), c.size);
    EXPECT_EQ(VexaAllocationSizeClasses::getClassSize(c.sizeClass) * c.batchCount, 256 * CacheKiB);
  }
}

TEST(SharedAllocationCacheTest, PendingReturnsBecomeABatchAtTheClassCapacity) {
  CacheFeeder feeder;
  const std::vector<CachedNode*> freed = feeder.returnAll(256, 1024);
  for (CachedNode* list : freed)
    ASSERT_EQ(list, nullptr);
  EXPECT_EQ(feeder.cache.batchCount(0), 1u);

  // A request for 200 bytes rounds up to class 0, the class the 256-byte nodes were returned to.
  CachedNode* batch = feeder.cache.takeBatch(200, 0);
  EXPECT_EQ(listLength(batch), 1024u);
  EXPECT_EQ(feeder.cache.takeBatch(200, 0), nullptr);

  const VexaAllocationCacheStats counters = feeder.cache.takeCounters();
  EXPECT_EQ(counters.requests, 2u);
  EXPECT_EQ(counters.misses, 1u);
  EXPECT_EQ(counters.peakBytes, 256 * CacheKiB);
  // Taking the counters resets them, and with the cache empty the new peak starts at 0.
  const VexaAllocationCacheStats again = feeder.cache.takeCounters();
  EXPECT_EQ(again.requests, 0u);
  EXPECT_EQ(again.peakBytes, 0u);
}

TEST(SharedAllocationCacheTest, FullSlotsEvictTheFullestClassUnlessTheReturnWouldBecomeIt) {
  CacheFeeder feeder;
  // Sixty batches: 40 of 64 KiB (class 8), 20 of 128 KiB (class 9).
  feeder.returnBatches(64 * CacheKiB, 40);
  feeder.returnBatches(128 * CacheKiB, 20);

  // A class-9 batch evicts one of the fuller class 8.
  std::vector<CachedNode*> freed = feeder.returnAll(128 * CacheKiB, 2);
  EXPECT_EQ(freed[0], nullptr);
  ASSERT_NE(freed[1], nullptr);
  EXPECT_EQ(freed[1]->bytes, 64 * CacheKiB);
  EXPECT_EQ(listLength(freed[1]), 4u);
  EXPECT_EQ(feeder.cache.batchCount(8), 39u);
  EXPECT_EQ(feeder.cache.batchCount(9), 21u);

  // A class-8 batch while class 8 is the fullest comes straight back.
  freed = feeder.returnAll(64 * CacheKiB, 4);
  ASSERT_NE(freed[3], nullptr);
  EXPECT_EQ(listLength(freed[3]), 4u);
  EXPECT_EQ(feeder.cache.batchCount(8), 39u);
}

TEST(SharedAllocationCacheTest, TrimReleasesOneBatchPerClassAndSecondOfDisuse) {
  CacheFeeder feeder;
  feeder.returnBatches(1024, 3);
  std::vector<CachedNode*> freed;
  auto collect = [&](CachedNode* list) { freed.push_back(list); };

  // The class runs empty at 10 s; batches returned later stay a second.
  const uint64_t emptied = 10 * OneSecond;
  for (int i = 0; i < 3; i++)
    ASSERT_NE(feeder.cache.takeBatch(1024, emptied), nullptr);
  feeder.returnBatches(1024, 2);

  feeder.cache.trim(emptied + OneSecond / 2, collect);
  EXPECT_TRUE(freed.empty());
  // One second after the class ran empty a single batch goes. That release starts a new second, so
  // the trim a nanosecond later frees nothing and the second batch has to wait for the last trim.
  feeder.cache.trim(emptied + OneSecond + 1, collect);
  ASSERT_EQ(freed.size(), 1u);
  EXPECT_EQ(listLength(freed[0]), 256u);
  feeder.cache.trim(emptied + OneSecond + 2, collect);
  EXPECT_EQ(freed.size(), 1u);
  feeder.cache.trim(emptied + 2 * OneSecond + 2, collect);
  EXPECT_EQ(freed.size(), 2u);
  EXPECT_EQ(feeder.cache.batchCount(2), 0u);
}

TEST(SharedAllocationCacheTest, DrainHandsBackPendingListsAndEveryBatch) {
  CacheFeeder feeder;
  feeder.returnBatches(256, 2);
  // A class of 4 KiB needs 64 nodes for a batch, so these five stay pending.
  feeder.returnAll(4 * CacheKiB, 5);
  size_t nodes = 0;
  feeder.cache.drain([&](CachedNode* list) { nodes += listLength(list); });
  EXPECT_EQ(nodes, 2 * 1024 + 5u);
  EXPECT_EQ(feeder.cache.batchCount(0), 0u);
  // Two batches of 256 KiB; the five pending nodes are not counted.
  EXPECT_EQ(feeder.cache.takeCounters().peakBytes, 512 * CacheKiB);
  EXPECT_EQ(feeder.cache.takeCounters().peakBytes, 0u);
}

}  // namespace
}  // namespace vexa
