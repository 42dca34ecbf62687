#pragma once

#include <cstdint>
#include <vector>

namespace vexa {

// Best-fit allocator of whole 64 KiB pages inside a set of chunks. It knows
// nothing of Vulkan memory: chunk i owns the byte window starting at
// i << 28, so owners find the chunk of an offset as offset >> 28. Callers
// serialise all calls under their own lock.
class VexaPageAllocator {
public:
  static constexpr uint32_t PageBits = 16;
  static constexpr uint64_t PageSize = uint64_t(1) << PageBits;
  static constexpr uint32_t ChunkPageBits = 12;
  static constexpr uint32_t PagesPerChunk = 1u << ChunkPageBits;
  static constexpr uint32_t ChunkOffsetBits = PageBits + ChunkPageBits;
  static constexpr uint64_t MaxChunkSize = uint64_t(PagesPerChunk) << PageBits;
  // Keeps every global page index below 2^31, so page alignments up to
  // 2^31 pages are exact and the failure value never names a real page.
  static constexpr uint32_t MaxChunks = 1u << 19;

  static constexpr uint64_t InvalidOffset = ~uint64_t(0);
  static constexpr uint32_t InvalidPage = ~uint32_t(0);

  struct ChunkInfo {
    uint32_t pageCount = 0;  // 0 for a released record
    uint32_t pagesUsed = 0;
    int32_t nextFree = -1;   // link in the list of released records
    bool disabled = false;   // takes no new allocations
  };

  VexaPageAllocator();
  ~VexaPageAllocator();

  VexaPageAllocator(const VexaPageAllocator&) = delete;
  VexaPageAllocator& operator=(const VexaPageAllocator&) = delete;

  // Size and alignment are rounded up to whole pages; the page alignment
  // must be a power of two. Returns InvalidOffset when no free range fits.
  uint64_t alloc(uint64_t size, uint64_t alignment);
  uint32_t allocPages(uint32_t pageCount, uint32_t pageAlignment);

  // Returns true when the chunk that held the range has no page in use any more.
  bool free(uint64_t offset, uint64_t size);
  bool freePages(uint32_t pageIndex, uint32_t pageCount);

  // The chunk gets size >> 16 pages; size must not exceed MaxChunkSize.
  uint32_t addChunk(uint64_t size);
  // Only for a chunk without pages in use.
  void removeChunk(uint32_t chunkIndex);

  void disableChunk(uint32_t chunkIndex);
  void enableChunk(uint32_t chunkIndex);
  // Returns how many live chunks had their flag cleared.
  uint32_t enableAllChunks();

  // Page i of the chunk is bit i % 32 of word i / 32, set when in use. Only
  // the words that hold the chunk's pages are written, only in its page bits.
  void getPageMask(uint32_t chunkIndex, uint32_t* mask) const;

  const ChunkInfo& getChunkInfo(uint32_t chunkIndex) const { return m_chunkRecords[chunkIndex]; }
  uint32_t getChunkCount() const { return uint32_t(m_chunkRecords.size()); }

  // Number of free ranges at least pageCount pages long.
  uint32_t countRangesOfAtLeast(uint32_t pageCount) const;

private:
  struct PageRange {
    uint32_t index;  // global page index of the first free page
    uint32_t count;
  };

  void updateRange(PageRange range, int32_t position);
  void markRange(PageRange range, int32_t value);
  void unmarkRange(PageRange range);

  // Sorted by count, largest first. Of equal counts, a range that grew or
  // was inserted stands behind the others, one that shrank in front.
  std::vector<PageRange> m_freeRanges;
  // Per page slot: position in m_freeRanges for the first and last page of
  // each free range, -1 everywhere else. Lets a free find its neighbours
  // without a search.
  std::vector<int32_t> m_pageRangeIndex;
  std::vector<ChunkInfo> m_chunkRecords;
  int32_t m_freeChunkHead = -1;
};

}  // namespace vexa
