/*
 * Builds the device's form of a pipeline layout from its key: a Vulkan layout handle, or a list of
 * set and binding mappings when a descriptor heap is in use. The constructor first sums the
 * descriptor memory, merges the push-data blocks and fixes the heap index shift, since the later
 * steps read them. It then derives a remap table from the same blocks, which remapPushData replays
 * to fill the push-data range from stage and resource words. Key equality and hashing let a cache
 * find layouts by key.
 */
#include "backend/pipelines/pipeline_layout.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>
#include <initializer_list>

#include "util/error.h"
#include "util/fnv_hash.h"

namespace vexa {

namespace {

uint32_t hashBlock(const VexaPushDataBlock& block) {
  uint32_t h = FnvBasis;
  h = fnvFold(h, block.stages);
  h = fnvFold(h, block.alignment);
  h = fnvFold(h, block.offset);
  h = fnvFold(h, block.size);
  return fnvFold(h, uint32_t(block.dwordMask));
}

VkDescriptorSetAndBindingMappingEXT makeMapping(uint32_t set, uint32_t binding, uint32_t resourceMask,
                                                VkDescriptorMappingSourceEXT source,
                                                std::initializer_list<uint32_t> data) {
  VkDescriptorSetAndBindingMappingEXT mapping = {};
  mapping.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_AND_BINDING_MAPPING_EXT;
  mapping.descriptorSet = set;
  mapping.firstBinding = binding;
  mapping.bindingCount = 1;
  mapping.resourceMask = resourceMask;
  mapping.source = source;
  // The words fill the source-specific struct inside the sourceData union from its first field on,
  // so callers list them in that struct's order; fields not listed stay zero.
  std::memcpy(&mapping.sourceData, data.begin(), data.size() * sizeof(uint32_t));
  return mapping;
}

}  // namespace

bool VexaPipelineLayoutKey::eq(const VexaPipelineLayoutKey& other) const {
  if (type != other.type || flags != other.flags || stageMask != other.stageMask || blockMask != other.blockMask ||
      setCount != other.setCount || pushAddressCount != other.pushAddressCount)
    return false;
  for (uint32_t b = 0; b < VexaBindingLayout::PushDataBlockCount; b++) {
    if ((blockMask & (1u << b)) && !(blocks[b] == other.blocks[b]))
      return false;
  }
  for (uint32_t i = 0; i < setCount; i++) {
    if (setLayouts[i] != other.setLayouts[i])
      return false;
  }
  return std::memcmp(pushAddresses, other.pushAddresses, pushAddressCount * sizeof(uint32_t)) == 0;
}

// Must not fold anything that eq ignores, or equal keys could hash apart; blocks outside blockMask
// are skipped here for that reason.
uint32_t VexaPipelineLayoutKey::hash() const {
  uint32_t h = FnvBasis;
  h = fnvFold(h, uint32_t(type));
  h = fnvFold(h, flags);
  h = fnvFold(h, stageMask);
  h = fnvFold(h, blockMask);
  h = fnvFold(h, setCount);
  h = fnvFold(h, pushAddressCount);
  for (uint32_t b = 0; b < VexaBindingLayout::PushDataBlockCount; b++) {
    if (blockMask & (1u << b))
      h = fnvFold(h, hashBlock(blocks[b]));
  }
  for (uint32_t i = 0; i < setCount; i++)
    h = fnvFold(h, uint32_t(reinterpret_cast<uintptr_t>(setLayouts[i])));
  for (uint32_t i = 0; i < pushAddressCount; i++)
    h = fnvFold(h, pushAddresses[i]);
  return h;
}

VexaPipelineLayout::VexaPipelineLayout(const VexaLayoutDeviceInfo& device, const VexaPipelineLayoutKey& key)
    : m_device(&device),
      m_flags(key.flags),
      m_bindPoint(key.stageMask == VK_SHADER_STAGE_COMPUTE_BIT ? VK_PIPELINE_BIND_POINT_COMPUTE
                                                               : VK_PIPELINE_BIND_POINT_GRAPHICS),
      m_stageMask(key.stageMask) {
  for (uint32_t i = 0; i < key.setCount; i++) {
    m_setLayouts[i] = key.setLayouts[i];
    if (m_setLayouts[i])
      m_descriptorMemorySize += m_setLayouts[i]->getMemorySize();
  }

  if (key.type == VexaPipelineLayoutType::Independent) {
    placeSpecData();
    m_descriptorMemorySize += m_specDataSize;
  }

  m_blockMask = key.blockMask;
  for (uint32_t b = 0; b < VexaBindingLayout::PushDataBlockCount; b++) {
    m_blocks[b] = key.blocks[b];
    if (m_blockMask & (1u << b))
      VexaBindingLayout::combine(m_pushData, m_blocks[b]);
  }

  // AMD's drivers index the heap in bytes.
  const bool amdDriver = device.driverId == VK_DRIVER_ID_AMD_PROPRIETARY ||
                         device.driverId == VK_DRIVER_ID_AMD_OPEN_SOURCE || device.driverId == VK_DRIVER_ID_MESA_RADV;
  // Heap indices count units of 1 << shift bytes: a set alignment of 64 gives shift 6, while AMD's
  // drivers keep shift 0. buildHeapMappings reads the shift, so it is set before that call.
  if (device.model == VexaBindingModel::DescriptorHeap && !amdDriver)
    m_heapIndexShift = device.descriptorSetAlignment ? std::countr_zero(device.descriptorSetAlignment) : 64u;

  if (device.model == VexaBindingModel::DescriptorHeap)
    buildHeapMappings(key);
  else
    createVulkanLayout(key);

  buildRemapTable();
}

VexaPipelineLayout::~VexaPipelineLayout() {
  // The heap model creates no Vulkan layout. The device info is held by pointer and read here, so
  // it has to outlive this object.
  if (m_device->model != VexaBindingModel::DescriptorHeap) {
    const VexaLayoutFunctions& vk = m_device->vk;
    vk.vkDestroyPipelineLayout(vk.device, m_layout, nullptr);
  }
}

void VexaPipelineLayout::placeSpecData() {
  switch (m_device->model) {
    case VexaBindingModel::DescriptorHeap:
      m_specDataSize = alignUp(SpecDataSize, m_device->descriptorSetAlignment);
      return;
    case VexaBindingModel::DescriptorBuffer: {
      const VexaLayoutFunctions& vk = m_device->vk;
      VkDeviceSize size = 0;
      VkDeviceSize offset = 0;
      vk.vkGetDescriptorSetLayoutSizeEXT(vk.device, m_device->specDataFallbackLayout, &size);
      vk.vkGetDescriptorSetLayoutBindingOffsetEXT(vk.device, m_device->specDataFallbackLayout, 0, &offset);
      m_specDataSize = alignUp(size, m_device->descriptorSetAlignment);
      m_specDataOffset = offset;
      return;
    }
    case VexaBindingModel::Legacy:
      break;
  }
  m_specDataSize = alignUp(SpecDataSize, std::max<uint64_t>(64u, m_device->uniformBufferOffsetAlignment));
}

void VexaPipelineLayout::createVulkanLayout(const VexaPipelineLayoutKey& key) {
  VkDescriptorSetLayout setLayouts[VexaPipelineLayoutKey::MaxSetLayouts + 2] = {};
  uint32_t setCount = 0;
  // The order fixes the Vulkan set numbers and has to match those the binding map gives out:
  // sampler set, resource sets, specialization data. A null entry still takes its place, so the
  // sets behind it don't move.
  if (usesSamplerSet())
    setLayouts[setCount++] = m_device->samplerSetLayout;
  for (uint32_t i = 0; i < key.setCount; i++)
    setLayouts[setCount++] = key.setLayouts[i] ? key.setLayouts[i]->getSetLayout() : VK_NULL_HANDLE;
  if (key.type == VexaPipelineLayoutType::Independent)
    setLayouts[setCount++] = m_device->specDataFallbackLayout;

  VkPushConstantRange range = {m_pushData.stages, 0, m_pushData.size};

  VkPipelineLayoutCreateInfo info = {};
  info.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
  if (key.type == VexaPipelineLayoutType::Independent)
    info.flags = VK_PIPELINE_LAYOUT_CREATE_INDEPENDENT_SETS_BIT_EXT;
  info.setLayoutCount = setCount;
  info.pSetLayouts = setLayouts;
  info.pushConstantRangeCount = m_pushData.size ? 1u : 0u;
  info.pPushConstantRanges = &range;

  const VexaLayoutFunctions& vk = m_device->vk;
  if (vk.vkCreatePipelineLayout(vk.device, &info, nullptr, &m_layout) != VK_SUCCESS)
    throw VexaError("VexaPipelineLayout: Failed to create pipeline layout");
}

void VexaPipelineLayout::buildHeapMappings(const VexaPipelineLayoutKey& key) {
  const uint32_t samplerSet = usesSamplerSet() ? 1u : 0u;
  if (samplerSet) {
    m_mappings.push_back(makeMapping(0, 0, VK_SPIRV_RESOURCE_TYPE_SAMPLER_BIT_EXT,
                                     VK_DESCRIPTOR_MAPPING_SOURCE_HEAP_WITH_CONSTANT_OFFSET_EXT,
                                     {m_device->samplerHeapReservedOffset, m_device->descriptorSizes[0].size}));
  }

  // Built-in layouts keep their own push data first and the set indices behind it: with 16 bytes
  // of data, set slot 0 reads its index at 16 and slot 1 at 20. The other types have the indices
  // at the front, where the block placement left room.
  const uint32_t firstPushOffset = key.type == VexaPipelineLayoutType::BuiltIn ? m_pushData.size : 0u;
  const uint32_t heapStride = m_heapIndexShift >= 32u ? 1u : 1u << m_heapIndexShift;
  uint32_t pushOffset = firstPushOffset;
  // The push offset advances in the loop header, so a null set that is skipped still uses up its 4
  // bytes.
  for (uint32_t i = 0; i < key.setCount; i++, pushOffset += 4u) {
    const VexaDescriptorSetLayout* setLayout = key.setLayouts[i];
    if (!setLayout)
      continue;
    for (uint32_t binding = 0; binding < setLayout->getBindingCount(); binding++) {
      const VexaDescriptorPlacement& placement = setLayout->getBindingPlacement(binding);
      const uint32_t offset = placement.type == uint32_t(INT_MAX) ? 0u : placement.offset;
      const uint32_t size = m_device->descriptorSizes[placement.type & 7u].size;
      m_mappings.push_back(makeMapping(samplerSet + i, binding, VK_SPIRV_RESOURCE_TYPE_ALL_EXT,
                                       VK_DESCRIPTOR_MAPPING_SOURCE_HEAP_WITH_PUSH_INDEX_EXT,
                                       {offset, pushOffset, heapStride, size}));
    }
  }

  if (key.type == VexaPipelineLayoutType::Independent) {
    m_mappings.push_back(makeMapping(samplerSet + 2u, 0, VK_SPIRV_RESOURCE_TYPE_UNIFORM_BUFFER_BIT_EXT,
                                     VK_DESCRIPTOR_MAPPING_SOURCE_RESOURCE_HEAP_DATA_EXT, {0u, firstPushOffset + 8u}));
  }

  for (uint32_t j = 0; j < key.pushAddressCount; j++) {
    // Unpacks the key's words: 0x00300003 is binding 3 with its address at push byte 48. Set 15 is
    // where the binding map puts push-reached bindings.
    m_mappings.push_back(makeMapping(15, key.pushAddresses[j] & 0xffffu,
                                     VK_SPIRV_RESOURCE_TYPE_UNIFORM_BUFFER_BIT_EXT |
                                         VK_SPIRV_RESOURCE_TYPE_READ_ONLY_STORAGE_BUFFER_BIT_EXT |
                                         VK_SPIRV_RESOURCE_TYPE_READ_WRITE_STORAGE_BUFFER_BIT_EXT,
                                     VK_DESCRIPTOR_MAPPING_SOURCE_PUSH_ADDRESS_EXT, {key.pushAddresses[j] >> 16}));
  }
}

void VexaPipelineLayout::buildRemapTable() {
  for (uint32_t b = 0; b < VexaBindingLayout::PushDataBlockCount; b++) {
    if (!(m_blockMask & (1u << b)))
      continue;
    const VexaPushDataBlock& block = m_blocks[b];
    const uint32_t first = block.offset / 4u;
    const uint32_t end = (uint32_t(block.offset) + block.size + 3u) / 4u;
    // A set mask bit takes the dword from the resource words, at the same position it is pushed
    // to; a clear one takes it from the block's place in the stage data. Block 1 at byte 48 with
    // 40 bytes and mask 0x3 covers dwords 12 to 21: 12 and 13 come from the resource words, 14 to
    // 21 from stage dwords 10 to 17.
    for (uint32_t d = first; d < end; d++) {
      const uint32_t k = d - first;
      if (k < 64u && (block.dwordMask >> k) & 1u)
        addRemap(1, d, d);
      else
        addRemap(0, k + stagePushDataDword(b), d);
    }
  }
}

void VexaPipelineLayout::addRemap(uint8_t source, uint32_t sourceDword, uint32_t destinationDword) {
  if (!source)
    m_readsStagePushData = true;
  if (!m_remap.empty()) {
    // Extends the last copy when source and destination both carry on without a gap, so ten such
    // dwords in a row need one entry. Positions are stored in 8 bits and have to stay below 256.
    VexaPushDataRemap& last = m_remap.back();
    if (last.source == source && last.sourceDword + last.count == sourceDword &&
        last.destinationDword + last.count == destinationDword) {
      last.count++;
      return;
    }
  }
  m_remap.push_back({source, uint8_t(sourceDword), uint8_t(destinationDword), 1});
}

void VexaPipelineLayout::writeSpecDataBlock(void* destination, const void* source) const {
  auto* bytes = static_cast<unsigned char*>(destination);
  if (m_specDataOffset)
    std::memset(bytes, 0, m_specDataOffset);
  // Copies the full 80 bytes whatever the block size, so this is for independent layouts only; the
  // other types have size 0.
  std::memcpy(bytes + m_specDataOffset, source, SpecDataSize);
  if (m_specDataSize > m_specDataOffset + SpecDataSize)
    std::memset(bytes + m_specDataOffset + SpecDataSize, 0, m_specDataSize - m_specDataOffset - SpecDataSize);
}

void VexaPipelineLayout::remapPushData(uint32_t* destination, const uint32_t* stagePushData,
                                       const uint32_t* resourceData) const {
  // Dwords that no block covers, such as the heap's set indices, aren't written and keep what the
  // destination held. If readsStagePushData() is false, stagePushData is never read. The copies
  // use memcpy, so the destination must not overlap the sources.
  for (const VexaPushDataRemap& entry : m_remap) {
    const uint32_t* source = entry.source ? resourceData : stagePushData;
    std::memcpy(destination + entry.destinationDword, source + entry.sourceDword, entry.count * sizeof(uint32_t));
  }
}

}  // namespace vexa
