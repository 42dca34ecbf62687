/*
 * Repairs the pNext links of a block copied byte by byte, turning each address into an offset from
 * the source and applying it to the copy.
 */
#include "backend/device/structure_chain.h"

#include <cstdint>

namespace vexa {

void relinkStructures(void* copy, const void* source, size_t size, std::span<const size_t> structureOffsets) {
  const uintptr_t sourceBegin = reinterpret_cast<uintptr_t>(source);
  auto* copyBytes = static_cast<std::byte*>(copy);
  for (size_t offset : structureOffsets) {
    // A structure that the copied size cuts off is left alone.
    if (offset + sizeof(VkBaseOutStructure) > size)
      continue;
    auto* structure = reinterpret_cast<VkBaseOutStructure*>(copyBytes + offset);
    const uintptr_t next = reinterpret_cast<uintptr_t>(structure->pNext);
    // The target must fit whole, so with size 100 a 16-byte header at offset 90 is cut.
    const bool inCopiedPart = next >= sourceBegin && next - sourceBegin + sizeof(VkBaseOutStructure) <= size;
    structure->pNext = inCopiedPart ? reinterpret_cast<VkBaseOutStructure*>(copyBytes + (next - sourceBegin)) : nullptr;
  }
}

}  // namespace vexa
