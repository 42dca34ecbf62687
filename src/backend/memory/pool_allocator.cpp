/*
 * Keeps, per size class, a linked list of the pages that still have a free block. An allocation
 * takes the lowest free block of a listed page or starts a new page; a page leaves the list when
 * its last free block goes and rejoins at the tail when one comes back. Classes of up to 32 blocks
 * hold the free bits in the page record, larger ones in a two-level record found by index. No
 * block's class is stored, so freeing relies on the caller's size.
 */
#include "backend/memory/pool_allocator.h"

#include <algorithm>
#include <bit>
#include <cassert>

namespace vexa {

namespace {

// log2 of the 32 KiB block of class 0. Each class halves the block, so class c has blocks of 1 <<
// (15 - c) bytes: 2 KiB for class 4.
constexpr uint32_t BlockClassShift = 15;
constexpr uint32_t AllBits = ~0u;

// The free mask of an inline-class page with every one of its blocks free.
// Shifting in 64 bits keeps the 32-block class defined.
uint32_t fullMask(uint32_t blocksPerPage) {
  return uint32_t((uint64_t(1) << blocksPerPage) - 1);
}

}  // namespace

VexaPoolAllocator::VexaPoolAllocator(VexaPageAllocator& pageAllocator)
: m_pageAllocator(pageAllocator) { }

VexaPoolAllocator::~VexaPoolAllocator() = default;

uint64_t VexaPoolAllocator::alloc(uint64_t size) {
  const uint32_t sizeClass = getSizeClass(size);

  const uint32_t page = findPage(sizeClass);
  if (page == VexaPageAllocator::InvalidPage)
    return allocPage(sizeClass);

  PageInfo& info = m_pageInfos[page];
  uint32_t block;

  if (sizeClass <= MaxInlineClass) {
    // Listed pages have a free block, so the mask is not 0 here. 0b1100 gives block 2 and leaves
    // 0b1000.
    block = uint32_t(std::countr_zero(info.freeMask));
    info.freeMask &= info.freeMask - 1;
    if (info.freeMask == 0)
      unlinkPage(page, sizeClass);
  } else {
    // freeMask is an index here. freeWords leads to a word with a free block without a scan: word
    // 2, bit 5 is block 69.
    BlockMask& mask = m_blockMasks[info.freeMask];
    uint32_t word = uint32_t(std::countr_zero(mask.freeWords));
    mask.usedWords |= uint16_t(1u << word);
    block = word * 32 + uint32_t(std::countr_zero(mask.freeBits[word]));
    mask.freeBits[word] &= mask.freeBits[word] - 1;
    if (mask.freeBits[word] == 0) {
      mask.freeWords &= uint16_t(~(1u << word));
      if (mask.freeWords == 0)
        unlinkPage(page, sizeClass);
    }
  }

  return getBlockOffset(page, block, sizeClass);
}

bool VexaPoolAllocator::free(uint64_t offset, uint64_t size) {
  const uint32_t sizeClass = getSizeClass(size);
  const uint32_t blocksPerPage = getBlocksPerPage(sizeClass);
  const uint32_t page = getPageIndex(offset);
  const uint32_t block = getBlockIndex(offset, sizeClass);

  assert(page < m_pageInfos.size());
  assert((offset & ((MaxBlockSize >> sizeClass) - 1)) == 0);

  PageInfo& info = m_pageInfos[page];

  if (sizeClass <= MaxInlineClass) {
    // A mask of 0 means the page was full and off its list. This has to be tested before the bit
    // is set, which would hide it.
    if (info.freeMask == 0)
      linkPage(page, sizeClass);

    uint32_t bit = 1u << block;
    assert(!(info.freeMask & bit));
    info.freeMask |= bit;

    if (info.freeMask == fullMask(blocksPerPage))
      return freePage(page, sizeClass);
    return false;
  }

  const uint32_t maskIndex = info.freeMask;
  BlockMask& mask = m_blockMasks[maskIndex];
  if (mask.freeWords == 0)
    linkPage(page, sizeClass);

  const uint32_t word = block / 32;
  const uint32_t bit = 1u << (block % 32);
  assert(!(mask.freeBits[word] & bit));
  mask.freeBits[word] |= bit;
  mask.freeWords |= uint16_t(1u << word);

  // A word of all ones has no block in use. Once usedWords reaches 0 the whole page is free,
  // whatever the class's block count.
  if (mask.freeBits[word] == AllBits) {
    mask.usedWords &= uint16_t(~(1u << word));
    if (mask.usedWords == 0) {
      freeBlockMask(maskIndex);
      return freePage(page, sizeClass);
    }
  }
  return false;
}

uint32_t VexaPoolAllocator::findPage(uint32_t sizeClass) {
  ClassList& list = m_classLists[sizeClass];
  const int32_t first = list.head;
  if (first < 0)
    return VexaPageAllocator::InvalidPage;

  // Pages of chunks that defragmentation is emptying rotate to the back;
  // the rotated order stays.
  int32_t page = first;
  while (m_pageAllocator.getChunkInfo(uint32_t(page) >> VexaPageAllocator::ChunkPageBits).disabled) {
    // With pages A and B both disabled, the head becomes B, then A again, which ends the search
    // and makes alloc start a new page.
    unlinkPage(uint32_t(page), sizeClass);
    linkPage(uint32_t(page), sizeClass);
    page = list.head;
    if (page == first)
      return VexaPageAllocator::InvalidPage;
  }
  return uint32_t(page);
}

uint64_t VexaPoolAllocator::allocPage(uint32_t sizeClass) {
  const uint32_t page = m_pageAllocator.allocPages(1, 1);
  if (page == VexaPageAllocator::InvalidPage)
    return InvalidOffset;

  // Page records cover whole chunk windows.
  const size_t needed = size_t((page >> VexaPageAllocator::ChunkPageBits) + 1) << VexaPageAllocator::ChunkPageBits;
  if (m_pageInfos.size() < needed)
    m_pageInfos.resize(needed);

  // Even the class with the largest blocks has two per page, so a page with block 0 taken still
  // belongs on the list.
  linkPage(page, sizeClass);

  // The new page starts with block 0 taken.
  const uint32_t blocksPerPage = getBlocksPerPage(sizeClass);
  if (sizeClass <= MaxInlineClass) {
    m_pageInfos[page].freeMask = fullMask(blocksPerPage) & ~1u;
  } else {
    const uint32_t maskIndex = allocBlockMask(blocksPerPage);
    // Taken only after allocBlockMask, whose push_back may move the records.
    BlockMask& mask = m_blockMasks[maskIndex];
    mask.freeBits[0] = AllBits & ~1u;
    // Marks just the words the class uses: 64 blocks give 0b11, 256 give 0xFF. Words above stay
    // all ones but are never searched.
    mask.freeWords = uint16_t((1u << (blocksPerPage / 32)) - 1);
    mask.usedWords = 1;
    m_pageInfos[page].freeMask = maskIndex;
  }

  return getBlockOffset(page, 0, sizeClass);
}

uint32_t VexaPoolAllocator::allocBlockMask(uint32_t blocksPerPage) {
  // A released record has every word all ones again, since it was
  // released only once no word had a block in use.
  if (m_freeMaskHead >= 0) {
    const uint32_t index = uint32_t(m_freeMaskHead);
    m_freeMaskHead = m_blockMasks[index].nextFree;
    m_blockMasks[index].nextFree = -1;
    return index;
  }

  BlockMask mask;
  mask.freeBits.fill(AllBits);
  m_blockMasks.push_back(mask);
  return uint32_t(m_blockMasks.size() - 1);
}

void VexaPoolAllocator::freeBlockMask(uint32_t index) {
  m_blockMasks[index].nextFree = m_freeMaskHead;
  m_freeMaskHead = int32_t(index);
}

void VexaPoolAllocator::linkPage(uint32_t page, uint32_t sizeClass) {
  ClassList& list = m_classLists[sizeClass];
  PageInfo& info = m_pageInfos[page];
  info.prev = list.tail;
  info.next = -1;

  if (list.tail >= 0)
    m_pageInfos[list.tail].next = int32_t(page);
  else
    list.head = int32_t(page);
  list.tail = int32_t(page);
}

void VexaPoolAllocator::unlinkPage(uint32_t page, uint32_t sizeClass) {
  ClassList& list = m_classLists[sizeClass];
  PageInfo& info = m_pageInfos[page];

  if (info.prev >= 0)
    m_pageInfos[info.prev].next = info.next;
  else
    list.head = info.next;

  if (info.next >= 0)
    m_pageInfos[info.next].prev = info.prev;
  else
    list.tail = info.prev;

  info.prev = -1;
  info.next = -1;
}

// The page must still be linked: free puts a full page back on its list before it can get here.
bool VexaPoolAllocator::freePage(uint32_t page, uint32_t sizeClass) {
  unlinkPage(page, sizeClass);
  m_pageInfos[page].freeMask = 0;
  return m_pageAllocator.freePages(page, 1);
}

uint32_t VexaPoolAllocator::getSizeClass(uint64_t size) {
  assert(size <= MaxBlockSize);
  // Raising small sizes, 0 included, to 256 keeps s - 1 from wrapping. A size of 300 gives
  // bit_width(299) = 9, so class 6 with 512-byte blocks.
  const uint64_t s = std::clamp(size, MinBlockSize, MaxBlockSize);
  // The class of the smallest power-of-two block not below s.
  return BlockClassShift - uint32_t(std::bit_width(s - 1));
}

uint64_t VexaPoolAllocator::getBlockOffset(uint32_t page, uint32_t block, uint32_t sizeClass) {
  return (uint64_t(page) << VexaPageAllocator::PageBits) + (uint64_t(block) << (BlockClassShift - sizeClass));
}

uint32_t VexaPoolAllocator::getPageIndex(uint64_t offset) {
  return uint32_t(offset >> VexaPageAllocator::PageBits);
}

// Undoes getBlockOffset within the page: block 5 of class 7 lies 1280 bytes in, and 1280 >> 8 is 5
// again.
uint32_t VexaPoolAllocator::getBlockIndex(uint64_t offset, uint32_t sizeClass) {
  return uint32_t((offset & (VexaPageAllocator::PageSize - 1)) >> (BlockClassShift - sizeClass));
}

}  // namespace vexa
