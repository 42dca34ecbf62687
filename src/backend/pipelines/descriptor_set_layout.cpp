/*
 * Turns a set layout key into what one of three binding models needs. The heap model creates no
 * Vulkan objects and computes the placement of each descriptor itself; the buffer model creates a
 * Vulkan layout and asks the driver for offsets; the remaining model creates the layout and an
 * update template. A binding's number is its index in the key throughout. Placement has to run
 * before the copy plan is built, because the plan reads the offsets and the memory size.
 */
#include "backend/pipelines/descriptor_set_layout.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <vector>

#include "util/error.h"
#include "util/fnv_hash.h"

namespace vexa {

namespace {

// One VkDescriptorImageInfo, VkBufferView or VkDescriptorBufferInfo.
constexpr uint32_t LegacyDescriptorStride = 24;

}  // namespace

// Entries are compared in order, and hash folds them in the same order, so equal keys hash alike
// and the same entries in another order make a different key.
bool VexaDescriptorSetLayoutKey::eq(const VexaDescriptorSetLayoutKey& other) const {
  if (m_entries.size() != other.m_entries.size())
    return false;
  for (size_t i = 0; i < m_entries.size(); i++) {
    if (m_entries[i] != other.m_entries[i])
      return false;
  }
  return true;
}

uint32_t VexaDescriptorSetLayoutKey::hash() const {
  uint32_t h = FnvBasis;
  for (uint32_t entry : m_entries)
    h = fnvFold(h, entry);
  return h;
}

// Only the address of the device info is kept, so it must outlive the layout.
VexaDescriptorSetLayout::VexaDescriptorSetLayout(const VexaLayoutDeviceInfo& device,
                                                 const VexaDescriptorSetLayoutKey& key)
    : m_device(&device), m_bindingCount(key.size()) {
  if (device.model == VexaBindingModel::DescriptorHeap) {
    placeInHeap(key);
    buildCopyPlan(key);
    return;
  }
  createVulkanLayout(key);
  try {
    if (device.model == VexaBindingModel::DescriptorBuffer) {
      queryBufferPlacement(key);
      buildCopyPlan(key);
    } else {
      createUpdateTemplate(key);
    }
  } catch (...) {
    // The destructor does not run for an object whose constructor throws, so the Vulkan layout
    // created above has to be released here.
    destroyVulkanObjects();
    throw;
  }
}

VexaDescriptorSetLayout::~VexaDescriptorSetLayout() {
  if (m_device->model != VexaBindingModel::DescriptorHeap)
    destroyVulkanObjects();
}

void VexaDescriptorSetLayout::createVulkanLayout(const VexaDescriptorSetLayoutKey& key) {
  std::vector<VkDescriptorSetLayoutBinding> bindings;
  for (uint32_t i = 0; i < key.size(); i++) {
    const uint32_t entry = key.entry(i);
    // Empty entries are left out but still use up their number: counts of 1, 0 and 2 give bindings
    // 0 and 2.
    if (!VexaDescriptorSetLayoutKey::entryCount(entry))
      continue;
    VkDescriptorSetLayoutBinding binding = {};
    binding.binding = i;
    binding.descriptorType = VkDescriptorType(VexaDescriptorSetLayoutKey::entryType(entry));
    binding.descriptorCount = VexaDescriptorSetLayoutKey::entryCount(entry);
    binding.stageFlags = VexaDescriptorSetLayoutKey::entryStages(entry);
    bindings.push_back(binding);
  }

  VkDescriptorSetLayoutCreateInfo info = {};
  info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
  if (m_device->model == VexaBindingModel::DescriptorBuffer)
    info.flags = VK_DESCRIPTOR_SET_LAYOUT_CREATE_DESCRIPTOR_BUFFER_BIT_EXT;
  info.bindingCount = uint32_t(bindings.size());
  info.pBindings = bindings.data();

  const VexaLayoutFunctions& vk = m_device->vk;
  if (vk.vkCreateDescriptorSetLayout(vk.device, &info, nullptr, &m_layout) != VK_SUCCESS)
    throw VexaError("VexaDescriptorSetLayout: Failed to create descriptor set layout");
}

// The template reads a packed array of 24-byte slots, one per descriptor rather than one per
// binding. With counts of 1, 0 and 2, binding 0 reads at offset 0 and binding 2 at 24 and 48, so
// the writer of that array must skip empty entries too.
void VexaDescriptorSetLayout::createUpdateTemplate(const VexaDescriptorSetLayoutKey& key) {
  std::vector<VkDescriptorUpdateTemplateEntry> entries;
  uint32_t descriptorIndex = 0;
  for (uint32_t i = 0; i < key.size(); i++) {
    const uint32_t count = VexaDescriptorSetLayoutKey::entryCount(key.entry(i));
    if (!count)
      continue;
    VkDescriptorUpdateTemplateEntry entry = {};
    entry.dstBinding = i;
    entry.descriptorCount = count;
    entry.descriptorType = VkDescriptorType(VexaDescriptorSetLayoutKey::entryType(key.entry(i)));
    entry.offset = size_t(LegacyDescriptorStride) * descriptorIndex;
    entry.stride = LegacyDescriptorStride;
    entries.push_back(entry);
    descriptorIndex += count;
  }
  // Vulkan does not accept a template without entries, so a set with no descriptors gets none.
  if (entries.empty())
    return;

  VkDescriptorUpdateTemplateCreateInfo info = {};
  info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_UPDATE_TEMPLATE_CREATE_INFO;
  info.descriptorUpdateEntryCount = uint32_t(entries.size());
  info.pDescriptorUpdateEntries = entries.data();
  info.templateType = VK_DESCRIPTOR_UPDATE_TEMPLATE_TYPE_DESCRIPTOR_SET;
  info.descriptorSetLayout = m_layout;

  const VexaLayoutFunctions& vk = m_device->vk;
  if (vk.vkCreateDescriptorUpdateTemplate(vk.device, &info, nullptr, &m_template) != VK_SUCCESS)
    throw VexaError("VexaDescriptorSetLayout: Failed to create descriptor update template");
}

void VexaDescriptorSetLayout::queryBufferPlacement(const VexaDescriptorSetLayoutKey& key) {
  const VexaLayoutFunctions& vk = m_device->vk;
  VkDeviceSize size = 0;
  vk.vkGetDescriptorSetLayoutSizeEXT(vk.device, m_layout, &size);
  // The size is rounded up so that sets laid one after another each start aligned.
  m_memorySize = alignUp(size, m_device->descriptorSetAlignment);
  for (uint32_t i = 0; i < key.size(); i++) {
    VkDeviceSize offset = 0;
    vk.vkGetDescriptorSetLayoutBindingOffsetEXT(vk.device, m_layout, i, &offset);
    m_placements.push_back({VexaDescriptorSetLayoutKey::entryType(key.entry(i)), uint32_t(offset)});
  }
}

void VexaDescriptorSetLayout::placeInHeap(const VexaDescriptorSetLayoutKey& key) {
  // Every entry gets a slot first, because the passes below fill them by index in order of
  // granule, not in key order.
  for (uint32_t i = 0; i < key.size(); i++)
    m_placements.push_back({uint32_t(INT_MAX), 0u});

  // Larger granules first keeps the padding between descriptors small.
  uint32_t granules = 0;
  for (uint32_t i = 0; i < key.size(); i++) {
    const uint32_t size = m_device->descriptorSizes[VexaDescriptorSetLayoutKey::entryType(key.entry(i)) & 7u].size;
    // The granule is the lowest set bit of the size, the largest power of two that divides it: 48
    // gives 16 and 64 gives 64. The mask collects the granules in use.
    granules |= size & (0u - size);
  }

  uint64_t cursor = 0;
  // Each pass takes the highest granule left and places its entries in key order. Take three
  // descriptors of size 16, then one of size 32, each aligned to its size: the 32-byte one goes to
  // offset 0, the others to 32, 48 and 64, and the cursor ends at 80. A set alignment of 64 makes
  // that 128.
  while (granules) {
    const uint32_t granule = std::bit_floor(granules);
    granules &= ~granule;
    for (uint32_t i = 0; i < key.size(); i++) {
      const uint32_t type = VexaDescriptorSetLayoutKey::entryType(key.entry(i));
      const VexaDescriptorTypeSize& typeSize = m_device->descriptorSizes[type & 7u];
      if ((typeSize.size & (0u - typeSize.size)) != granule)
        continue;
      const uint64_t offset = alignUp(cursor, typeSize.alignment);
      m_placements[i] = {type, uint32_t(offset)};
      cursor = offset + uint64_t(typeSize.size) * VexaDescriptorSetLayoutKey::entryCount(key.entry(i));
    }
  }
  m_memorySize = alignUp(cursor, uint32_t(m_device->descriptorSetAlignment));
}

void VexaDescriptorSetLayout::buildCopyPlan(const VexaDescriptorSetLayoutKey& key) {
  std::vector<VexaDescriptorPlanEntry> descriptors;
  for (uint32_t i = 0; i < key.size(); i++) {
    const VexaDescriptorPlacement& first = m_placements[i];
    const uint32_t size = m_device->descriptorSizes[first.type & 7u].size;
    // Arrays are spread into single descriptors spaced by the type's size, so an array of three at
    // offset 32 with size 16 yields 32, 48 and 64.
    for (uint32_t k = 0; k < VexaDescriptorSetLayoutKey::entryCount(key.entry(i)); k++)
      descriptors.push_back({VkDescriptorType(first.type), first.offset + k * size});
  }
  VexaDescriptorSizeInfo::SizeTable table = {};
  std::copy(std::begin(m_device->descriptorSizes), std::end(m_device->descriptorSizes), table.begin());
  const VexaDescriptorSizeInfo sizes(m_device->descriptorSetAlignment, table);
  m_copyPlan = VexaDescriptorCopyPlan(sizes, uint32_t(m_memorySize), uint32_t(descriptors.size()), descriptors.data());
}

void VexaDescriptorSetLayout::destroyVulkanObjects() {
  const VexaLayoutFunctions& vk = m_device->vk;
  // The template was created from the layout, so it goes first. Vulkan ignores a null handle,
  // which covers a set without a template.
  vk.vkDestroyDescriptorUpdateTemplate(vk.device, m_template, nullptr);
  vk.vkDestroyDescriptorSetLayout(vk.device, m_layout, nullptr);
}

}  // namespace vexa
