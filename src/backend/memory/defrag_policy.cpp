/*
 * Decides whether compaction runs at all and which chunk of a page pool should be emptied next. A
 * pick must pass three tests: enough slack or a heap over budget, a relocatable chunk with few
 * used pages, and room for those pages elsewhere. Empty chunks met during the search are disabled
 * even when the result is -1, so a call can change the pool without picking anything.
 */
#include "backend/memory/defrag_policy.h"

namespace vexa {

bool defragmentationWanted(Tristate option, VkDriverId driver, uint32_t minSubgroupSize) {
  switch (option) {
    case Tristate::True:
      return true;
    case Tristate::False:
      return false;
    case Tristate::Auto:
      break;
  }
  return driver != VK_DRIVER_ID_INTEL_OPEN_SOURCE_MESA || minSubgroupSize > 15;
}

int32_t chooseDefragChunk(VexaPageAllocator& pages, const std::function<bool(uint32_t)>& canRelocate,
                        const VexaDefragPickInfo& info) {
  const uint32_t chunkCount = pages.getChunkCount();
  if (!chunkCount)
    return -1;

  // Within budget, compaction has to pay off. With 800 used pages on a device-local heap, slack is
  // 100; with a next chunk of 64 pages, the chunks in use must total more than 964 pages to go on.
  // Over budget, this test is skipped.
  if (info.heapBudget >= info.heapAllocated) {
    uint64_t total = 0;
    uint64_t used = 0;
    for (uint32_t i = 0; i < chunkCount; i++) {
      const VexaPageAllocator::ChunkInfo& chunk = pages.getChunkInfo(i);
      if (chunk.pagesUsed) {
        total += chunk.pageCount;
        used += chunk.pagesUsed;
      }
    }
    // Device-local heaps are worth compacting at less slack than system memory.
    const uint64_t slack = used / (info.deviceLocalHeap ? 8 : 3);
    if (used + slack + (info.nextChunkSize >> VexaPageAllocator::PageBits) >= total)
      return -1;
  }

  int32_t winner = -1;
  for (uint32_t i = 0; i < chunkCount; i++) {
    const VexaPageAllocator::ChunkInfo& chunk = pages.getChunkInfo(i);
    if (!chunk.pageCount)
      continue;
    if (!chunk.pagesUsed) {
      pages.disableChunk(i);
      continue;
    }
    if (!canRelocate(i))
      continue;
    if (chunk.disabled) {
      // An earlier pick is still being emptied.
      if (info.relocationsPending)
        return -1;
      continue;
    }
    // The strict comparison keeps the lowest index on a tie.
    if (winner < 0 || chunk.pagesUsed < pages.getChunkInfo(uint32_t(winner)).pagesUsed)
      winner = int32_t(i);
  }
  if (winner < 0)
    return -1;

  uint64_t freePages = 0;
  for (uint32_t i = 0; i < chunkCount; i++) {
    const VexaPageAllocator::ChunkInfo& chunk = pages.getChunkInfo(i);
    if (int32_t(i) != winner && chunk.pagesUsed && !chunk.disabled)
      freePages += chunk.pageCount - chunk.pagesUsed;
  }
  const uint64_t winnerUsed = pages.getChunkInfo(uint32_t(winner)).pagesUsed;
  // Integer form of a 1.5 ratio: a winner with 100 used pages needs at least 150 free pages in the
  // others.
  if (2 * freePages < 3 * winnerUsed)
    return -1;

  // Reopens chunks left half emptied by earlier picks; chunks with no used pages stay disabled.
  for (uint32_t i = 0; i < chunkCount; i++) {
    const VexaPageAllocator::ChunkInfo& chunk = pages.getChunkInfo(i);
    if (chunk.disabled && chunk.pagesUsed)
      pages.enableChunk(i);
  }
  pages.disableChunk(uint32_t(winner));
  return winner;
}

}  // namespace vexa
