#pragma once

#include <cstddef>
#include <span>

#include <vulkan/vulkan.h>

// The feature and property blocks of a device are plain structures laid out
// side by side, chained through their pNext members. These helpers build
// such a chain and carry it over to a copy of a block.

namespace vexa {

// Puts a structure in front of a chain whose first link is `head`.
inline void prependStructure(void*& head, void* structure) {
  static_cast<VkBaseOutStructure*>(structure)->pNext = static_cast<VkBaseOutStructure*>(head);
  head = structure;
}

// After the first `size` bytes of a block were copied from `source` to
// `copy`: every pNext of a copied structure that led into the copied part of
// the source now leads to the same place in the copy, and any other link is
// cut. A copy thus never points into a block that may die before it.
// `structureOffsets` are the offsets of the block's chained structures.
void relinkStructures(void* copy, const void* source, size_t size, std::span<const size_t> structureOffsets);

}  // namespace vexa
