#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "backend/memory/page_allocator.h"

namespace vexa {

// Serves requests of up to 32 KiB from single 64 KiB pages of a page
// allocator, each page cut into equal power-of-two blocks of one size class
// (256 B to 32 KiB). A page goes back as soon as all its blocks are free.
// Offsets share the page allocator's offset space. Callers serialise all
// calls under the lock that also guards the page allocator.
class VexaPoolAllocator {
public:
  static constexpr uint64_t MinBlockSize = 256;
  static constexpr uint64_t MaxBlockSize = 32768;
  static constexpr uint64_t InvalidOffset = VexaPageAllocator::InvalidOffset;

  explicit VexaPoolAllocator(VexaPageAllocator& pageAllocator);
  ~VexaPoolAllocator();

  VexaPoolAllocator(const VexaPoolAllocator&) = delete;
  VexaPoolAllocator& operator=(const VexaPoolAllocator&) = delete;

  // A block is aligned to its own size. Returns InvalidOffset when the
  // page allocator has no page left. size must not exceed MaxBlockSize.
  uint64_t alloc(uint64_t size);

  // size must give the same class as at allocation. Returns true when
  // giving the page back emptied the page allocator's chunk.
  bool free(uint64_t offset, uint64_t size);

private:
  static constexpr uint32_t SizeClassCount = 8;
  // Classes up to this one keep their free blocks as bits of the page record.
  static constexpr uint32_t MaxInlineClass = 4;

  struct PageInfo {
    // Inline classes: bit i set when block i is free. Others: index of the
    // page's BlockMask.
    uint32_t freeMask = 0;
    int32_t prev = -1;
    int32_t next = -1;
  };

  struct BlockMask {
    int32_t nextFree = -1;
    uint16_t freeWords = 0;  // bit w set when freeBits[w] has a free block
    uint16_t usedWords = 0;  // bit w set when word w has a block in use
    std::array<uint32_t, 8> freeBits = { };
  };

  struct ClassList {
    int32_t head = -1;
    int32_t tail = -1;
  };

  uint32_t findPage(uint32_t sizeClass);
  uint64_t allocPage(uint32_t sizeClass);
  uint32_t allocBlockMask(uint32_t blocksPerPage);
  void freeBlockMask(uint32_t index);
  void linkPage(uint32_t page, uint32_t sizeClass);
  void unlinkPage(uint32_t page, uint32_t sizeClass);
  bool freePage(uint32_t page, uint32_t sizeClass);

  static uint32_t getSizeClass(uint64_t size);
  static uint32_t getBlocksPerPage(uint32_t sizeClass) { return 2u << sizeClass; }
  static uint64_t getBlockOffset(uint32_t page, uint32_t block, uint32_t sizeClass);
  static uint32_t getPageIndex(uint64_t offset);
  static uint32_t getBlockIndex(uint64_t offset, uint32_t sizeClass);

  VexaPageAllocator& m_pageAllocator;
  std::vector<PageInfo> m_pageInfos;
  std::vector<BlockMask> m_blockMasks;
  int32_t m_freeMaskHead = -1;
  std::array<ClassList, SizeClassCount> m_classLists;
};

}  // namespace vexa
