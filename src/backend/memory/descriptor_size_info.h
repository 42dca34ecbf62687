#pragma once

#include <array>
#include <cstdint>

#include <vulkan/vulkan.h>

#include "backend/memory/descriptor.h"

namespace vexa {

// Sizes and alignments of raw descriptors per VkDescriptorType 0 to 10,
// the alignment of a whole set, and a null descriptor per type: what
// assembles sets as bytes in the descriptor-buffer and descriptor-heap
// models. Descriptor sets need none of it, so in the legacy model every
// entry reads zero; the two buffer models fill the table together with
// their binding. Read-only once made, so any thread reads it.
class VexaDescriptorSizeInfo {
public:
  static constexpr uint32_t TypeCount = 11;

  struct Entry {
    uint16_t size = 0;
    uint16_t alignment = 0;
  };

  // Types beyond the table (extension types) have no raw form here: 0.
  Entry getEntry(VkDescriptorType type) const { return uint32_t(type) < TypeCount ? m_sizes[type] : Entry(); }
  uint16_t getDescriptorSize(VkDescriptorType type) const { return getEntry(type).size; }
  VkDeviceSize getSetAlignment() const { return m_setAlignment; }

  // type must be one of the table's.
  const VexaDescriptor& getNullDescriptor(VkDescriptorType type) const { return m_nullDescriptors[type]; }

private:

  VkDeviceSize m_setAlignment = 0;
  std::array<Entry, TypeCount> m_sizes = {};
  std::array<VexaDescriptor, TypeCount> m_nullDescriptors = {};
};

}  // namespace vexa
