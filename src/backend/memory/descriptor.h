#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include <vulkan/vulkan.h>

#include "util/fnv_hash.h"

namespace vexa {

// The view record of a buffer range, buffer view or image view: what the
// legacy descriptor-set model writes, followed by the raw descriptor bytes
// of the descriptor-heap and descriptor-buffer models (zero until those
// models write them).
struct VexaDescriptor {
  // Typed buffer view.
  VkBufferView bufferView = VK_NULL_HANDLE;
  // Raw buffer range.
  VkDescriptorBufferInfo buffer = {};
  // Image view; the sampler stays null.
  VkDescriptorImageInfo image = {};
  alignas(16) std::array<uint8_t, 256> raw = {};
};

// Hashes a view key through its own hash(), for the view caches.
struct VexaKeyHash {
  template <typename Key>
  size_t operator()(const Key& key) const noexcept {
    return key.hash();
  }
};

}  // namespace vexa
