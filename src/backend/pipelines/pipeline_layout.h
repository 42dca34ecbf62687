#pragma once

#include <cstdint>
#include <vector>

#include <vulkan/vulkan.h>

#include "backend/pipelines/binding_layout.h"
#include "backend/pipelines/descriptor_set_layout.h"
#include "backend/pipelines/layout_device_info.h"
#include "util/small_vector.h"

namespace vexa {

enum class VexaPipelineLayoutType : uint16_t {
  Independent = 0,
  Complete = 1,
  BuiltIn = 2,
};

// Compared and hashed field by field by the pipeline manager's cache;
// entries beyond the counts stay zero.
struct VexaPipelineLayoutKey {
  static constexpr uint32_t MaxSetLayouts = 2;
  static constexpr uint32_t MaxPushAddresses = 32;
  // Flag bit 0: the layout includes the global sampler set (or, with a
  // descriptor heap, the sampler-heap mapping).
  static constexpr uint8_t SamplerSet = 0x1;

  VexaPipelineLayoutType type = VexaPipelineLayoutType::Independent;
  uint8_t flags = 0;
  uint8_t stageMask = 0;
  uint8_t blockMask = 0;
  uint8_t setCount = 0;
  uint8_t pushAddressCount = 0;
  VexaPushDataBlock blocks[VexaBindingLayout::PushDataBlockCount] = {};
  // Binding in bits 0-15, push-data byte offset in bits 16-31.
  uint32_t pushAddresses[MaxPushAddresses] = {};
  const VexaDescriptorSetLayout* setLayouts[MaxSetLayouts] = {};

  bool eq(const VexaPipelineLayoutKey& other) const;
  uint32_t hash() const;
};

// Copies `count` dwords of one source into the push-data range.
struct VexaPushDataRemap {
  // 0: the stage push data the context keeps, 1: the resource words.
  uint8_t source = 0;
  uint8_t sourceDword = 0;
  uint8_t destinationDword = 0;
  uint8_t count = 0;

  bool operator==(const VexaPushDataRemap&) const = default;
};

// A pipeline layout as the device's binding model needs it, made once per
// key by the pipeline manager and never changed afterwards.
class VexaPipelineLayout {
public:
  // Where the context keeps the stage push data of block b.
  static constexpr uint32_t stagePushDataDword(uint32_t block) { return block ? 10u * block - 2u : 0u; }
  static constexpr uint32_t SpecDataSize = 80;

  VexaPipelineLayout(const VexaLayoutDeviceInfo& device, const VexaPipelineLayoutKey& key);
  ~VexaPipelineLayout();

  VexaPipelineLayout(const VexaPipelineLayout&) = delete;
  VexaPipelineLayout& operator=(const VexaPipelineLayout&) = delete;

  uint8_t getFlags() const { return m_flags; }
  bool usesSamplerSet() const { return m_flags & VexaPipelineLayoutKey::SamplerSet; }
  VkPipelineBindPoint getBindPoint() const { return m_bindPoint; }
  uint32_t getStageMask() const { return m_stageMask; }
  // Resource set 0 or 1: Vulkan set number `set`, or `set` + 1 behind the
  // global sampler set.
  const VexaDescriptorSetLayout* getSetLayout(uint32_t set) const { return m_setLayouts[set]; }
  VkPipelineLayout getPipelineLayout() const { return m_layout; }
  // The whole push-data range; size 0 means none.
  const VexaPushDataBlock& getPushData() const { return m_pushData; }
  VkShaderStageFlags getPushDataStages() const { return m_pushData.stages; }
  uint16_t getPushDataOffset() const { return m_pushData.offset; }
  uint16_t getPushDataSize() const { return m_pushData.size; }
  uint32_t getPushDataMask() const { return m_blockMask; }
  const VexaPushDataBlock& getPushDataBlock(uint32_t block) const { return m_blocks[block]; }
  const small_vector<VexaPushDataRemap, 8>& getRemapTable() const { return m_remap; }
  bool readsStagePushData() const { return m_readsStagePushData; }
  uint32_t getHeapIndexShift() const { return m_heapIndexShift; }
  uint64_t getDescriptorMemorySize() const { return m_descriptorMemorySize; }
  uint64_t getSpecDataSize() const { return m_specDataSize; }
  uint64_t getSpecDataOffset() const { return m_specDataOffset; }
  uint32_t getMappingCount() const { return uint32_t(m_mappings.size()); }
  const VkDescriptorSetAndBindingMappingEXT* getMappings() const { return m_mappings.data(); }

  // Writes exactly getSpecDataSize() bytes: zeros, the five 16-byte
  // vectors of `source` at the specialization-data offset, zeros.
  void writeSpecDataBlock(void* destination, const void* source) const;

  void remapPushData(uint32_t* destination, const uint32_t* stagePushData, const uint32_t* resourceData) const;

private:
  const VexaLayoutDeviceInfo* m_device;
  uint8_t m_flags;
  VkPipelineBindPoint m_bindPoint;
  uint32_t m_stageMask;
  const VexaDescriptorSetLayout* m_setLayouts[VexaPipelineLayoutKey::MaxSetLayouts] = {};
  VkPipelineLayout m_layout = VK_NULL_HANDLE;
  VexaPushDataBlock m_pushData = {};
  uint32_t m_blockMask = 0;
  VexaPushDataBlock m_blocks[VexaBindingLayout::PushDataBlockCount] = {};
  small_vector<VexaPushDataRemap, 8> m_remap;
  bool m_readsStagePushData = false;
  uint32_t m_heapIndexShift = 0;
  uint64_t m_descriptorMemorySize = 0;
  uint64_t m_specDataSize = 0;
  uint64_t m_specDataOffset = 0;
  std::vector<VkDescriptorSetAndBindingMappingEXT> m_mappings;

  void placeSpecData();
  void createVulkanLayout(const VexaPipelineLayoutKey& key);
  void buildHeapMappings(const VexaPipelineLayoutKey& key);
  void buildRemapTable();
  void addRemap(uint8_t source, uint32_t sourceDword, uint32_t destinationDword);
};

}  // namespace vexa
