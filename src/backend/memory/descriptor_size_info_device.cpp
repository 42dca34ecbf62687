// Filling the descriptor size table from the driver: sizes and alignments
// per type and the null descriptor of every resource type, in the binding
// model the device chose.

#include <algorithm>

#include "backend/device/device.h"
#include "backend/memory/descriptor_size_info.h"
#include "backend/memory/descriptor_size_source.h"
#include "util/format.h"
#include "util/log.h"

namespace vexa {

namespace {

// The order of the logged table, which is also the order of filling.
constexpr VkDescriptorType TableTypes[] = {
    VK_DESCRIPTOR_TYPE_SAMPLER,
    VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER,
    VK_DESCRIPTOR_TYPE_STORAGE_BUFFER,
    VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER,
    VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER,
    VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE,
    VK_DESCRIPTOR_TYPE_STORAGE_IMAGE,
    VK_DESCRIPTOR_TYPE_INPUT_ATTACHMENT,
};

// Samplers live in the sampler pool and input attachments are never
// left unbound, so neither gets a null descriptor.
bool hasNullDescriptor(VkDescriptorType type) {
  return type != VK_DESCRIPTOR_TYPE_SAMPLER && type != VK_DESCRIPTOR_TYPE_INPUT_ATTACHMENT;
}

VkDeviceSize heapAlignment(const VkPhysicalDeviceDescriptorHeapPropertiesEXT& heap, VkDescriptorType type) {
  switch (type) {
    case VK_DESCRIPTOR_TYPE_SAMPLER:
      return heap.samplerDescriptorAlignment;
    case VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER:
    case VK_DESCRIPTOR_TYPE_STORAGE_BUFFER:
      return heap.bufferDescriptorAlignment;
    default:
      return heap.imageDescriptorAlignment;
  }
}

VkDeviceSize bufferModelSize(const VkPhysicalDeviceDescriptorBufferPropertiesEXT& props, VkDescriptorType type) {
  switch (type) {
    case VK_DESCRIPTOR_TYPE_SAMPLER:
      return props.samplerDescriptorSize;
    case VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER:
      return props.robustUniformBufferDescriptorSize;
    case VK_DESCRIPTOR_TYPE_STORAGE_BUFFER:
      return props.robustStorageBufferDescriptorSize;
    case VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER:
      return props.robustUniformTexelBufferDescriptorSize;
    case VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER:
      return props.robustStorageTexelBufferDescriptorSize;
    case VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE:
      return props.sampledImageDescriptorSize;
    case VK_DESCRIPTOR_TYPE_STORAGE_IMAGE:
      return props.storageImageDescriptorSize;
    default:
      return props.inputAttachmentDescriptorSize;
  }
}

}  // namespace

VexaDescriptorSizeInfo::VexaDescriptorSizeInfo(VexaDevice* device)
    : VexaDescriptorSizeInfo(VexaDescriptorSizeSource::fromDevice(*device)) {}

VexaDescriptorSizeInfo::VexaDescriptorSizeInfo(const VexaDescriptorSizeSource& source) {
  switch (source.model) {
    case VexaBindingModel::DescriptorHeap:
      fillHeapModel(source);
      break;
    case VexaBindingModel::DescriptorBuffer:
      fillBufferModel(source);
      break;
    case VexaBindingModel::Legacy:
      return;
  }
  Logger::info(logText());
}

void VexaDescriptorSizeInfo::fillHeapModel(const VexaDescriptorSizeSource& source) {
  const VexaDeviceFunctions& vk = *source.vkd;
  const VexaInstanceFunctions& vki = *vk.instanceFunctions();
  bool failureLogged = false;
  for (VkDescriptorType type : TableTypes) {
    const VkDeviceSize alignment = std::max<VkDeviceSize>(heapAlignment(source.descriptorHeap, type), 1);
    VkDeviceSize size = vki.vkGetPhysicalDeviceDescriptorSizeEXT(source.physicalDevice, type);
    size = (size + alignment - 1) / alignment * alignment;
    m_sizes[type] = {uint16_t(size), uint16_t(alignment)};
    m_setAlignment = std::max(m_setAlignment, uint64_t(alignment));
    if (!hasNullDescriptor(type))
      continue;

    VkResourceDescriptorInfoEXT info = {};
    info.sType = VK_STRUCTURE_TYPE_RESOURCE_DESCRIPTOR_INFO_EXT;
    info.type = type;
    VexaDescriptor& record = m_nullDescriptors[type];
    VkHostAddressRangeEXT destination = {record.raw.data(), record.raw.size()};
    const VkResult result = vk.vkWriteResourceDescriptorsEXT(vk.device(), 1, &info, &destination);
    // A failed write leaves a zero record, which the GPU may not read as
    // null: say so, but once, as every type is likely to fail alike.
    if (result != VK_SUCCESS && !failureLogged) {
      Logger::err(str::format("Failed to write null descriptor: ", result));
      failureLogged = true;
    }
  }
  m_setAlignment = std::max<uint64_t>(m_setAlignment, 64);
}

void VexaDescriptorSizeInfo::fillBufferModel(const VexaDescriptorSizeSource& source) {
  const VexaDeviceFunctions& vk = *source.vkd;
  for (VkDescriptorType type : TableTypes) {
    m_sizes[type] = {uint16_t(bufferModelSize(source.descriptorBuffer, type)), 1};
    if (!hasNullDescriptor(type))
      continue;

    VkDescriptorGetInfoEXT info = {};
    info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_GET_INFO_EXT;
    info.type = type;
    vk.vkGetDescriptorEXT(vk.device(), &info, m_sizes[type].size, m_nullDescriptors[type].raw.data());
  }
  m_setAlignment = std::max<uint64_t>(source.descriptorBuffer.descriptorBufferOffsetAlignment, 64);
}

}  // namespace vexa
