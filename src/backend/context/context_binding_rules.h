#pragma once

#include <cstdint>

#include <vulkan/vulkan.h>

#include "backend/memory/image_view.h"
#include "backend/memory/access.h"
#include "backend/pipelines/pipeline_bindings.h"

namespace vexa {

// Binding flag bits and access bits every binding model reads alike.
constexpr uint8_t VexaBindingConstantBuffer = 0x1;
constexpr uint8_t VexaBindingMultisampled = 0x2;
constexpr uint8_t VexaBindingShaderWrite = 0x40;

inline VkImageViewType vexaWantedViewType(const VexaShaderBinding& binding) {
  return binding.viewType <= VK_IMAGE_VIEW_TYPE_CUBE_ARRAY ? VkImageViewType(binding.viewType)
                                                           : VexaImageView::OwnType;
}

inline VexaAccess vexaBindingUse(const VexaShaderBinding& binding) {
  return (binding.access & VexaBindingShaderWrite) ? VexaAccess::Write : VexaAccess::Read;
}

// Calls `bind(first, count)` for each run of consecutive set bits, lowest
// first: consecutive sets are bound by one command.
template <typename Bind>
void vexaForEachSetRun(uint32_t mask, Bind&& bind) {
  while (mask) {
    const uint32_t first = uint32_t(__builtin_ctz(mask));
    const uint32_t count = uint32_t(__builtin_ctz(~(mask >> first)));
    bind(first, count);
    mask &= ~(((1u << count) - 1u) << first);
  }
}

}  // namespace vexa
