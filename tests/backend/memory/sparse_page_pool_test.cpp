/*
 * Exercises the page pool through its whole chain of ownership, on a fake device whose heap
 * statistics show when memory really goes back. The pool hands out counted page references, a page
 * map stores them, and a replaced page passes to the tracking list that may still be using it. A
 * page's memory is freed once the pool and every list have let go of it. The last tests create
 * sparse buffers and images through the allocator and check which of them get memory of their own.
 */
#include "backend/memory/sparse_page_pool.h"

#include <gtest/gtest.h>

#include <vector>

#include "backend/memory/sparse_page_map.h"
#include "memory_fixture.h"

namespace vexa {
namespace {

using test::AllocatorFixture;

// An allocator on a fake device that offers sparse residency.
class SparsePagePoolTest : public AllocatorFixture {
protected:
  // Done in the constructor so that the device offers sparse residency before a test body first
  // asks for the allocator.
  SparsePagePoolTest() {
    offerSparseResidency();
  }

  // The pool may end up with fewer pages than asked for when the allocator runs out, so a test
  // that depends on the number has to check pageCount.
  Rc<VexaSparsePagePool> makePool(uint32_t pages) {
    Rc<VexaSparsePagePool> pool = new VexaSparsePagePool(&allocator());
    pool->setCapacity(pages);
    return pool;
  }
};

// Stands in for a command list: keeps what it tracks until "completion".
struct TrackingList {
  // The one member updateMapping needs from a list. It is called with a page that leaves its slot,
  // and the reference kept here is what holds the memory afterwards.
  void trackObject(const Rc<VexaResourceAllocation>& object) { tracked.push_back(object); }
  std::vector<Rc<VexaResourceAllocation>> tracked;
};

TEST_F(SparsePagePoolTest, PagesComeInMemoryOrderAndOnlyUpToTheCapacity) {
  Rc<VexaSparsePagePool> pool = new VexaSparsePagePool(&allocator());
  // A new pool has capacity 0, so even index 0 yields an empty reference.
  EXPECT_FALSE(pool->acquirePage(0).page());
  pool->setCapacity(4);
  EXPECT_EQ(4u, pool->pageCount());
  std::vector<VexaSparsePageRef> refs;
  for (uint32_t i = 0; i < 4; i++) {
    refs.push_back(pool->acquirePage(i));
    ASSERT_TRUE(refs.back().page());
    EXPECT_EQ(pool.ptr(), refs.back().pool());
    EXPECT_EQ(65536u, refs.back().page()->size());
  }
  for (uint32_t i = 1; i < 4; i++) {
    const VexaResourceAllocation* a = refs[i - 1].page();
    const VexaResourceAllocation* b = refs[i].page();
    // Handles have no order of their own, hence the casts to integers. The strict comparison also
    // proves that no two indices share a page.
    EXPECT_TRUE(uint64_t(a->memory()) < uint64_t(b->memory()) ||
                (a->memory() == b->memory() && a->bindOffset() < b->bindOffset()))
        << i;
  }
  const VexaSparsePageRef past = pool->acquirePage(4);
  // A refused request gives a reference with neither page nor pool, and it adds no user: the count
  // below stays at the four in refs.
  EXPECT_FALSE(past.page());
  EXPECT_FALSE(past.pool());
  EXPECT_EQ(4u, pool->userCount());
}

TEST_F(SparsePagePoolTest, CopiesCountAsUsersMovesDoNot) {
  Rc<VexaSparsePagePool> pool = makePool(2);
  VexaSparsePageRef first = pool->acquirePage(0);
  VexaSparsePageRef copy = first;
  EXPECT_EQ(2u, pool->userCount());
  VexaSparsePageRef moved = std::move(copy);
  EXPECT_EQ(2u, pool->userCount());
  EXPECT_FALSE(copy.page());
  // Assigning over a reference releases the old page and counts the new one, so the total stays at
  // 2: one user on page 0, one on page 1.
  moved = pool->acquirePage(1);
  EXPECT_EQ(2u, pool->userCount());
  moved = first;
  EXPECT_EQ(2u, pool->userCount());
  EXPECT_EQ(first.page(), moved.page());
  moved = VexaSparsePageRef();
  first = VexaSparsePageRef();
  EXPECT_EQ(0u, pool->userCount());
}

TEST_F(SparsePagePoolTest, ShrinkWaitsForTheLastUser) {
  Rc<VexaSparsePagePool> pool = makePool(4);
  const VkDeviceSize used = allocator().getHeapStats(0).memoryUsed;
  {
    // The inner scope matters: its end drops this reference, and that alone carries out the
    // shrink, with no further call to the pool.
    VexaSparsePageRef held = pool->acquirePage(3);
    pool->setCapacity(1);
    EXPECT_EQ(1u, pool->pageCount());
    EXPECT_EQ(4u, pool->heldPageCount());
    // Page 1 still exists, but requests are checked against the new capacity at once; otherwise
    // new users could put off the shrink without end.
    EXPECT_FALSE(pool->acquirePage(1).page());
    EXPECT_EQ(used, allocator().getHeapStats(0).memoryUsed);
  }
  EXPECT_EQ(1u, pool->heldPageCount());
  // Pages 1 to 3 are gone and page 0 stays, so exactly three pages' worth of memory came back.
  EXPECT_EQ(used - 3 * 65536, allocator().getHeapStats(0).memoryUsed);

  // Without users a shrink is immediate.
  pool->setCapacity(3);
  pool->setCapacity(2);
  EXPECT_EQ(2u, pool->heldPageCount());
}

TEST_F(SparsePagePoolTest, AllocatorOutOfPagesLeavesThePoolWithWhatItHas) {
  // Called for its effect: the allocator is set up before allocations start to fail.
  allocator();
  spy().fail<&VexaDeviceFunctions::vkAllocateMemory>(VK_ERROR_OUT_OF_DEVICE_MEMORY);
  Rc<VexaSparsePagePool> pool = makePool(2);
  EXPECT_EQ(0u, pool->pageCount());
  EXPECT_FALSE(pool->acquirePage(0).page());
}

TEST_F(SparsePagePoolTest, ReplacedPagesLiveUntilTheirListCompletes) {
  Rc<VexaSparsePagePool> pool = makePool(2);
  // The null handle will do because updating a mapping only changes the table and never touches
  // the buffer.
  VexaSparsePageMap map(bufferInfo(2 * 65536, VK_BUFFER_USAGE_TRANSFER_DST_BIT, VK_BUFFER_CREATE_SPARSE_BINDING_BIT),
                        VK_NULL_HANDLE, 65536);
  TrackingList list;
  VexaSparsePageRef ref = pool->acquirePage(0);
  VexaResourceAllocation* first = ref.page();
  // The slot was empty, so the reference moves in and there is no old page to track.
  map.updateMapping(list, 0, std::move(ref));
  EXPECT_FALSE(ref.page());
  EXPECT_TRUE(list.tracked.empty());
  EXPECT_EQ(first, map.getMapping(0).page());

  // The page already there: nothing moves, nothing is tracked.
  VexaSparsePageRef again = pool->acquirePage(0);
  map.updateMapping(list, 0, std::move(again));
  // When the slot already holds this page the argument is left as it was, not moved from. It still
  // counts as a user, so it is cleared by hand below; otherwise the pool would not reach zero
  // users.
  EXPECT_EQ(first, again.page());
  EXPECT_TRUE(list.tracked.empty());
  again = VexaSparsePageRef();

  // Unbinding hands the old page to the list.
  pool->setCapacity(0);
  map.updateMapping(list, 0, VexaSparsePageRef());
  EXPECT_FALSE(map.getMapping(0).page());
  ASSERT_EQ(1u, list.tracked.size());
  EXPECT_EQ(first, list.tracked[0].ptr());
  EXPECT_EQ(0u, pool->userCount());
  // The pool has let go of everything, yet the page lives on through the list. That is why the
  // memory figure falls only after the list is cleared, and by one page: page 1 was freed before
  // the figure was read.
  EXPECT_EQ(0u, pool->heldPageCount());
  const VkDeviceSize used = allocator().getHeapStats(0).memoryUsed;
  list.tracked.clear();
  EXPECT_EQ(used - 65536, allocator().getHeapStats(0).memoryUsed);
  // An index past the map's two pages gives an empty reference.
  EXPECT_FALSE(map.getMapping(5).page());
}

TEST_F(SparsePagePoolTest, SparseBufferStorageHasAPageTableAndNoMemory) {
  VexaMemoryAllocator& a = allocator();
  VkBufferCreateInfo info = bufferInfo(4 * 65536, VK_BUFFER_USAGE_TRANSFER_DST_BIT, VK_BUFFER_CREATE_SPARSE_BINDING_BIT);
  Rc<VexaResourceAllocation> storage = a.createBufferResource(info, request(test::DeviceLocal, 0, 9), nullptr);
  ASSERT_TRUE(storage);
  EXPECT_EQ(VK_NULL_HANDLE, storage->memory());
  EXPECT_NE(VK_NULL_HANDLE, storage->buffer());
  EXPECT_EQ(9u, storage->resourceCookie());
  EXPECT_TRUE(storage->flags() & VexaResourceAllocation::OwnsBuffer);
  EXPECT_EQ(0u, spy().calls<&F::vkBindBufferMemory>());
  VexaSparsePageMap* map = storage->sparsePageMap();
  ASSERT_NE(nullptr, map);
  EXPECT_EQ(storage->buffer(), map->getBufferHandle());
  EXPECT_EQ(4u, map->pageCount());

  // Releasing the storage releases the pages its table held; they go back
  // to the allocator with their last reference.
  Rc<VexaSparsePagePool> pool = makePool(2);
  // Both slots are empty when written, so this list tracks nothing. A page held here would keep
  // its memory past the final check.
  TrackingList list;
  map->updateMapping(list, 0, pool->acquirePage(0));
  map->updateMapping(list, 1, pool->acquirePage(1));
  EXPECT_EQ(2u, pool->userCount());
  const VkDeviceSize used = a.getHeapStats(0).memoryUsed;
  storage = nullptr;
  // The table went with the storage and gave up both pages, but the pool still owns them; their
  // memory returns only when the pool goes too.
  EXPECT_EQ(0u, pool->userCount());
  EXPECT_EQ(1u, spy().calls<&F::vkDestroyBuffer>());
  pool = nullptr;
  EXPECT_EQ(used - 2 * 65536, a.getHeapStats(0).memoryUsed);
}

TEST_F(SparsePagePoolTest, SparseImageStorageBindsNoMemoryAndKeepsMetadataMemory) {
  VkSparseImageMemoryRequirements colour = {};
  colour.formatProperties.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
  colour.formatProperties.imageGranularity = {64, 64, 1};
  colour.imageMipTailFirstLod = 1;
  VkSparseImageMemoryRequirements metadata = colour;
  metadata.formatProperties.aspectMask = VK_IMAGE_ASPECT_METADATA_BIT;
  metadata.imageMipTailSize = 2 * 65536;
  VexaMemoryAllocator& a = allocator();
  VkImageCreateInfo info = imageInfo(128, 64, VK_IMAGE_TILING_OPTIMAL);
  info.flags = VK_IMAGE_CREATE_SPARSE_BINDING_BIT | VK_IMAGE_CREATE_SPARSE_RESIDENCY_BIT;
  struct Case {
    std::vector<VkSparseImageMemoryRequirements> requirements;
    VkDeviceSize metadataBytes;
  } cases[] = {{{colour}, 0}, {{colour, metadata}, 2 * 65536}};
  for (const Case& c : cases) {
    // The lambda reads the current case by reference and is replaced on each pass, so the image
    // has to be created within the same pass.
    m_driver.sparseImageRequirements = [&](const VkImageCreateInfo&) { return c.requirements; };
    Rc<VexaResourceAllocation> storage = a.createImageResource(info, request(test::DeviceLocal), nullptr);
    ASSERT_TRUE(storage);
    ASSERT_NE(nullptr, storage->sparsePageMap());
    // 128 x 64 texels in 64 x 64 tiles make two pages in both cases; the metadata adds to the
    // storage's size, not to the page count.
    EXPECT_EQ(2u, storage->sparsePageMap()->pageCount());
    EXPECT_EQ(storage->image(), storage->sparsePageMap()->getImageHandle());
    EXPECT_EQ(c.metadataBytes, storage->size());
    EXPECT_EQ(c.metadataBytes != 0, storage->memory() != VK_NULL_HANDLE);
  }
  // Vulkan forbids binding memory this way to an image made with the sparse binding flag, so the
  // metadata memory must not be bound like ordinary image memory either.
  EXPECT_EQ(0u, spy().calls<&F::vkBindImageMemory>());
}

TEST_F(SparsePagePoolTest, SparseImageWithoutMetadataMemoryIsNotMade) {
  VkSparseImageMemoryRequirements metadata = {};
  metadata.formatProperties.aspectMask = VK_IMAGE_ASPECT_METADATA_BIT;
  metadata.imageMipTailSize = 65536;
  m_driver.sparseImageRequirements = [&](const VkImageCreateInfo&) { return std::vector{metadata}; };
  VexaMemoryAllocator& a = allocator();
  VkImageCreateInfo info = imageInfo(128, 64, VK_IMAGE_TILING_OPTIMAL);
  info.flags = VK_IMAGE_CREATE_SPARSE_BINDING_BIT | VK_IMAGE_CREATE_SPARSE_RESIDENCY_BIT;
  // Set after the allocator exists, so the allocation that fails is the one for the metadata.
  spy().fail<&F::vkAllocateMemory>(VK_ERROR_OUT_OF_DEVICE_MEMORY);
  // A request with a mode bit fails quietly.
  EXPECT_FALSE(a.createImageResource(info, request(test::DeviceLocal, VexaAllocationModes::NoFallback), nullptr));
  EXPECT_EQ(1u, spy().calls<&F::vkCreateImage>());
  // The image already exists when the allocation fails, so the failing path has to destroy it: one
  // creation, one destruction.
  EXPECT_EQ(1u, spy().calls<&F::vkDestroyImage>());
  EXPECT_EQ(0u, spy().calls<&F::vkBindImageMemory>());
}

}  // namespace
}  // namespace vexa
