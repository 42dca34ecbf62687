#pragma once

#include <cstdint>

#include <vulkan/vulkan.h>

#include "backend/pipelines/descriptor_copy_plan.h"
#include "backend/pipelines/layout_device_info.h"
#include "util/small_vector.h"

namespace vexa {

// The bindings of one descriptor set; an entry's index is its binding
// number. Entry: descriptor type in bits 0-7, stages in 8-15, count in 16-31.
class VexaDescriptorSetLayoutKey {
public:
  static uint32_t makeEntry(uint32_t type, uint32_t stages, uint32_t count) {
    return (type & 0xffu) | ((stages & 0xffu) << 8) | (count << 16);
  }
  static uint32_t entryType(uint32_t entry) { return entry & 0xffu; }
  static uint32_t entryStages(uint32_t entry) { return (entry >> 8) & 0xffu; }
  static uint32_t entryCount(uint32_t entry) { return entry >> 16; }

  // Returns the new entry's binding number.
  uint32_t add(uint32_t entry) {
    m_entries.push_back(entry);
    return uint32_t(m_entries.size() - 1u);
  }

  uint32_t size() const { return uint32_t(m_entries.size()); }
  uint32_t entry(uint32_t binding) const { return m_entries[binding]; }

  bool eq(const VexaDescriptorSetLayoutKey& other) const;
  uint32_t hash() const;

private:
  small_vector<uint32_t, 32> m_entries;
};

// A descriptor set layout as the device's binding model needs it, made
// once per key by the pipeline manager and never changed afterwards.
class VexaDescriptorSetLayout {
public:
  VexaDescriptorSetLayout(const VexaLayoutDeviceInfo& device, const VexaDescriptorSetLayoutKey& key);
  ~VexaDescriptorSetLayout();

  VexaDescriptorSetLayout(const VexaDescriptorSetLayout&) = delete;
  VexaDescriptorSetLayout& operator=(const VexaDescriptorSetLayout&) = delete;

  uint32_t getBindingCount() const { return m_bindingCount; }
  VkDescriptorSetLayout getSetLayout() const { return m_layout; }
  // Legacy model, when the set has descriptors: one 24-byte descriptor
  // info per descriptor, in binding order.
  VkDescriptorUpdateTemplate getUpdateTemplate() const { return m_template; }
  uint64_t getMemorySize() const { return m_memorySize; }
  const VexaDescriptorCopyPlan& getCopyPlan() const { return m_copyPlan; }
  // Buffer and heap models, by binding number: the type and offset of the
  // binding's first descriptor.
  const VexaDescriptorPlacement& getBindingPlacement(uint32_t binding) const { return m_placements[binding]; }

private:
  const VexaLayoutDeviceInfo* m_device;
  uint32_t m_bindingCount;
  VkDescriptorSetLayout m_layout = VK_NULL_HANDLE;
  VkDescriptorUpdateTemplate m_template = VK_NULL_HANDLE;
  uint64_t m_memorySize = 0;
  VexaDescriptorCopyPlan m_copyPlan;
  small_vector<VexaDescriptorPlacement, 32> m_placements;

  void createVulkanLayout(const VexaDescriptorSetLayoutKey& key);
  void createUpdateTemplate(const VexaDescriptorSetLayoutKey& key);
  void queryBufferPlacement(const VexaDescriptorSetLayoutKey& key);
  void placeInHeap(const VexaDescriptorSetLayoutKey& key);
  void buildCopyPlan(const VexaDescriptorSetLayoutKey& key);
  void destroyVulkanObjects();
};

// Rounds up to a multiple of a power-of-two alignment; 0 and 1 keep it.
inline uint64_t alignUp(uint64_t value, uint64_t alignment) {
  return alignment > 1u ? (value + alignment - 1u) & ~(alignment - 1u) : value;
}

}  // namespace vexa
