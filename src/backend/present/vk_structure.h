#pragma once

#include <vulkan/vulkan.h>

namespace vexa {

// A zeroed Vulkan structure with its sType set; the chains the presenter
// builds are mostly zero, and brace forms would name every field.
template <typename T>
T vkStructure(VkStructureType sType) {
  T value = {};
  value.sType = sType;
  return value;
}

}  // namespace vexa
