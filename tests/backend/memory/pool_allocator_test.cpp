#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "backend/memory/pool_allocator.h"

namespace vexa {
namespace {

struct SizeClassCase {
  uint64_t size;
  uint64_t blockSize;
};

class VexaPoolAllocatorSizeTest : public ::testing::TestWithParam<SizeClassCase> { };

TEST_P(VexaPoolAllocatorSizeTest, BlocksFillOnePageInOrder) {
  const SizeClassCase c = GetParam();
  VexaPageAllocator pages;
  pages.addChunk(4 * VexaPageAllocator::PageSize);
  VexaPoolAllocator pool(pages);

  const uint64_t blocksPerPage = VexaPageAllocator::PageSize / c.blockSize;
  for (uint64_t block = 0; block < blocksPerPage; block++)
    ASSERT_EQ(block * c.blockSize, pool.alloc(c.size)) << "block " << block;
  EXPECT_EQ(1u, pages.getChunkInfo(0).pagesUsed);

  // The full page leaves the class list; the next block opens a new page.
  EXPECT_EQ(VexaPageAllocator::PageSize, pool.alloc(c.size));
  EXPECT_EQ(2u, pages.getChunkInfo(0).pagesUsed);
}

INSTANTIATE_TEST_SUITE_P(SizeClasses, VexaPoolAllocatorSizeTest, ::testing::Values(
  SizeClassCase { 1, 256 },
  SizeClassCase { 256, 256 },
  SizeClassCase { 257, 512 },
  SizeClassCase { 1000, 1024 },
  SizeClassCase { 2048, 2048 },
  SizeClassCase { 2049, 4096 },
  SizeClassCase { 8192, 8192 },
  SizeClassCase { 16383, 16384 },
  SizeClassCase { 32768, 32768 }));

TEST(VexaPoolAllocatorTest, ClassesUseSeparatePages) {
  VexaPageAllocator pages;
  pages.addChunk(4 * VexaPageAllocator::PageSize);
  VexaPoolAllocator pool(pages);

  EXPECT_EQ(0u, pool.alloc(256));
  EXPECT_EQ(VexaPageAllocator::PageSize, pool.alloc(512));
  EXPECT_EQ(256u, pool.alloc(100));
  EXPECT_EQ(VexaPageAllocator::PageSize + 512, pool.alloc(300));
}

TEST(VexaPoolAllocatorTest, FailsWhenThePageAllocatorIsFull) {
  VexaPageAllocator pages;
  VexaPoolAllocator pool(pages);
  EXPECT_EQ(VexaPoolAllocator::InvalidOffset, pool.alloc(256));

  pages.addChunk(VexaPageAllocator::PageSize);
  EXPECT_EQ(0u, pool.alloc(32768));
  EXPECT_EQ(32768u, pool.alloc(32768));
  EXPECT_EQ(VexaPoolAllocator::InvalidOffset, pool.alloc(32768));
  // Another class cannot share the page either.
  EXPECT_EQ(VexaPoolAllocator::InvalidOffset, pool.alloc(256));
}

TEST(VexaPoolAllocatorTest, FreeingTheLastBlockReturnsThePage) {
  VexaPageAllocator pages;
  pages.addChunk(4 * VexaPageAllocator::PageSize);
  VexaPoolAllocator pool(pages);

  uint64_t other = pages.alloc(VexaPageAllocator::PageSize, VexaPageAllocator::PageSize);
  uint64_t a = pool.alloc(1024);
  uint64_t b = pool.alloc(1024);
  EXPECT_EQ(2u, pages.getChunkInfo(0).pagesUsed);

  EXPECT_FALSE(pool.free(a, 1024));
  EXPECT_EQ(2u, pages.getChunkInfo(0).pagesUsed);
  // The chunk still holds the page allocator's own page.
  EXPECT_FALSE(pool.free(b, 1024));
  EXPECT_EQ(1u, pages.getChunkInfo(0).pagesUsed);

  uint32_t mask = 0;
  pages.getPageMask(0, &mask);
  EXPECT_EQ(1u << (other / VexaPageAllocator::PageSize), mask);

  // A returned page comes back fresh, starting again at block 0.
  EXPECT_EQ(VexaPageAllocator::PageSize, pool.alloc(4096));
  EXPECT_EQ(VexaPageAllocator::PageSize + 4096, pool.alloc(4096));
}

TEST(VexaPoolAllocatorTest, FreeReportsTheEmptiedChunk) {
  VexaPageAllocator pages;
  pages.addChunk(4 * VexaPageAllocator::PageSize);
  VexaPoolAllocator pool(pages);

  uint64_t a = pool.alloc(32768);
  uint64_t b = pool.alloc(32768);
  uint64_t c = pool.alloc(32768);
  EXPECT_EQ(VexaPageAllocator::PageSize, c);

  EXPECT_FALSE(pool.free(a, 32768));
  EXPECT_FALSE(pool.free(b, 32768));
  EXPECT_TRUE(pool.free(c, 32768));
  EXPECT_EQ(0u, pages.getChunkInfo(0).pagesUsed);
}

TEST(VexaPoolAllocatorTest, PageWithAFreedBlockJoinsTheBackOfTheList) {
  VexaPageAllocator pages;
  pages.addChunk(4 * VexaPageAllocator::PageSize);
  VexaPoolAllocator pool(pages);

  EXPECT_EQ(0u, pool.alloc(32768));
  EXPECT_EQ(32768u, pool.alloc(32768));
  EXPECT_EQ(VexaPageAllocator::PageSize, pool.alloc(32768));

  // VexaPageAllocator::PageSize 0 was full and off the list; freeing puts it behind page 1.
  EXPECT_FALSE(pool.free(0, 32768));
  EXPECT_EQ(VexaPageAllocator::PageSize + 32768, pool.alloc(32768));
  EXPECT_EQ(0u, pool.alloc(32768));
  EXPECT_EQ(2 * VexaPageAllocator::PageSize, pool.alloc(32768));
}

TEST(VexaPoolAllocatorTest, SmallBlocksMoveBetweenMaskWords) {
  VexaPageAllocator pages;
  pages.addChunk(4 * VexaPageAllocator::PageSize);
  VexaPoolAllocator pool(pages);

  for (uint64_t block = 0; block < 32; block++)
    pool.alloc(256);
  EXPECT_EQ(32 * 256u, pool.alloc(256));

  EXPECT_FALSE(pool.free(5 * 256, 256));
  EXPECT_EQ(5 * 256u, pool.alloc(256));
  EXPECT_EQ(33 * 256u, pool.alloc(256));
}

TEST(VexaPoolAllocatorTest, SmallBlockPageReturnsOnceEveryWordIsFree) {
  VexaPageAllocator pages;
  pages.addChunk(4 * VexaPageAllocator::PageSize);
  VexaPoolAllocator pool(pages);

  std::vector<uint64_t> offsets;
  for (uint32_t i = 0; i < 100; i++)
    offsets.push_back(pool.alloc(512));

  // Freed in an order that empties word 0 first and then the others.
  for (uint32_t i = 0; i < 99; i++)
    EXPECT_FALSE(pool.free(offsets[i], 512)) << i;
  EXPECT_EQ(1u, pages.getChunkInfo(0).pagesUsed);
  EXPECT_TRUE(pool.free(offsets[99], 512));

  // The released mask record is reused with every word free again.
  for (uint64_t block = 0; block < 128; block++)
    ASSERT_EQ(block * 512, pool.alloc(512)) << block;
}

TEST(VexaPoolAllocatorTest, DisabledChunksAreSkippedInRotation) {
  VexaPageAllocator pages;
  pages.addChunk(2 * VexaPageAllocator::PageSize);
  pages.addChunk(4 * VexaPageAllocator::PageSize);
  VexaPoolAllocator pool(pages);
  const uint64_t chunk1 = uint64_t(1) << VexaPageAllocator::ChunkOffsetBits;

  // The best fit puts the first page into the smaller chunk 0.
  EXPECT_EQ(0u, pool.alloc(32768));
  EXPECT_EQ(32768u, pool.alloc(32768));
  pool.free(32768, 32768);

  pages.disableChunk(0);
  // VexaPageAllocator::PageSize 0 is the only one with a free block: a fresh page from chunk 1.
  EXPECT_EQ(chunk1, pool.alloc(32768));
  // VexaPageAllocator::PageSize 0 rotates behind the chunk 1 page, which serves the request.
  EXPECT_EQ(chunk1 + 32768, pool.alloc(32768));

  pages.enableChunk(0);
  EXPECT_EQ(32768u, pool.alloc(32768));
}

#ifndef NDEBUG
using VexaPoolAllocatorDeathTest = ::testing::Test;

// A second free of the same block would set a bit that is already set.
TEST(VexaPoolAllocatorDeathTest, DoubleFreeIsCaught) {
  for (uint64_t size : { 32768, 2048, 256 }) {
    EXPECT_DEATH({
      VexaPageAllocator pages;
      pages.addChunk(VexaPageAllocator::PageSize);
      VexaPoolAllocator pool(pages);
      pool.alloc(size);
      uint64_t offset = pool.alloc(size);
      pool.free(offset, size);
      pool.free(offset, size);
    }, "& bit") << size;
  }
}
#endif

}  // namespace
}  // namespace vexa
