/*
 * Follows small buffer allocations through a caller's VexaAllocationCache and the shared cache of
 * their memory type. The memory type's memoryUsed serves as the meter: ranges waiting in a cache
 * still count as used, so it shows when they really go back to the chunk. Each test first opens a
 * mapped chunk and holds on to it, because refills cannot create one.
 */
#include <gtest/gtest.h>

#include "memory_fixture.h"

namespace vexa {
namespace {

using test::HostCoherent;
using test::HostVisible;

constexpr VkDeviceSize CachedKiB = 1024;
constexpr VkMemoryPropertyFlags Mapped = HostVisible | HostCoherent;

class AllocationCacheTest : public test::AllocatorFixture {
protected:
  // Refills only carve existing chunks, so one mapped chunk must exist.
  Rc<VexaResourceAllocation> openMappedChunk() {
    Rc<VexaResourceAllocation> first =
        allocator().createBufferResource(bufferInfo(100, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT), request(Mapped));
    EXPECT_TRUE(first);
    return first;
  }

  uint64_t used(const Rc<VexaResourceAllocation>& storage) {
    return allocator().memoryType(storage->memoryType()->index).memoryUsed;
  }
};

TEST_F(AllocationCacheTest, RefillCarvesAWholeClassAndReleasesStayCached) {
  struct Case {
    VkDeviceSize size;
    VkDeviceSize classSize;
    uint32_t carved;
  };
  // Both refills carve 256 KiB: 512 ranges of 512 bytes, or 2 of 128 KiB. The 300-byte request is
  // rounded up to the 512-byte class.
  for (const Case c : {Case{300, 512, 512}, Case{128 * CachedKiB, 128 * CachedKiB, 2}}) {
    SCOPED_TRACE(c.size);
    // A new allocator per case starts with empty shared caches and zero counters.
    makeAllocator();
    Rc<VexaResourceAllocation> first = openMappedChunk();
    const uint64_t before = used(first);
    std::unique_ptr<VexaAllocationCache> cache =
        allocator().createAllocationCache(VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, Mapped);
    ASSERT_NE(cache->memoryTypes(), 0u);

    Rc<VexaResourceAllocation> cached = allocator().createBufferResource(
        bufferInfo(c.size, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT), request(Mapped), cache.get());
    ASSERT_TRUE(cached);
    EXPECT_TRUE(cached->flags() & VexaResourceAllocation::Cached);
    EXPECT_EQ(cached->size(), c.classSize);
    EXPECT_EQ(cached->buffer(), first->buffer());
    EXPECT_NE(cached->mapAddress(), nullptr);
    EXPECT_EQ(used(first), before + c.carved * c.classSize);

    // The release goes to the type's shared cache, not back to the chunk.
    cached = nullptr;
    EXPECT_EQ(used(first), before + c.carved * c.classSize);
    // The caller's lists go back when the cache does.
    cache.reset();
    // Only the released range is still out, waiting in the shared cache; the other 511 (or 1) went
    // back with the caller's lists.
    EXPECT_EQ(used(first), before + c.classSize);

    const VexaAllocationCacheStats counters = allocator().takeAllocationCounters();
    EXPECT_EQ(counters.requests, 1u);
    EXPECT_EQ(counters.misses, 1u);
  }
}

TEST_F(AllocationCacheTest, FullPendingListBecomesABatchTheNextRefillTakes) {
  Rc<VexaResourceAllocation> first = openMappedChunk();
  const uint64_t before = used(first);
  const VkBufferCreateInfo info = bufferInfo(64 * CachedKiB, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT);
  std::unique_ptr<VexaAllocationCache> cache =
      allocator().createAllocationCache(VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, Mapped);
  {
    // Four 64 KiB allocations make one batch once all are released.
    std::vector<Rc<VexaResourceAllocation>> held;
    // The first call carves all four ranges and the next three take them, which leaves the
    // caller's list empty.
    for (int i = 0; i < 4; i++)
      held.push_back(allocator().createBufferResource(info, request(Mapped), cache.get()));
    for (const Rc<VexaResourceAllocation>& storage : held)
      ASSERT_TRUE(storage && (storage->flags() & VexaResourceAllocation::Cached));
  }
  Rc<VexaResourceAllocation> again = allocator().createBufferResource(info, request(Mapped), cache.get());
  ASSERT_TRUE(again);
  // Unchanged at four ranges, so the fifth allocation came from the released batch and not from
  // the chunk.
  EXPECT_EQ(used(first), before + 4 * 64 * CachedKiB);

  const VexaAllocationCacheStats counters = allocator().takeAllocationCounters();
  // Five allocations but two requests: those served from the caller's own list are not counted.
  // The first refill missed, and the second found the batch.
  EXPECT_EQ(counters.requests, 2u);
  EXPECT_EQ(counters.misses, 1u);
  EXPECT_EQ(counters.peakBytes, 256 * CachedKiB);

  // The shared cache empties at the allocator's end; nothing is left live.
  again = nullptr;
  cache.reset();
  first = nullptr;
  // Replacing the allocator destroys the old one, so whatever it still held would show up as live
  // memory below.
  makeAllocator();
  EXPECT_EQ(0u, m_driver.liveMemories());
}

}  // namespace
}  // namespace vexa
