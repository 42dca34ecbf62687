#pragma once

#include <vulkan/vulkan.h>

#include <cstdint>
#include <vector>

namespace vexa::test {

// The structure types along a pNext chain; the bound stops a chain that
// loops back on itself.
inline std::vector<VkStructureType> chainTypes(const void* head) {
  std::vector<VkStructureType> types;
  for (auto* s = static_cast<const VkBaseInStructure*>(head); s && types.size() < 200; s = s->pNext)
    types.push_back(s->sType);
  return types;
}

// The first structure of that type along a pNext chain, or null.
template <typename T>
const T* findInChain(const void* head, VkStructureType sType) {
  for (auto* s = static_cast<const VkBaseInStructure*>(head); s; s = s->pNext) {
    if (s->sType == sType)
      return reinterpret_cast<const T*>(s);
  }
  return nullptr;
}

// Whether every structure reached from `head` lies inside `block`: a copied
// block whose chain still points into the original fails this.
template <typename Block>
bool chainInside(const Block& block, const void* head) {
  const auto begin = reinterpret_cast<uintptr_t>(&block);
  for (auto* s = static_cast<const VkBaseInStructure*>(head); s; s = s->pNext) {
    const auto at = reinterpret_cast<uintptr_t>(s);
    if (at < begin || at >= begin + sizeof(Block))
      return false;
  }
  return true;
}

}  // namespace vexa::test
