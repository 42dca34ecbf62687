#pragma once

#include <array>
#include <cstdint>
#include <string>

#include <vulkan/vulkan.h>

#include "backend/memory/descriptor.h"

namespace vexa {

class VexaDevice;
struct VexaDescriptorSizeSource;

// Bytes and alignment of one descriptor type in descriptor memory.
struct VexaDescriptorTypeSize {
  uint16_t size = 0;
  uint16_t alignment = 0;
};

// The device's table of descriptor sizes per VkDescriptorType 0 to 10, the
// alignment of a whole set, and a prepared null descriptor per type, for
// the descriptor-buffer and descriptor-heap models. In the legacy model
// everything stays zero. Read-only once built, so any thread reads it.
class VexaDescriptorSizeInfo {
public:
  static constexpr uint32_t TypeCount = 11;
  using SizeTable = std::array<VexaDescriptorTypeSize, TypeCount>;

  // The legacy model's empty table.
  VexaDescriptorSizeInfo() = default;
  // A given table, null descriptors all zero.
  VexaDescriptorSizeInfo(uint64_t setAlignment, const SizeTable& sizes);
  // The device's own table for its binding model, logged when the model
  // has one.
  explicit VexaDescriptorSizeInfo(VexaDevice* device);
  explicit VexaDescriptorSizeInfo(const VexaDescriptorSizeSource& source);

  VexaDescriptorSizeInfo(const VexaDescriptorSizeInfo&) = delete;
  VexaDescriptorSizeInfo& operator=(const VexaDescriptorSizeInfo&) = delete;

  uint64_t setAlignment() const { return m_setAlignment; }
  // Types outside the table read as 0.
  uint16_t size(VkDescriptorType type) const;
  uint16_t alignment(VkDescriptorType type) const;
  const VexaDescriptor& nullDescriptor(VkDescriptorType type) const { return m_nullDescriptors.at(type); }

  // "Descriptor sizes (set alignment: N)" and one line per type.
  std::string logText() const;

private:
  void fillHeapModel(const VexaDescriptorSizeSource& source);
  void fillBufferModel(const VexaDescriptorSizeSource& source);

  uint64_t m_setAlignment = 0;
  SizeTable m_sizes = {};
  std::array<VexaDescriptor, TypeCount> m_nullDescriptors = {};
};

}  // namespace vexa
