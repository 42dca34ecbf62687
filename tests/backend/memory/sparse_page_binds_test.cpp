/*
 * Checks how the pages of buffers and images, and the metadata of sparse images, become entries of
 * a sparse bind batch. The driver's sparse requirements are scripted for each image, so the
 * expected offsets and sizes can be worked out by hand. Page maps translate a page index into a
 * buffer range, an image tile or a piece of the mip tail; the queue functions add it to m_batch,
 * and submit() returns what reached vkQueueBindSparse. The last test follows the memory statistics
 * to see that storage, page table and pool pages are released.
 */
#include "backend/memory/sparse_page_binds.h"

#include <gtest/gtest.h>

#include <vector>

#include "backend/memory/sparse_bind_batch.h"
#include "backend/memory/sparse_page_map.h"
#include "memory_fixture.h"
#include "sparse_bind_capture.h"
#include "support/log_watch.h"
#include "vulkan/vulkan_handle.h"

namespace vexa {
namespace {

using test::AllocatorFixture;
using test::CapturedBind;
using test::LogWatch;

constexpr VkDeviceSize PageBytes = VexaSparsePageSize;
// Far from zero, so a bind that ignored the reported tail offset would show up.
constexpr VkDeviceSize TailOffset = 0x400000;

VkSparseImageMemoryRequirements sparseRequirement(VkImageAspectFlags aspect, uint32_t firstTailLod,
                                                  VkDeviceSize tailSize, VkSparseImageFormatFlags flags = 0) {
  VkSparseImageMemoryRequirements r = {};
  r.formatProperties.aspectMask = aspect;
  r.formatProperties.imageGranularity = {64, 64, 1};
  r.formatProperties.flags = flags;
  r.imageMipTailFirstLod = firstTailLod;
  r.imageMipTailSize = tailSize;
  r.imageMipTailOffset = TailOffset;
  // The distance between the mip tails of two layers. It is larger than the tail sizes used here,
  // so stepping by the size instead of the stride gives a wrong offset.
  r.imageMipTailStride = 4 * PageBytes;
  return r;
}

// Sparse storage on a fake device with scripted sparse requirements; the
// binds a batch hands to vkQueueBindSparse are captured.
class SparsePageBindsTest : public AllocatorFixture {
protected:
  // Sparse support is offered before the allocator is first asked for, and the bind call is
  // wrapped before any test can submit.
  SparsePageBindsTest() {
    offerSparseResidency();
    allocator();
    spy().wrap<&F::vkQueueBindSparse>();
    spy().onCall<&F::vkQueueBindSparse>([this](VkQueue, uint32_t, const VkBindSparseInfo* infos, VkFence) {
      m_binds.push_back(test::captureBind(infos[0]));
    });
    const F& vkd = *spy().functions();
    vkd.vkGetDeviceQueue(vkd.device(), 0, 0, &m_queue);
  }

  Rc<VexaResourceAllocation> sparseImage(uint32_t mips, uint32_t layers,
                                         std::vector<VkSparseImageMemoryRequirements> requirements) {
    // The requirements are captured by value because the driver asks this function again after
    // sparseImage() has returned, when the metadata binds are queued.
    m_driver.sparseImageRequirements = [requirements](const VkImageCreateInfo&) { return requirements; };
    VkImageCreateInfo info = imageInfo(128, 128, VK_IMAGE_TILING_OPTIMAL);
    info.flags = VK_IMAGE_CREATE_SPARSE_BINDING_BIT | VK_IMAGE_CREATE_SPARSE_RESIDENCY_BIT;
    info.mipLevels = mips;
    info.arrayLayers = layers;
    return allocator().createImageResource(info, request(test::DeviceLocal), nullptr);
  }

  // The one bind the batch made.
  const CapturedBind& submit() {
    EXPECT_EQ(VK_SUCCESS, m_batch.submit(*spy().functions(), m_queue));
    EXPECT_EQ(1u, m_binds.size());
    return m_binds.back();
  }

  VkQueue m_queue = VK_NULL_HANDLE;
  VexaSparseBindBatch m_batch;
  std::vector<CapturedBind> m_binds;
};

TEST_F(SparsePageBindsTest, EachPageKindBindsItsRange) {
  Rc<VexaSparsePagePool> pool = new VexaSparsePagePool(&allocator());
  pool->setCapacity(1);
  const VexaSparsePageRef ref = pool->acquirePage(0);
  const VexaResourceAllocation& page = *ref.page();

  // A whole page unbound, and the short last page of a buffer bound: one
  // byte, bound as a whole block of the buffer's memory alignment.
  const VkBuffer buffer = handleFromValue<VkBuffer>(0x51);
  // 3 * 65536 + 1 bytes take four pages, the last holding a single byte. The alignment of 256
  // rounds that byte up to a 256-byte bind, where a full 65536 would run past the buffer's memory
  // size.
  const VexaSparsePageMap bufferMap(bufferInfo(3 * PageBytes + 1, VK_BUFFER_USAGE_TRANSFER_DST_BIT), buffer, 256);
  // Queued with the last page first; the binds come out sorted by resource offset, so page 0 is
  // expected at the front.
  queueSparsePageBind(m_batch, bufferMap, 3, &page);
  queueSparsePageBind(m_batch, bufferMap, 0, nullptr);

  // 128 x 128 with 64 x 64 tiles: four tiles of level 0, then the mip tail.
  Rc<VexaResourceAllocation> image = sparseImage(2, 1, {sparseRequirement(VK_IMAGE_ASPECT_COLOR_BIT, 1, PageBytes)});
  const VexaSparsePageMap& imageMap = *image->sparsePageMap();
  // Two by two tiles of level 0 make pages 0 to 3, and the 65536-byte tail is page 4.
  ASSERT_EQ(5u, imageMap.pageCount());
  queueSparsePageBind(m_batch, imageMap, 3, &page);
  queueSparsePageBind(m_batch, imageMap, 4, &page);

  const CapturedBind& bind = submit();
  ASSERT_EQ(1u, bind.buffers.size());
  EXPECT_EQ(buffer, bind.buffers[0].first);
  const std::vector<VkSparseMemoryBind>& buffers = bind.buffers[0].second;
  ASSERT_EQ(2u, buffers.size());
  EXPECT_EQ(0u, buffers[0].resourceOffset);
  EXPECT_EQ(PageBytes, buffers[0].size);
  EXPECT_EQ(VK_NULL_HANDLE, buffers[0].memory);
  EXPECT_EQ(3 * PageBytes, buffers[1].resourceOffset);
  EXPECT_EQ(256u, buffers[1].size);
  EXPECT_EQ(page.memory(), buffers[1].memory);
  EXPECT_EQ(page.bindOffset(), buffers[1].memoryOffset);

  ASSERT_EQ(1u, bind.images.size());
  const VkSparseImageMemoryBind& tile = bind.images[0].second.at(0);
  EXPECT_EQ(VK_IMAGE_ASPECT_COLOR_BIT, tile.subresource.aspectMask);
  // Page 3 is the last tile in row order: column 1, row 1, so texel 64, 64.
  EXPECT_EQ(64, tile.offset.x);
  EXPECT_EQ(64, tile.offset.y);
  EXPECT_EQ(64u, tile.extent.width);
  EXPECT_EQ(page.memory(), tile.memory);

  ASSERT_EQ(1u, bind.opaque.size());
  const VkSparseMemoryBind& tail = bind.opaque[0].second.at(0);
  EXPECT_EQ(TailOffset, tail.resourceOffset);
  EXPECT_EQ(PageBytes, tail.size);
  // This is the colour tail, so unlike metadata it carries no flag.
  EXPECT_EQ(0u, tail.flags);
}

struct MetadataCase {
  const char* name;
  uint32_t layers;
  VkDeviceSize tailSize;
  VkSparseImageFormatFlags flags;
  // Resource offsets of the binds, one a mip tail; each takes the next
  // tailSize bytes of the storage.
  std::vector<VkDeviceSize> offsets;
};

class SparseMetadataBindsTest : public SparsePageBindsTest, public testing::WithParamInterface<MetadataCase> {};

// The colour aspect has no tail of its own here, so the opaque binds all come from the metadata
// aspect. The storage's memory holds that metadata alone, since texel pages come from elsewhere.
TEST_P(SparseMetadataBindsTest, MipTailsGoToConsecutiveStorageWithTheMetadataFlag) {
  const MetadataCase& c = GetParam();
  Rc<VexaResourceAllocation> storage =
      sparseImage(1, c.layers,
                  {sparseRequirement(VK_IMAGE_ASPECT_COLOR_BIT, 1, 0),
                   sparseRequirement(VK_IMAGE_ASPECT_METADATA_BIT, 0, c.tailSize, c.flags)});
  ASSERT_TRUE(storage);
  // A sparse image has memory of its own only when there is metadata to keep.
  ASSERT_NE(VK_NULL_HANDLE, storage->memory());
  // Whole pages, enough for every tail.
  EXPECT_EQ(0u, storage->size() % PageBytes);
  EXPECT_LE(c.offsets.size() * c.tailSize, storage->size());
  // A sparse image takes its memory through queue binds, so the ordinary bind must not be called.
  EXPECT_EQ(0u, spy().calls<&F::vkBindImageMemory>());

  EXPECT_EQ(c.offsets.size(), queueSparseMetadataBinds(m_batch, *spy().functions(), storage->image(), c.layers,
                                                       *storage));
  const CapturedBind& bind = submit();
  ASSERT_EQ(1u, bind.opaque.size());
  EXPECT_EQ(storage->image(), bind.opaque[0].first);
  const std::vector<VkSparseMemoryBind>& binds = bind.opaque[0].second;
  ASSERT_EQ(c.offsets.size(), binds.size());
  for (size_t i = 0; i < binds.size(); i++) {
    EXPECT_EQ(c.offsets[i], binds[i].resourceOffset) << i;
    EXPECT_EQ(c.tailSize, binds[i].size) << i;
    EXPECT_EQ(storage->memory(), binds[i].memory) << i;
    // Tails are packed in memory without the stride. With two layers, the second tail sits at
    // resource offset 0x440000 but only 65536 bytes into the storage.
    EXPECT_EQ(storage->bindOffset() + i * c.tailSize, binds[i].memoryOffset) << i;
    EXPECT_EQ(VkSparseMemoryBindFlags(VK_SPARSE_MEMORY_BIND_METADATA_BIT), binds[i].flags) << i;
  }
}

// With the single mip tail flag, three layers share one tail and give one bind. A tail of 98304
// bytes is bound at exactly that size, while its storage takes at least two whole pages.
INSTANTIATE_TEST_SUITE_P(
    Tails, SparseMetadataBindsTest,
    testing::Values(MetadataCase{"PerLayer", 2, PageBytes, 0, {TailOffset, TailOffset + 4 * PageBytes}},
                    MetadataCase{"Single", 3, 2 * PageBytes, VK_SPARSE_IMAGE_FORMAT_SINGLE_MIPTAIL_BIT, {TailOffset}},
                    // A tail need not fill whole pages; the storage does.
                    MetadataCase{"PartPage", 1, PageBytes + PageBytes / 2, 0, {TailOffset}}),
    [](const auto& info) { return info.param.name; });

TEST_F(SparsePageBindsTest, MetadataTheStorageCannotHoldIsNotBound) {
  LogWatch log;
  Rc<VexaResourceAllocation> storage =
      sparseImage(1, 1, {sparseRequirement(VK_IMAGE_ASPECT_METADATA_BIT, 0, PageBytes)});
  ASSERT_TRUE(storage);
  ASSERT_EQ(PageBytes, storage->size());
  // Asked again, the driver wants more than was set aside.
  m_driver.sparseImageRequirements = [](const VkImageCreateInfo&) {
    return std::vector{sparseRequirement(VK_IMAGE_ASPECT_METADATA_BIT, 0, 2 * PageBytes)};
  };
  EXPECT_EQ(0u, queueSparseMetadataBinds(m_batch, *spy().functions(), storage->image(), 1, *storage));
  EXPECT_TRUE(m_batch.empty());
  if (!log.available())
    GTEST_SKIP() << "no log file outside tools/wine-test";
  EXPECT_EQ(1u, log.count("Sparse image metadata of 131072 bytes at 0 does not fit its 65536-byte storage"));
}

// Five pages of memory are in play: one for the metadata, owned by the storage, and four tile
// pages owned by the pool. They are released in two steps, so that each owner's share shows in the
// heap statistics.
TEST_F(SparsePageBindsTest, ReleasingImageStorageReleasesItsTableAndPages) {
  Rc<VexaResourceAllocation> storage =
      sparseImage(1, 1, {sparseRequirement(VK_IMAGE_ASPECT_COLOR_BIT, 1, 0),
                         sparseRequirement(VK_IMAGE_ASPECT_METADATA_BIT, 0, PageBytes)});
  ASSERT_TRUE(storage);
  Rc<VexaSparsePagePool> pool = new VexaSparsePagePool(&allocator());
  pool->setCapacity(4);
  // Stands in for a command list, which updateMapping hands objects to track. Ignoring them means
  // no extra reference delays the releases checked below.
  struct NoList {
    void trackObject(const Rc<VexaResourceAllocation>&) {}
  } list;
  for (uint32_t i = 0; i < 4; i++)
    storage->sparsePageMap()->updateMapping(list, i, pool->acquirePage(i));
  EXPECT_EQ(4u, pool->userCount());
  const VkDeviceSize used = allocator().getHeapStats(0).memoryUsed;

  // The metadata range and the table go; the pages go with the pool.
  storage = nullptr;
  EXPECT_EQ(0u, pool->userCount());
  // Only the metadata page is returned so far. The pool still holds its four pages, now without
  // users, and they bring the drop to five pages once the pool goes.
  EXPECT_EQ(used - PageBytes, allocator().getHeapStats(0).memoryUsed);
  EXPECT_EQ(1u, spy().calls<&F::vkDestroyImage>());
  pool = nullptr;
  EXPECT_EQ(used - 5 * PageBytes, allocator().getHeapStats(0).memoryUsed);
}

}  // namespace
}  // namespace vexa
