// Sparse buffers and images on lavapipe: page tables changed by the
// context, pages filled and read through their 64 KiB slots.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "backend/memory/sparse_page_map.h"
#include "context_fixture.h"

namespace vexa::test {
namespace {

constexpr VkDeviceSize Page = VexaSparsePageSize;

class ContextSparsePagesTest : public ContextTest {
protected:
  void SetUp() override {
    ContextTest::SetUp();
    if (HasFatalFailure())
      return;
    if (const std::string missing = missingSparseSupport(); !missing.empty())
      GTEST_SKIP() << "the device lacks " << missing;
    spy().wrap<&F::vkQueueBindSparse>();
    m_pool = device().createSparsePagePool();
    m_pool->setCapacity(8);
    ASSERT_EQ(8u, m_pool->pageCount());
  }

  void TearDown() override {
    // Pages still bound go back once the last list completes, before the
    // device does.
    m_pool = nullptr;
    ContextTest::TearDown();
  }

  Rc<VexaBuffer> sparseBuffer(VkDeviceSize size) {
    VexaBufferCreateInfo info;
    info.size = size;
    info.usage = TransferUsage;
    info.stages = VK_PIPELINE_STAGE_TRANSFER_BIT;
    info.access = VK_ACCESS_TRANSFER_READ_BIT | VK_ACCESS_TRANSFER_WRITE_BIT;
    info.flags = VK_BUFFER_CREATE_SPARSE_BINDING_BIT | VK_BUFFER_CREATE_SPARSE_RESIDENCY_BIT |
                 VK_BUFFER_CREATE_SPARSE_ALIASED_BIT;
    return device().createBuffer(info, DeviceLocal);
  }

  // Pool page i goes to page i + first of the resource, for `count` pages.
  void bindPoolPages(const Rc<VexaPagedResource>& resource, uint32_t count, uint32_t first = 0) {
    VexaPageTableRequest request;
    request.dst = resource;
    request.pool = m_pool;
    for (uint32_t i = 0; i < count; i++)
      request.mappings.push_back({VexaPageMappingKind::Pool, i, first + i});
    context().updatePageTable(request, 0);
  }

  // Pages of `src` onto pages of `dst`: {dst page, src page}.
  void takePages(const Rc<VexaPagedResource>& dst, const Rc<VexaPagedResource>& src,
                 const std::vector<std::pair<uint32_t, uint32_t>>& pages) {
    VexaPageTableRequest request;
    request.dst = dst;
    request.src = src;
    for (const auto& [dstPage, srcPage] : pages)
      request.mappings.push_back({VexaPageMappingKind::Source, dstPage, srcPage});
    context().updatePageTable(request, 0);
  }

  // What `pages` of the resource hold, a slot each, once the GPU is done.
  std::vector<uint8_t> readPages(VexaPagedResource& resource, const std::vector<uint32_t>& pages) {
    Rc<VexaBuffer> slots = makeBuffer(pages.size() * Page, TransferUsage, HostMemory);
    std::memset(slots->mapAddress(), 0xEE, pages.size() * Page);
    context().copySparsePagesToBuffer(*slots, 0, resource, uint32_t(pages.size()), pages.data());
    flush();
    return bytesOf(*slots);
  }

  uint32_t sparseBinds() { return spy().calls<&F::vkQueueBindSparse>(); }

  Rc<VexaSparsePagePool> m_pool;
};

TEST_F(ContextSparsePagesTest, BufferPagesMoveThroughTheirSlotsAndUnknownIndicesKeepTheirs) {
  // The last page holds 100 bytes.
  Rc<VexaBuffer> sparse = sparseBuffer(3 * Page + 100);
  ASSERT_EQ(4u, sparse->getPageMap()->pageCount());
  bindPoolPages(sparse, 4);
  Rc<VexaBuffer> pattern = patternBuffer(4 * Page, 1, 3);
  const uint32_t all[4] = {0, 1, 2, 3};
  context().copySparsePagesFromBuffer(*sparse, 4, all, *pattern, 0);
  flush();
  recorder().clear();

  // Slots: page 1, an index past the table, the short page, page 0.
  const std::vector<uint8_t> slots = readPages(*sparse, {1, 9, 3, 0});
  ASSERT_EQ(1u, recorder().count("vkCmdCopyBuffer2")) << recorder().summary();
  EXPECT_EQ(3u, recorder().named("vkCmdCopyBuffer2")[0].bufferRegions.size());
  const std::vector<uint8_t> source = bytesOf(*pattern);
  auto part = [](const std::vector<uint8_t>& bytes, VkDeviceSize offset, VkDeviceSize size) {
    return std::vector<uint8_t>(bytes.begin() + offset, bytes.begin() + offset + size);
  };
  EXPECT_EQ(part(source, Page, Page), part(slots, 0, Page));
  EXPECT_EQ(std::vector<uint8_t>(Page, 0xEE), part(slots, Page, Page));
  EXPECT_EQ(part(source, 3 * Page, 100), part(slots, 2 * Page, 100));
  EXPECT_EQ(std::vector<uint8_t>(Page - 100, 0xEE), part(slots, 2 * Page + 100, Page - 100));
  EXPECT_EQ(part(source, 0, Page), part(slots, 3 * Page, Page));

  // Nothing usable, or a resource that is not sparse: nothing recorded.
  recorder().clear();
  const uint32_t unusable[2] = {4, 40};
  context().copySparsePagesToBuffer(*pattern, 0, *sparse, 2, unusable);
  context().copySparsePagesToBuffer(*pattern, 0, *pattern, 2, all);
  flush();
  EXPECT_EQ(0u, recorder().count("vkCmdCopyBuffer2"));
}

TEST_F(ContextSparsePagesTest, ImageTilesAreBoundFilledAndReadBack) {
  // RGBA8 tiles of 64 KiB are 128 x 128 texels: four tiles.
  VexaImageCreateInfo info = imageInfo(VK_FORMAT_R8G8B8A8_UNORM, {256, 256, 1},
                                       VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
                                           VK_IMAGE_USAGE_SAMPLED_BIT);
  info.flags = VK_IMAGE_CREATE_SPARSE_BINDING_BIT | VK_IMAGE_CREATE_SPARSE_RESIDENCY_BIT;
  const uint32_t imageBinds = spy().calls<&F::vkBindImageMemory>();
  Rc<VexaImage> image = makeImage(info);
  EXPECT_EQ(imageBinds, spy().calls<&F::vkBindImageMemory>());
  const VexaSparsePageMap* map = image->getPageMap();
  ASSERT_NE(nullptr, map);
  ASSERT_EQ(4u, map->pageCount());
  ASSERT_EQ(VexaSparsePage::Type::Image, map->pages()[3].type);
  context().initSparseImage(*image);
  bindPoolPages(image, 4);

  Rc<VexaBuffer> pattern = patternBuffer(4 * Page, 7, 5);
  const uint32_t all[4] = {0, 1, 2, 3};
  context().copySparsePagesFromBuffer(*image, 4, all, *pattern, 0);
  const std::vector<uint8_t> texels = readBack(*image, VK_IMAGE_ASPECT_COLOR_BIT);
  const std::vector<uint8_t> source = bytesOf(*pattern);
  for (uint32_t tile = 0; tile < 4; tile++) {
    const VexaSparsePage& page = map->pages()[tile];
    for (uint32_t row = 0; row < page.imageExtent.height; row += 31) {
      const size_t at = (size_t(page.imageOffset.y + row) * 256 + page.imageOffset.x) * 4;
      const size_t from = tile * Page + size_t(row) * page.imageExtent.width * 4;
      ASSERT_EQ(0, std::memcmp(&texels[at], &source[from], page.imageExtent.width * 4)) << tile << " " << row;
    }
  }

  // Back out: tile 3, then an index past the table.
  const std::vector<uint8_t> slots = readPages(*image, {3, 7});
  EXPECT_EQ(0, std::memcmp(slots.data(), &source[3 * Page], Page));
  EXPECT_EQ(std::vector<uint8_t>(Page, 0xEE), std::vector<uint8_t>(slots.begin() + Page, slots.end()));
}

TEST_F(ContextSparsePagesTest, PagesTakenFromAnotherTableAreReadBeforeAnySlotChanges) {
  Rc<VexaBuffer> first = sparseBuffer(2 * Page);
  Rc<VexaBuffer> second = sparseBuffer(2 * Page);
  bindPoolPages(first, 2);
  Rc<VexaBuffer> pattern = patternBuffer(2 * Page, 0, 1);
  const uint32_t both[2] = {0, 1};
  context().copySparsePagesFromBuffer(*first, 2, both, *pattern, 0);
  const std::vector<uint8_t> source = bytesOf(*pattern);
  std::vector<uint8_t> swapped(source.begin() + Page, source.end());
  swapped.insert(swapped.end(), source.begin(), source.begin() + Page);

  // The second buffer shares the first one's pages, crosswise.
  takePages(second, first, {{0, 1}, {1, 0}});
  EXPECT_EQ(first->getPageMap()->getMapping(1).page(), second->getPageMap()->getMapping(0).page());
  // Wine imports a 32-bit process's mappable memory from host allocations,
  // and lavapipe then reads zeros through a second sparse buffer bound to
  // a page of one memory object, as a program of plain Vulkan calls does.
  if (sizeof(void*) == 8 || !env::isWine()) {
    EXPECT_EQ(swapped, readPages(*second, {0, 1}));
  }

  // Within one table: each page is taken before either slot changes, so
  // the two swap rather than both ending on one page.
  takePages(first, first, {{0, 1}, {1, 0}});
  EXPECT_EQ(swapped, readPages(*first, {0, 1}));
  EXPECT_EQ(2u * 2, m_pool->userCount());
}

TEST_F(ContextSparsePagesTest, MappingsNamingNoPageAreLoggedAndSkipped) {
  Rc<VexaBuffer> sparse = sparseBuffer(2 * Page);
  bindPoolPages(sparse, 2);
  flush();
  const VexaResourceAllocation* page0 = sparse->getPageMap()->getMapping(0).page();
  const VexaResourceAllocation* page1 = sparse->getPageMap()->getMapping(1).page();
  const uint32_t binds = sparseBinds();

  // A source page past the source table, a pool mapping without a pool, a
  // destination past the table, an unknown kind; and one left alone.
  VexaPageTableRequest request;
  request.dst = sparse;
  request.src = sparse;
  request.mappings = {{VexaPageMappingKind::Source, 0, 2},
                      {VexaPageMappingKind::Pool, 1, 0},
                      {VexaPageMappingKind::Source, 2, 0},
                      {VexaPageMappingKind(7), 0, 1},
                      {VexaPageMappingKind::Leave, 1, 0}};
  context().updatePageTable(request, 0);
  flush();
  EXPECT_EQ(binds, sparseBinds());
  EXPECT_EQ(page0, sparse->getPageMap()->getMapping(0).page());
  EXPECT_EQ(page1, sparse->getPageMap()->getMapping(1).page());
  const std::string log = m_log.text();
  EXPECT_NE(std::string::npos, log.find("VexaContext::updatePageTable: Skipped 4 of 5 page mappings naming no page, "
                                        "the first of kind 2 from page 2 to page 0"))
      << log;

  // A resource without a page table is no destination.
  expectErrors("VexaContext::updatePageTable: The destination is not a sparse resource");
  request.dst = patternBuffer(Page);
  context().updatePageTable(request, 0);
}

TEST_F(ContextSparsePagesTest, PoolPagesPastItsCapacityUnbindAndTheKeepFlagJoinsTheBatch) {
  Rc<VexaBuffer> sparse = sparseBuffer(Page);
  bindPoolPages(sparse, 1);
  flush();
  EXPECT_EQ(1u, m_pool->userCount());

  // The pool offers no page 8: the page is unbound, in a batch of its own.
  const uint64_t sequence = context().sequence();
  bindPoolPages(sparse, 1, 8);
  EXPECT_EQ(sequence + 1, context().sequence());
  EXPECT_EQ(nullptr, sparse->getPageMap()->getMapping(0).page());
  EXPECT_EQ(0u, m_pool->userCount());
  flush();

  // With the keep flag the binds join the batch being recorded.
  VexaPageTableRequest request;
  request.dst = sparse;
  request.pool = m_pool;
  request.mappings = {{VexaPageMappingKind::Pool, 0, 5}};
  const uint64_t kept = context().sequence();
  context().updatePageTable(request, VexaPageTableKeepBatch);
  EXPECT_EQ(kept, context().sequence());
  EXPECT_NE(nullptr, sparse->getPageMap()->getMapping(0).page());
}

TEST_F(ContextSparsePagesTest, AReplacedPageLivesUntilTheListThatUnboundItCompletes) {
  Rc<VexaBuffer> sparse = sparseBuffer(Page);
  bindPoolPages(sparse, 1);
  flush();
  // The pool lets go of its pages once the bound one has no user left.
  m_pool->setCapacity(0);
  EXPECT_EQ(8u, m_pool->heldPageCount());
  const VkDeviceSize used = allocator().getHeapStats(0).memoryUsed;

  // Unbound, the page has no user left and leaves the pool with the other
  // seven, which go back at once; the list being recorded still runs work
  // on the bound one.
  bindPoolPages(sparse, 1);
  EXPECT_EQ(nullptr, sparse->getPageMap()->getMapping(0).page());
  EXPECT_EQ(0u, m_pool->heldPageCount());
  EXPECT_EQ(used - 7 * Page, allocator().getHeapStats(0).memoryUsed);
  flush();
  // The list lets go of what it tracked once its completion is handled.
  device().waitForIdle();
  EXPECT_EQ(used - 8 * Page, allocator().getHeapStats(0).memoryUsed);
}

}  // namespace
}  // namespace vexa::test
