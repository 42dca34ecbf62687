#include "backend/memory/page_allocator.h"

#include <algorithm>
#include <bit>
#include <cassert>

namespace vexa {

namespace {

constexpr uint32_t MaxPageAlignment = 1u << 31;

uint32_t chunkOfPage(uint32_t pageIndex) {
  return pageIndex >> VexaPageAllocator::ChunkPageBits;
}

bool isWindowStart(uint32_t pageIndex) {
  return (pageIndex & (VexaPageAllocator::PagesPerChunk - 1)) == 0;
}

}  // namespace

VexaPageAllocator::VexaPageAllocator() = default;

VexaPageAllocator::~VexaPageAllocator() = default;

uint64_t VexaPageAllocator::alloc(uint64_t size, uint64_t alignment) {
  assert(size != 0);
  // No chunk holds more than one window of pages; refusing here also keeps
  // the rounding below from wrapping a huge size into a small one.
  if (size == 0 || size > MaxChunkSize)
    return InvalidOffset;

  uint32_t pageCount = uint32_t((size + PageSize - 1) >> PageBits);
  // Every page index lies below MaxPageAlignment, so a larger alignment
  // admits exactly the same pages as MaxPageAlignment does.
  uint64_t pageAlignment = alignment > MaxChunkSize * MaxChunks
    ? MaxPageAlignment
    : std::clamp<uint64_t>((alignment + PageSize - 1) >> PageBits, 1, MaxPageAlignment);

  uint32_t page = allocPages(pageCount, uint32_t(pageAlignment));
  if (page == InvalidPage)
    return InvalidOffset;
  return uint64_t(page) << PageBits;
}

uint32_t VexaPageAllocator::allocPages(uint32_t pageCount, uint32_t pageAlignment) {
  assert(pageCount != 0 && pageCount <= PagesPerChunk);
  assert(std::has_single_bit(pageAlignment));

  uint32_t n = countRangesOfAtLeast(pageCount);

  // Shortest fitting range first: best fit keeps long ranges for long requests.
  for (uint32_t i = n; i-- > 0; ) {
    PageRange range = m_freeRanges[i];
    ChunkInfo& chunk = m_chunkRecords[chunkOfPage(range.index)];
    if (chunk.disabled)
      continue;

    if ((range.index & (pageAlignment - 1)) == 0) {
      updateRange({ range.index + pageCount, range.count - pageCount }, int32_t(i));
      chunk.pagesUsed += pageCount;
      assert(chunk.pagesUsed <= chunk.pageCount);
      return range.index;
    }

    uint32_t aligned = (range.index + pageAlignment - 1) & ~(pageAlignment - 1);
    uint32_t end = aligned + pageCount;
    uint32_t rangeEnd = range.index + range.count;
    if (end > rangeEnd)
      continue;

    updateRange({ range.index, aligned - range.index }, int32_t(i));
    if (end != rangeEnd)
      updateRange({ end, rangeEnd - end }, -1);
    chunk.pagesUsed += pageCount;
    assert(chunk.pagesUsed <= chunk.pageCount);
    return aligned;
  }

  return InvalidPage;
}

bool VexaPageAllocator::free(uint64_t offset, uint64_t size) {
  assert(size != 0 && size <= MaxChunkSize);
  return freePages(uint32_t(offset >> PageBits), uint32_t((size + PageSize - 1) >> PageBits));
}

bool VexaPageAllocator::freePages(uint32_t pageIndex, uint32_t pageCount) {
  assert(pageCount != 0 && pageCount <= PagesPerChunk);
  assert(chunkOfPage(pageIndex) == chunkOfPage(pageIndex + pageCount - 1));

  uint32_t end = pageIndex + pageCount;

  // The window test comes first: a range never merges across chunks.
  int32_t left = isWindowStart(pageIndex) ? -1 : m_pageRangeIndex[pageIndex - 1];
  int32_t right = isWindowStart(end) ? -1 : m_pageRangeIndex[end];

  if (left >= 0 && right >= 0) {
    PageRange leftRange = m_freeRanges[left];
    PageRange rightRange = m_freeRanges[right];
    PageRange merged = { leftRange.index, rightRange.index + rightRange.count - leftRange.index };

    // Removing the higher entry first leaves the lower position valid.
    updateRange({ 0, 0 }, std::max(left, right));
    updateRange(merged, std::min(left, right));
  } else if (left >= 0) {
    PageRange leftRange = m_freeRanges[left];
    updateRange({ leftRange.index, leftRange.count + pageCount }, left);
  } else if (right >= 0) {
    PageRange rightRange = m_freeRanges[right];
    updateRange({ pageIndex, rightRange.count + pageCount }, right);
  } else {
    updateRange({ pageIndex, pageCount }, -1);
  }

  ChunkInfo& chunk = m_chunkRecords[chunkOfPage(pageIndex)];
  assert(chunk.pagesUsed >= pageCount);
  chunk.pagesUsed -= pageCount;
  return chunk.pagesUsed == 0;
}

uint32_t VexaPageAllocator::addChunk(uint64_t size) {
  assert(size <= MaxChunkSize);
  uint32_t pageCount = uint32_t(std::min(size, MaxChunkSize) >> PageBits);

  uint32_t index;
  if (m_freeChunkHead < 0) {
    index = uint32_t(m_chunkRecords.size());
    assert(index < MaxChunks);
    m_pageRangeIndex.resize(size_t(index + 1) * PagesPerChunk, -1);
    m_chunkRecords.push_back(ChunkInfo());
  } else {
    // The most recently removed chunk index comes back first.
    index = uint32_t(m_freeChunkHead);
    m_freeChunkHead = m_chunkRecords[index].nextFree;
  }

  m_chunkRecords[index] = { pageCount, 0, -1, false };
  updateRange({ index << ChunkPageBits, pageCount }, -1);
  return index;
}

void VexaPageAllocator::removeChunk(uint32_t chunkIndex) {
  ChunkInfo& chunk = m_chunkRecords[chunkIndex];
  assert(chunk.pagesUsed == 0);

  // A chunk smaller than one page never had a free range to remove.
  int32_t position = m_pageRangeIndex[chunkIndex << ChunkPageBits];
  if (position >= 0) {
    assert(m_freeRanges[position].count == chunk.pageCount);
    updateRange({ 0, 0 }, position);
  }

  chunk.pageCount = 0;
  chunk.pagesUsed = 0;
  chunk.disabled = true;
  chunk.nextFree = m_freeChunkHead;
  m_freeChunkHead = int32_t(chunkIndex);
}

void VexaPageAllocator::disableChunk(uint32_t chunkIndex) {
  m_chunkRecords[chunkIndex].disabled = true;
}

void VexaPageAllocator::enableChunk(uint32_t chunkIndex) {
  m_chunkRecords[chunkIndex].disabled = false;
}

uint32_t VexaPageAllocator::enableAllChunks() {
  uint32_t count = 0;
  for (ChunkInfo& chunk : m_chunkRecords) {
    if (chunk.pageCount != 0 && chunk.disabled) {
      chunk.disabled = false;
      count += 1;
    }
  }
  return count;
}

void VexaPageAllocator::getPageMask(uint32_t chunkIndex, uint32_t* mask) const {
  const uint32_t base = chunkIndex << ChunkPageBits;
  const uint32_t pageCount = m_chunkRecords[chunkIndex].pageCount;

  // Walking from the chunk's first page lands only on used pages and on the
  // first pages of free ranges, which are then skipped whole.
  uint32_t page = 0;
  while (page < pageCount) {
    int32_t position = m_pageRangeIndex[base + page];
    uint32_t run = 1;
    bool used = true;
    if (position >= 0 && m_freeRanges[position].index == base + page) {
      run = m_freeRanges[position].count;
      used = false;
    }
    for (uint32_t i = page; i < page + run; i++) {
      uint32_t bit = 1u << (i % 32);
      mask[i / 32] = used ? (mask[i / 32] | bit) : (mask[i / 32] & ~bit);
    }
    page += run;
  }
}

uint32_t VexaPageAllocator::countRangesOfAtLeast(uint32_t pageCount) const {
  if (m_freeRanges.empty())
    return 0;
  if (m_freeRanges.back().count >= pageCount)
    return uint32_t(m_freeRanges.size());

  uint32_t lo = 0;
  uint32_t hi = uint32_t(m_freeRanges.size());
  while (lo < hi) {
    uint32_t mid = (lo + hi) / 2;
    if (m_freeRanges[mid].count >= pageCount)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

void VexaPageAllocator::updateRange(PageRange range, int32_t position) {
  if (position < 0) {
    // A new range of no pages is simply dropped.
    if (range.count == 0)
      return;
    position = int32_t(m_freeRanges.size());
    m_freeRanges.push_back({ 0, 0 });
  }

  const PageRange old = m_freeRanges[position];
  if (old.count != 0)
    unmarkRange(old);

  const int32_t size = int32_t(m_freeRanges.size());
  if (range.count < old.count) {
    // Stops in front of ranges of equal length: a shrunk range is taken after them.
    while (position + 1 < size && m_freeRanges[position + 1].count > range.count) {
      m_freeRanges[position] = m_freeRanges[position + 1];
      markRange(m_freeRanges[position], position);
      position += 1;
    }
    if (range.count == 0) {
      assert(position == size - 1);
      m_freeRanges.pop_back();
      return;
    }
  } else if (range.count > old.count) {
    // Stops behind ranges of equal length: a grown or new range is taken first.
    while (position > 0 && m_freeRanges[position - 1].count < range.count) {
      m_freeRanges[position] = m_freeRanges[position - 1];
      markRange(m_freeRanges[position], position);
      position -= 1;
    }
  }

  m_freeRanges[position] = range;
  markRange(range, position);
}

void VexaPageAllocator::markRange(PageRange range, int32_t value) {
  m_pageRangeIndex[range.index] = value;
  m_pageRangeIndex[range.index + range.count - 1] = value;
}

void VexaPageAllocator::unmarkRange(PageRange range) {
  markRange(range, -1);
}

}  // namespace vexa
