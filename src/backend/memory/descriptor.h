#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include <vulkan/vulkan.h>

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

// 32-bit FNV-1a over whole words, the hash of every view key.
class VexaWordHasher {
public:
  VexaWordHasher& add(uint32_t word) noexcept {
    m_hash = (m_hash ^ word) * 16777619u;
    return *this;
  }

  uint32_t value() const noexcept { return m_hash; }

private:
  uint32_t m_hash = 2166136261u;
};

// Hashes a view key through its own hash(), for the view caches.
struct VexaKeyHash {
  template <typename Key>
  size_t operator()(const Key& key) const noexcept {
    return key.hash();
  }
};

}  // namespace vexa
