#pragma once

#include <cstdint>

#include <vulkan/vulkan.h>

namespace vexa {

// Sparse pages are 64 KiB.
constexpr VkDeviceSize VexaSparsePageSize = 65536;

// One entry of a sparse resource's page table.
struct VexaSparsePage {
  enum class Type : uint32_t {
    // Skipped by page-table updates and copies.
    None = 0,
    Buffer = 1,
    Image = 2,
    // 64 KiB of an image's opaque mip-tail range, `offset` into it.
    MipTail = 3,
  };
  Type type = Type::None;
  // Buffer and mip-tail pages: the byte range.
  VkDeviceSize offset = 0;
  VkDeviceSize length = 0;
  // Image pages: the subresource and the texel box.
  VkImageAspectFlags aspectMask = 0;
  uint32_t mipLevel = 0;
  uint32_t arrayLayer = 0;
  VkOffset3D imageOffset = {};
  VkExtent3D imageExtent = {};
};

}  // namespace vexa
