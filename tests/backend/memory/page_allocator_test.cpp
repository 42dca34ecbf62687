#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "backend/memory/page_allocator.h"

namespace vexa {
namespace {

constexpr uint64_t Page = VexaPageAllocator::PageSize;
constexpr uint64_t Invalid = VexaPageAllocator::InvalidOffset;

uint64_t chunkOffset(uint32_t chunk) {
  return uint64_t(chunk) << VexaPageAllocator::ChunkOffsetBits;
}

TEST(VexaPageAllocatorTest, ChunkWindowsStartAt256MiB) {
  VexaPageAllocator allocator;
  EXPECT_EQ(0u, allocator.addChunk(4 * Page));
  EXPECT_EQ(1u, allocator.addChunk(4 * Page));

  // The later of two equally long new ranges is taken first.
  EXPECT_EQ(chunkOffset(1), allocator.alloc(4 * Page, Page));
  EXPECT_EQ(chunkOffset(0), allocator.alloc(4 * Page, Page));
  EXPECT_EQ(4u, allocator.getChunkInfo(0).pagesUsed);
  EXPECT_EQ(4u, allocator.getChunkInfo(1).pagesUsed);
}

TEST(VexaPageAllocatorTest, SizeAndAlignmentRoundUpToPages) {
  VexaPageAllocator allocator;
  allocator.addChunk(8 * Page);

  EXPECT_EQ(0u, allocator.alloc(1, 256));
  EXPECT_EQ(Page, allocator.alloc(Page + 1, 4096));
  EXPECT_EQ(3 * Page, allocator.alloc(Page, Page));
  EXPECT_EQ(4u, allocator.getChunkInfo(0).pagesUsed);
}

TEST(VexaPageAllocatorTest, PartialPageAtChunkEndIsDropped) {
  VexaPageAllocator allocator;
  allocator.addChunk(3 * Page + Page / 2);
  EXPECT_EQ(3u, allocator.getChunkInfo(0).pageCount);
  EXPECT_EQ(Invalid, allocator.alloc(4 * Page, Page));
}

TEST(VexaPageAllocatorTest, ExactFitRemovesTheRange) {
  VexaPageAllocator allocator;
  allocator.addChunk(5 * Page);
  allocator.addChunk(9 * Page);

  // Best fit: the 5-page range of chunk 0, which disappears.
  EXPECT_EQ(0u, allocator.alloc(5 * Page, Page));
  EXPECT_EQ(1u, allocator.countRangesOfAtLeast(1));
  EXPECT_EQ(chunkOffset(1), allocator.alloc(2 * Page, Page));
}

TEST(VexaPageAllocatorTest, FailureChangesNothing) {
  VexaPageAllocator allocator;
  EXPECT_EQ(Invalid, allocator.alloc(Page, Page));

  allocator.addChunk(4 * Page);
  EXPECT_EQ(Invalid, allocator.alloc(5 * Page, Page));
  EXPECT_EQ(0u, allocator.getChunkInfo(0).pagesUsed);
  EXPECT_EQ(1u, allocator.countRangesOfAtLeast(4));
}

TEST(VexaPageAllocatorTest, OversizedRequestsFailInsteadOfWrapping) {
  VexaPageAllocator allocator;
  allocator.addChunk(VexaPageAllocator::MaxChunkSize);

  // Rounding these up to pages in 64 bits would wrap to a tiny request.
  for (uint64_t size : { VexaPageAllocator::MaxChunkSize + 1, ~uint64_t(0) - 1000, ~uint64_t(0) })
    EXPECT_EQ(Invalid, allocator.alloc(size, Page)) << size;

  EXPECT_EQ(0u, allocator.getChunkInfo(0).pagesUsed);
  EXPECT_EQ(0u, allocator.alloc(VexaPageAllocator::MaxChunkSize, Page));
}

TEST(VexaPageAllocatorTest, HugeAlignmentAdmitsOnlyTheFirstPage) {
  VexaPageAllocator allocator;
  allocator.addChunk(4 * Page);
  allocator.addChunk(4 * Page);

  EXPECT_EQ(0u, allocator.alloc(Page, uint64_t(1) << 63));
  EXPECT_EQ(Invalid, allocator.alloc(Page, uint64_t(1) << 63));
  EXPECT_EQ(Invalid, allocator.alloc(Page, ~uint64_t(0)));
}

TEST(VexaPageAllocatorTest, PageMaskMarksUsedPages) {
  VexaPageAllocator allocator;
  allocator.addChunk(40 * Page);
  uint64_t head = allocator.alloc(3 * Page, Page);
  EXPECT_EQ(3 * Page, allocator.alloc(3 * Page, Page));
  allocator.free(head, 3 * Page);

  std::array<uint32_t, 3> mask = { 0, 0, 0xdeadbeef };
  allocator.getPageMask(0, mask.data());
  EXPECT_EQ((std::array<uint32_t, 3> { 0x38, 0, 0xdeadbeef }), mask);

  // Bits beyond the chunk's 40 pages keep what the caller put there.
  mask = { 0xffffffff, 0xffffffff, 0 };
  allocator.getPageMask(0, mask.data());
  EXPECT_EQ((std::array<uint32_t, 3> { 0x38, 0xffffff00, 0 }), mask);
}

TEST(VexaPageAllocatorTest, FreeingTheMiddleMergesBothNeighbours) {
  VexaPageAllocator allocator;
  allocator.addChunk(10 * Page);
  uint64_t a = allocator.alloc(2 * Page, Page);
  uint64_t b = allocator.alloc(3 * Page, Page);
  uint64_t c = allocator.alloc(5 * Page, Page);
  EXPECT_EQ((std::array<uint64_t, 3> { 0, 2 * Page, 5 * Page }), (std::array<uint64_t, 3> { a, b, c }));

  EXPECT_FALSE(allocator.free(a, 2 * Page));
  EXPECT_FALSE(allocator.free(c, 5 * Page));
  EXPECT_EQ(2u, allocator.countRangesOfAtLeast(1));

  EXPECT_TRUE(allocator.free(b, 3 * Page));
  EXPECT_EQ(1u, allocator.countRangesOfAtLeast(1));
  EXPECT_EQ(1u, allocator.countRangesOfAtLeast(10));

  uint32_t mask = 0;
  allocator.getPageMask(0, &mask);
  EXPECT_EQ(0u, mask);
  EXPECT_EQ(0u, allocator.alloc(10 * Page, Page));
}

TEST(VexaPageAllocatorTest, MergedRangeMovesToTheFront) {
  VexaPageAllocator allocator;
  allocator.addChunk(10 * Page);
  allocator.alloc(2 * Page, Page);
  allocator.alloc(3 * Page, Page);
  allocator.alloc(5 * Page, Page);
  allocator.free(0, 2 * Page);
  allocator.free(5 * Page, 5 * Page);
  allocator.addChunk(6 * Page);

  // Ranges by length: 6 (chunk 1), 5 and 2. Freeing pages 2-4 removes the
  // 2-page entry and grows the 5-page one past chunk 1's.
  allocator.free(2 * Page, 3 * Page);
  EXPECT_EQ(2u, allocator.countRangesOfAtLeast(1));
  EXPECT_EQ(1u, allocator.countRangesOfAtLeast(7));

  EXPECT_EQ(chunkOffset(1), allocator.alloc(6 * Page, Page));
  EXPECT_EQ(0u, allocator.alloc(10 * Page, Page));
}

TEST(VexaPageAllocatorTest, NoMergeAcrossChunks) {
  VexaPageAllocator allocator;
  allocator.addChunk(VexaPageAllocator::MaxChunkSize);
  EXPECT_EQ(0u, allocator.alloc(4095 * Page, Page));
  uint64_t last = allocator.alloc(Page, Page);
  EXPECT_EQ(4095 * Page, last);
  allocator.addChunk(VexaPageAllocator::MaxChunkSize);

  // Chunk 1's free range starts right after page 4095 in page numbering.
  EXPECT_FALSE(allocator.free(last, Page));
  EXPECT_EQ(2u, allocator.countRangesOfAtLeast(1));
  EXPECT_EQ(0u, allocator.countRangesOfAtLeast(4097));
  EXPECT_EQ(4095u, allocator.getChunkInfo(0).pagesUsed);
  EXPECT_EQ(0u, allocator.getChunkInfo(1).pagesUsed);
}

TEST(VexaPageAllocatorTest, NoMergeBeyondAChunksLastPage) {
  VexaPageAllocator allocator;
  allocator.addChunk(100 * Page);
  allocator.alloc(99 * Page, Page);
  uint64_t last = allocator.alloc(Page, Page);
  EXPECT_EQ(99 * Page, last);

  EXPECT_FALSE(allocator.free(last, Page));
  EXPECT_EQ(1u, allocator.countRangesOfAtLeast(1));
  EXPECT_EQ(0u, allocator.countRangesOfAtLeast(2));
}

TEST(VexaPageAllocatorTest, ShrunkRangeStandsBeforeEqualRanges) {
  VexaPageAllocator allocator;
  allocator.addChunk(4 * Page);
  allocator.addChunk(6 * Page);

  // Chunk 1 shrinks from 6 to 4 pages while chunk 0 keeps out of the way.
  allocator.disableChunk(0);
  EXPECT_EQ(chunkOffset(1), allocator.alloc(2 * Page, Page));
  allocator.enableChunk(0);

  // Of the two 4-page ranges the one that had that length first is taken.
  EXPECT_EQ(0u, allocator.alloc(4 * Page, Page));
  EXPECT_EQ(chunkOffset(1) + 2 * Page, allocator.alloc(4 * Page, Page));
}

TEST(VexaPageAllocatorTest, GrownRangeIsTakenBeforeEqualRanges) {
  VexaPageAllocator allocator;
  allocator.addChunk(4 * Page);
  allocator.alloc(2 * Page, Page);
  allocator.alloc(2 * Page, Page);
  allocator.addChunk(4 * Page);

  // Chunk 0 grows back to 4 pages after chunk 1 was inserted with 4.
  allocator.free(0, 2 * Page);
  allocator.free(2 * Page, 2 * Page);

  EXPECT_EQ(0u, allocator.alloc(4 * Page, Page));
  EXPECT_EQ(chunkOffset(1), allocator.alloc(4 * Page, Page));
}

TEST(VexaPageAllocatorTest, AlignmentPassesOverRangesWithoutRoom) {
  VexaPageAllocator allocator;
  allocator.addChunk(8 * Page);
  allocator.alloc(Page, Page);
  allocator.addChunk(16 * Page);

  // Pages 1-7 of chunk 0 hold 4 pages but none aligned to 8.
  EXPECT_EQ(chunkOffset(1), allocator.alloc(4 * Page, 8 * Page));
  EXPECT_EQ(2u, allocator.countRangesOfAtLeast(7));
  EXPECT_EQ(1u, allocator.countRangesOfAtLeast(8));
}

TEST(VexaPageAllocatorTest, AlignedAllocationSplitsHeadAndTail) {
  VexaPageAllocator allocator;
  allocator.addChunk(16 * Page);
  allocator.alloc(Page, Page);

  EXPECT_EQ(4 * Page, allocator.alloc(2 * Page, 4 * Page));
  EXPECT_EQ(3u, allocator.getChunkInfo(0).pagesUsed);
  // Head: pages 1-3; tail: pages 6-15.
  EXPECT_EQ(2u, allocator.countRangesOfAtLeast(3));
  EXPECT_EQ(1u, allocator.countRangesOfAtLeast(10));
  EXPECT_EQ(0u, allocator.countRangesOfAtLeast(11));

  uint32_t mask = 0;
  allocator.getPageMask(0, &mask);
  EXPECT_EQ(0x31u, mask);
}

TEST(VexaPageAllocatorTest, FreeReportsTheEmptiedChunk) {
  VexaPageAllocator allocator;
  allocator.addChunk(8 * Page);
  uint64_t a = allocator.alloc(3 * Page, Page);
  uint64_t b = allocator.alloc(Page, Page);

  EXPECT_FALSE(allocator.free(a, 3 * Page));
  EXPECT_EQ(1u, allocator.getChunkInfo(0).pagesUsed);
  EXPECT_TRUE(allocator.free(b, Page));
  EXPECT_EQ(0u, allocator.getChunkInfo(0).pagesUsed);
}

TEST(VexaPageAllocatorTest, RemovedChunkIndexIsReusedLastInFirstOut) {
  VexaPageAllocator allocator;
  for (uint32_t i = 0; i < 3; i++)
    allocator.addChunk(4 * Page);

  allocator.removeChunk(1);
  allocator.removeChunk(2);
  EXPECT_EQ(0u, allocator.getChunkInfo(1).pageCount);
  EXPECT_EQ(1u, allocator.countRangesOfAtLeast(1));

  EXPECT_EQ(2u, allocator.addChunk(2 * Page));
  EXPECT_EQ(1u, allocator.addChunk(3 * Page));
  EXPECT_EQ(3u, allocator.addChunk(4 * Page));
  EXPECT_FALSE(allocator.getChunkInfo(1).disabled);
  EXPECT_EQ(3u, allocator.getChunkInfo(1).pageCount);

  EXPECT_EQ(chunkOffset(2), allocator.alloc(2 * Page, Page));
}

TEST(VexaPageAllocatorTest, RemovingASubPageChunkLeavesOtherRanges) {
  VexaPageAllocator allocator;
  allocator.addChunk(Page / 2);
  allocator.addChunk(2 * Page);
  allocator.removeChunk(0);
  EXPECT_EQ(1u, allocator.countRangesOfAtLeast(2));
  EXPECT_EQ(chunkOffset(1), allocator.alloc(2 * Page, Page));
}

TEST(VexaPageAllocatorTest, DisabledChunkIsNeverChosen) {
  VexaPageAllocator allocator;
  allocator.addChunk(8 * Page);
  allocator.addChunk(2 * Page);
  allocator.disableChunk(0);

  EXPECT_EQ(Invalid, allocator.alloc(4 * Page, Page));
  EXPECT_EQ(chunkOffset(1), allocator.alloc(Page, Page));
}

TEST(VexaPageAllocatorTest, EnableAllChunksSkipsReleasedRecords) {
  VexaPageAllocator allocator;
  for (uint32_t i = 0; i < 4; i++)
    allocator.addChunk(Page);
  allocator.disableChunk(0);
  allocator.removeChunk(1);
  allocator.disableChunk(2);

  EXPECT_EQ(2u, allocator.enableAllChunks());
  EXPECT_FALSE(allocator.getChunkInfo(0).disabled);
  EXPECT_TRUE(allocator.getChunkInfo(1).disabled);
  EXPECT_FALSE(allocator.getChunkInfo(2).disabled);
  EXPECT_EQ(0u, allocator.enableAllChunks());
}

#ifndef NDEBUG
using VexaPageAllocatorDeathTest = ::testing::Test;

// Counters that would wrap on a caller's mistake stop the debug build.
TEST(VexaPageAllocatorDeathTest, LimitsAreChecked) {
  EXPECT_DEATH({
    VexaPageAllocator allocator;
    allocator.addChunk(VexaPageAllocator::MaxChunkSize + Page);
  }, "size <= MaxChunkSize");
  EXPECT_DEATH({
    VexaPageAllocator allocator;
    allocator.addChunk(4 * Page);
    uint64_t offset = allocator.alloc(Page, Page);
    allocator.free(offset, Page);
    allocator.free(offset, Page);
  }, "pagesUsed >= pageCount");
  EXPECT_DEATH({
    VexaPageAllocator allocator;
    allocator.addChunk(4 * Page);
    allocator.alloc(Page, Page);
    allocator.removeChunk(0);
  }, "pagesUsed == 0");
}
#endif

}  // namespace
}  // namespace vexa
