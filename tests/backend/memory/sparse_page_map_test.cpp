/*
 * Checks how VexaSparsePageMap cuts a buffer or sparse image into 64 KiB pages and numbers them.
 * Buffer maps are built from a create info and a made-up handle. Image maps go through a fake
 * driver that returns the sparse requirements scripted by the test, and the map turns these into
 * its layout, page and subresource records. Tile pages come first, layer by layer and level by
 * level, and the mip tail pages follow them. Mappings start out empty, and no test here fills one.
 */
#include "backend/memory/sparse_page_map.h"

#include <gtest/gtest.h>

#include <vector>

#include "memory_fixture.h"
#include "support/log_watch.h"
#include "vulkan/vulkan_handle.h"

namespace vexa {
namespace {

using test::AllocatorFixture;
using test::LogWatch;
using Type = VexaSparsePage::Type;

TEST(SparseBufferPageMap, PagesCoverTheSizeAndOnlyTheLastIsShort) {
  VkBufferCreateInfo info = AllocatorFixture::bufferInfo(65536 * 3 + 1, VK_BUFFER_USAGE_TRANSFER_DST_BIT);
  const VkBuffer handle = handleFromValue<VkBuffer>(0x51);
  // The last argument is the block size that bind sizes are rounded up to: the fourth page holds 1
  // byte but binds 4096, while a full page of 65536 is already a multiple.
  VexaSparsePageMap map(info, handle, 4096);
  EXPECT_EQ(handle, map.getBufferHandle());
  EXPECT_EQ(VK_NULL_HANDLE, map.getImageHandle());
  EXPECT_EQ(65536u, map.layout().pageRegionExtent.width);
  ASSERT_EQ(4u, map.pageCount());
  for (uint32_t i = 0; i < 3; i++)
    EXPECT_EQ(65536u, map.pages()[i].length) << i;
  EXPECT_EQ(Type::Buffer, map.pages()[3].type);
  EXPECT_EQ(196608u, map.pages()[3].offset);
  EXPECT_EQ(1u, map.pages()[3].length);
  // Its bind takes whole blocks of the buffer's memory.
  EXPECT_EQ(4096u, map.bufferBindSize(map.pages()[3]));
  EXPECT_EQ(65536u, map.bufferBindSize(map.pages()[0]));
  ASSERT_EQ(1u, map.subresources().size());
  EXPECT_EQ(4u, map.subresources()[0].pageCount.width);
  EXPECT_FALSE(map.getMapping(0).page());

  // A buffer without bytes keeps its single subresource record. Only the width of the count drops
  // to 0, so width x height x depth still gives the right number of pages.
  info.size = 0;
  VexaSparsePageMap empty(info, handle, 4096);
  EXPECT_EQ(0u, empty.pageCount());
  ASSERT_EQ(1u, empty.subresources().size());
  const VkExtent3D counts = empty.subresources()[0].pageCount;
  EXPECT_EQ(0u, counts.width);
  EXPECT_EQ(1u, counts.height);
  EXPECT_EQ(1u, counts.depth);
  EXPECT_EQ(0u, empty.subresources()[0].pageIndex);
}

// Every record gets the same tail offset, 0x100000, which is where the opaque offsets expected by
// the tail tests begin.
VkSparseImageMemoryRequirements requirement(VkImageAspectFlags aspect, VkExtent3D granularity, uint32_t firstTailLod,
                                            VkDeviceSize tailSize, VkDeviceSize tailStride = 0,
                                            VkSparseImageFormatFlags flags = 0) {
  VkSparseImageMemoryRequirements r = {};
  r.formatProperties.aspectMask = aspect;
  r.formatProperties.imageGranularity = granularity;
  r.formatProperties.flags = flags;
  r.imageMipTailFirstLod = firstTailLod;
  r.imageMipTailSize = tailSize;
  r.imageMipTailOffset = 0x100000;
  r.imageMipTailStride = tailStride;
  return r;
}

// Images on the fake device whose sparse requirements each test scripts.
class SparseImagePageMapTest : public AllocatorFixture {
protected:
  // Call it once per test and before touching m_map: m_image holds one handle, and the destructor
  // destroys just that one. The requirements are captured by value because the driver keeps the
  // lambda after this call returns.
  VexaSparsePageMap& build(uint32_t width, uint32_t height, uint32_t mips, uint32_t layers,
                           std::vector<VkSparseImageMemoryRequirements> requirements) {
    m_driver.sparseImageRequirements = [requirements](const VkImageCreateInfo&) { return requirements; };
    m_info = imageInfo(width, height, VK_IMAGE_TILING_OPTIMAL);
    m_info.flags = VK_IMAGE_CREATE_SPARSE_BINDING_BIT | VK_IMAGE_CREATE_SPARSE_RESIDENCY_BIT;
    m_info.mipLevels = mips;
    m_info.arrayLayers = layers;
    const VexaDeviceFunctions& vkd = *setup().vkd;
    // An ASSERT macro returns without a value, so it can't be used in a function that returns a
    // reference.
    EXPECT_EQ(VK_SUCCESS, vkd.vkCreateImage(vkd.device(), &m_info, nullptr, &m_image));
    m_map = std::make_unique<VexaSparsePageMap>(vkd, m_image, m_info);
    return *m_map;
  }

  ~SparseImagePageMapTest() override {
    if (m_image)
      setup().vkd->vkDestroyImage(setup().vkd->device(), m_image, nullptr);
  }

  VkImageCreateInfo m_info = {};
  VkImage m_image = VK_NULL_HANDLE;
  std::unique_ptr<VexaSparsePageMap> m_map;
};

constexpr VkExtent3D Tile64 = {64, 64, 1};

// 100 texels need two 64-texel tiles each way, and the second tile covers only the remaining 100 -
// 64 = 36.
TEST_F(SparseImagePageMapTest, EdgeTilesAreCutToTheLevel) {
  VexaSparsePageMap& map = build(100, 100, 1, 1, {requirement(VK_IMAGE_ASPECT_COLOR_BIT, Tile64, 1, 0)});
  EXPECT_EQ(m_image, map.getImageHandle());
  EXPECT_EQ(1u, map.layout().pagedMipCount);
  // The first tail level, 1, equals the mip count, so there is no tail and the index stays 0
  // instead of pointing past the four tiles.
  EXPECT_EQ(0u, map.layout().mipTailPageIndex);
  ASSERT_EQ(4u, map.pageCount());
  EXPECT_EQ(2u, map.subresources()[0].pageCount.width);
  EXPECT_EQ(2u, map.subresources()[0].pageCount.height);
  const VexaSparsePage& last = map.pages()[3];
  EXPECT_EQ(Type::Image, last.type);
  EXPECT_EQ(uint32_t(VK_IMAGE_ASPECT_COLOR_BIT), last.aspectMask);
  EXPECT_EQ(64, last.imageOffset.x);
  EXPECT_EQ(64, last.imageOffset.y);
  EXPECT_EQ(0, last.imageOffset.z);
  EXPECT_EQ(36u, last.imageExtent.width);
  EXPECT_EQ(36u, last.imageExtent.height);
  EXPECT_EQ(1u, last.imageExtent.depth);
  for (const VexaSparsePage& page : map.pages())
    EXPECT_NE(Type::MipTail, page.type);
}

struct MipTailCase {
  // With no flag each array layer has a tail of its own, one stride after the previous layer's;
  // the single-miptail bit means one tail shared by all layers.
  VkSparseImageFormatFlags flags;
  // Opaque offsets of the pages, in order.
  std::vector<VkDeviceSize> offsets;
};

class SparseMipTailTest : public SparseImagePageMapTest, public testing::WithParamInterface<MipTailCase> {};

// A tail of 131072 bytes is two pages. Per layer, that gives 0x100000 and 0x110000, then the same
// pair moved by the stride of 0x40000 for layer 1. With a shared tail the stride plays no part and
// two pages remain.
TEST_P(SparseMipTailTest, TailFromLevelZeroHoldsEveryPage) {
  const MipTailCase& c = GetParam();
  VexaSparsePageMap& map =
      build(64, 64, 3, 2, {requirement(VK_IMAGE_ASPECT_COLOR_BIT, Tile64, 0, 131072, 0x40000, c.flags)});
  EXPECT_EQ(0u, map.layout().pagedMipCount);
  for (const VexaSparseSubresourcePages& record : map.subresources())
    EXPECT_TRUE(record.isMipTail);
  ASSERT_EQ(c.offsets.size(), map.pageCount());
  for (size_t i = 0; i < c.offsets.size(); i++) {
    EXPECT_EQ(Type::MipTail, map.pages()[i].type) << i;
    EXPECT_EQ(c.offsets[i], map.pages()[i].offset) << i;
    EXPECT_EQ(65536u, map.pages()[i].length) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Layers, SparseMipTailTest,
    testing::Values(MipTailCase{0, {0x100000, 0x110000, 0x140000, 0x150000}},
                    MipTailCase{VK_SPARSE_IMAGE_FORMAT_SINGLE_MIPTAIL_BIT, {0x100000, 0x110000}}));

TEST_F(SparseImagePageMapTest, TailPagesFollowTheTilesOfEveryLayer) {
  // Levels 0 (2 x 2 tiles) and 1 (1 tile) are paged, 2 and 3 live in the tail.
  VexaSparsePageMap& map = build(128, 128, 4, 2, {requirement(VK_IMAGE_ASPECT_COLOR_BIT, Tile64, 2, 65536, 0x10000)});
  EXPECT_EQ(2u, map.layout().pagedMipCount);
  // Each layer has 4 + 1 = 5 tiles, so two layers fill indices 0 to 9 and the tails take 10 and
  // 11, one page per layer.
  EXPECT_EQ(10u, map.layout().mipTailPageIndex);
  ASSERT_EQ(12u, map.pageCount());
  // Records run through all levels of a layer before the next layer: with 4 levels, record 4 is
  // layer 1, level 0, and its tiles start after the 5 of layer 0.
  EXPECT_EQ(5u, map.subresources()[4].pageIndex);
  EXPECT_EQ(1u, map.pages()[5].arrayLayer);
  EXPECT_EQ(1u, map.pages()[9].mipLevel);
  // Page 11 is the tail of layer 1: 0x100000 plus one stride of 0x10000.
  EXPECT_EQ(0x110000u, map.pages()[11].offset);
  EXPECT_TRUE(map.subresources()[3].isMipTail);
}

TEST_F(SparseImagePageMapTest, WithoutRequirementsNothingIsPaged) {
  VexaSparsePageMap& map = build(128, 128, 2, 3, {});
  EXPECT_EQ(0u, map.pageCount());
  // Records exist for each of the 2 levels in each of the 3 layers even when no page backs them,
  // so a lookup by subresource still finds one.
  ASSERT_EQ(6u, map.subresources().size());
  for (const VexaSparseSubresourcePages& record : map.subresources())
    EXPECT_TRUE(record.isMipTail);
  EXPECT_FALSE(map.getMapping(0).page());
}

TEST_F(SparseImagePageMapTest, MetadataCountsPagesAndExtraColourRecordsAreReported) {
  LogWatch log;
  VexaSparsePageMap& map =
      build(64, 64, 1, 3,
            {requirement(VK_IMAGE_ASPECT_COLOR_BIT, Tile64, 1, 0),
             requirement(VK_IMAGE_ASPECT_METADATA_BIT, Tile64, 0, 131072),
             requirement(VK_IMAGE_ASPECT_METADATA_BIT, Tile64, 0, 131072, 0, VK_SPARSE_IMAGE_FORMAT_SINGLE_MIPTAIL_BIT),
             requirement(VK_IMAGE_ASPECT_DEPTH_BIT, {32, 32, 1}, 0, 65536)});
  // Two pages per layer, then two for all layers.
  EXPECT_EQ(8u, map.layout().metadataPageCount);
  // The extra record shapes nothing.
  EXPECT_EQ(64u, map.layout().pageRegionExtent.width);
  // Only the colour tiles become pages of the map, one for each of the three layers; metadata is
  // counted apart from them.
  EXPECT_EQ(3u, map.pageCount());
  // The layout checks stand above this skip so that they run even where there is no log to read.
  if (!log.available())
    GTEST_SKIP() << "no log file outside tools/wine-test";
  // One report, caused by the depth record: the two metadata records don't count as further
  // aspects.
  EXPECT_EQ(1u, log.count("Found multiple aspects for sparse image:"));
  for (const char* line : {"  Type:            VK_IMAGE_TYPE_2D", "  Format:          VK_FORMAT_R8G8B8A8_UNORM",
                           "  Flags:           3", "  Extent:          (64,64,1)", "  Mip levels:      1",
                           "  Array layers:    3", "  Samples:         1", "  Tiling:          VK_IMAGE_TILING_OPTIMAL"})
    EXPECT_TRUE(log.contains(line)) << line << "\n" << log.text();
}

TEST_F(SparseImagePageMapTest, PageIndicesOfLinearAndTiledRegions) {
  // Level 0 has 4 x 4 pages from index 0, level 1 2 x 2 from 16, level 2 is the tail at 20.
  VexaSparsePageMap& map = build(256, 256, 3, 1, {requirement(VK_IMAGE_ASPECT_COLOR_BIT, Tile64, 2, 65536)});
  ASSERT_EQ(21u, map.pageCount());
  struct Case {
    uint32_t subresource;
    VkOffset3D offset;
    VkExtent3D extent;
    // Linear counting starts at the offset's page and runs on in the level's own row order,
    // ignoring the extent: 1 + 2 * 4 + 5 = 14 in the first case.
    bool linear;
    // For a tiled region this is an index inside the extent, x first. In the second case page 3 of
    // a 2 x 2 region is (1,1), which the offset moves to (2,2), giving 2 + 2 * 4 = 10.
    uint32_t page;
    uint32_t expected;
  } cases[] = {
      {0, {1, 2, 0}, {0, 0, 0}, true, 5, 14},
      {0, {1, 1, 0}, {2, 2, 1}, false, 3, 10},
      {0, {0, 0, 0}, {3, 2, 1}, false, 4, 5},
      {1, {1, 0, 0}, {1, 2, 1}, false, 1, 19},
      {1, {0, 1, 0}, {0, 0, 0}, true, 1, 19},
      {2, {0, 0, 0}, {1, 1, 1}, false, 0, 20},
      // Past the records: no pages before it, no width.
      {7, {3, 0, 0}, {0, 0, 0}, true, 2, 5},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.expected, map.computePageIndex(c.subresource, c.offset, c.extent, c.linear, c.page))
        << "subresource " << c.subresource << " page " << c.page;
}

}  // namespace
}  // namespace vexa
