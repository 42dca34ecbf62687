#include "backend/memory/sampler_descriptor_heap.h"

#include "util/error.h"
#include "util/format.h"
#include "util/log.h"
#include "vulkan/vulkan_print.h"

namespace vexa {

VexaSamplerDescriptorHeap::VexaSamplerDescriptorHeap(const VexaSamplerDeviceInfo& device) : m_device(device) {
  if (device.model == VexaBindingModel::DescriptorHeap)
    throw VexaError("VexaSamplerDescriptorHeap: The descriptor-heap binding model is not supported");
  try {
    createSetLayout();
    if (device.model == VexaBindingModel::DescriptorBuffer)
      createHeapBuffer();
    else
      createSet();
  } catch (const VexaError&) {
    destroy();
    throw;
  }
}

VexaSamplerDescriptorHeap::~VexaSamplerDescriptorHeap() {
  destroy();
}

void VexaSamplerDescriptorHeap::destroy() {
  const VexaDeviceFunctions& vk = *m_device.vkd;
  vk.vkDestroyDescriptorPool(vk.device(), m_setPool, nullptr);
  vk.vkDestroyDescriptorSetLayout(vk.device(), m_setLayout, nullptr);
  m_setPool = VK_NULL_HANDLE;
  m_setLayout = VK_NULL_HANDLE;
  m_heapBuffer = nullptr;
}

void VexaSamplerDescriptorHeap::createSetLayout() {
  const bool legacy = m_device.model == VexaBindingModel::Legacy;
  // Legacy: samplers are written while the set is bound and in flight, and
  // shaders only ever reach the slots that hold one.
  const VkDescriptorBindingFlags bindingFlags = legacy ? VK_DESCRIPTOR_BINDING_UPDATE_AFTER_BIND_BIT |
                                                             VK_DESCRIPTOR_BINDING_UPDATE_UNUSED_WHILE_PENDING_BIT |
                                                             VK_DESCRIPTOR_BINDING_PARTIALLY_BOUND_BIT
                                                       : 0;
  VkDescriptorSetLayoutBindingFlagsCreateInfo flagsInfo = {};
  flagsInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_BINDING_FLAGS_CREATE_INFO;
  flagsInfo.bindingCount = 1;
  flagsInfo.pBindingFlags = &bindingFlags;

  VkDescriptorSetLayoutBinding binding = {};
  binding.binding = 0;
  binding.descriptorType = VK_DESCRIPTOR_TYPE_SAMPLER;
  binding.descriptorCount = Capacity;
  binding.stageFlags = VK_SHADER_STAGE_ALL_GRAPHICS | VK_SHADER_STAGE_COMPUTE_BIT;

  VkDescriptorSetLayoutCreateInfo info = {};
  info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
  info.pNext = &flagsInfo;
  info.flags = legacy ? VK_DESCRIPTOR_SET_LAYOUT_CREATE_UPDATE_AFTER_BIND_POOL_BIT
                      : VK_DESCRIPTOR_SET_LAYOUT_CREATE_DESCRIPTOR_BUFFER_BIT_EXT;
  info.bindingCount = 1;
  info.pBindings = &binding;

  const VexaDeviceFunctions& vk = *m_device.vkd;
  const VkResult result = vk.vkCreateDescriptorSetLayout(vk.device(), &info, nullptr, &m_setLayout);
  if (result != VK_SUCCESS)
    throw VexaError(str::format("Failed to create sampler descriptor set layout: ", result));
}

void VexaSamplerDescriptorHeap::createHeapBuffer() {
  const VexaDeviceFunctions& vk = *m_device.vkd;
  m_descriptorSize = m_device.samplerDescriptorSize;
  VkDeviceSize size = 0;
  vk.vkGetDescriptorSetLayoutSizeEXT(vk.device(), m_setLayout, &size);
  vk.vkGetDescriptorSetLayoutBindingOffsetEXT(vk.device(), m_setLayout, 0, &m_bindingOffset);

  Logger::info(str::format("Creating sampler descriptor heap (", size / 1024, " kB)"));
  VexaBufferCreateInfo info;
  info.size = size;
  info.usage = VK_BUFFER_USAGE_SAMPLER_DESCRIPTOR_BUFFER_BIT_EXT | VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT;
  info.debugName = "Sampler heap";
  m_heapBuffer = m_device.createBuffer(info, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT |
                                                 VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT |
                                                 VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
}

void VexaSamplerDescriptorHeap::createSet() {
  const VexaDeviceFunctions& vk = *m_device.vkd;
  const VkDescriptorPoolSize poolSize = {VK_DESCRIPTOR_TYPE_SAMPLER, Capacity};
  VkDescriptorPoolCreateInfo poolInfo = {};
  poolInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
  poolInfo.flags = VK_DESCRIPTOR_POOL_CREATE_UPDATE_AFTER_BIND_BIT;
  poolInfo.maxSets = 1;
  poolInfo.poolSizeCount = 1;
  poolInfo.pPoolSizes = &poolSize;
  VkResult result = vk.vkCreateDescriptorPool(vk.device(), &poolInfo, nullptr, &m_setPool);
  if (result != VK_SUCCESS)
    throw VexaError(str::format("Failed to create sampler pool: ", result));

  VkDescriptorSetAllocateInfo setInfo = {};
  setInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
  setInfo.descriptorPool = m_setPool;
  setInfo.descriptorSetCount = 1;
  setInfo.pSetLayouts = &m_setLayout;
  result = vk.vkAllocateDescriptorSets(vk.device(), &setInfo, &m_set);
  if (result != VK_SUCCESS)
    throw VexaError(str::format("Failed to allocate sampler descriptor set: ", result));
}

VexaSamplerDescriptor VexaSamplerDescriptorHeap::createSampler(uint32_t slot, const VkSamplerCreateInfo& info) {
  const VexaDeviceFunctions& vk = *m_device.vkd;
  VexaSamplerDescriptor descriptor;
  descriptor.index = uint16_t(slot);
  const VkResult result = vk.vkCreateSampler(vk.device(), &info, nullptr, &descriptor.sampler);
  if (result != VK_SUCCESS)
    throw VexaError(str::format("Failed to create sampler object: ", result));

  if (m_heapBuffer) {
    VkDescriptorGetInfoEXT get = {};
    get.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_GET_INFO_EXT;
    get.type = VK_DESCRIPTOR_TYPE_SAMPLER;
    get.data.pSampler = &descriptor.sampler;
    auto* bytes = static_cast<uint8_t*>(m_heapBuffer->mapAddress());
    vk.vkGetDescriptorEXT(vk.device(), &get, m_descriptorSize, bytes + m_bindingOffset + slot * m_descriptorSize);
  } else {
    const VkDescriptorImageInfo image = {descriptor.sampler, VK_NULL_HANDLE, VK_IMAGE_LAYOUT_UNDEFINED};
    VkWriteDescriptorSet write = {};
    write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
    write.dstSet = m_set;
    write.dstBinding = 0;
    write.dstArrayElement = slot;
    write.descriptorCount = 1;
    write.descriptorType = VK_DESCRIPTOR_TYPE_SAMPLER;
    write.pImageInfo = &image;
    vk.vkUpdateDescriptorSets(vk.device(), 1, &write, 0, nullptr);
  }
  return descriptor;
}

void VexaSamplerDescriptorHeap::destroySampler(const VexaSamplerDescriptor& descriptor) {
  const VexaDeviceFunctions& vk = *m_device.vkd;
  vk.vkDestroySampler(vk.device(), descriptor.sampler, nullptr);
}

VexaSamplerHeapInfo VexaSamplerDescriptorHeap::getSamplerHeapInfo() const {
  if (!m_heapBuffer)
    return {};
  return {m_heapBuffer->handle(), m_heapBuffer->gpuAddress(), 0, m_heapBuffer->length()};
}

}  // namespace vexa
