/*
 * Stores sampler descriptors by slot in one of three forms, picked once from the device's binding
 * model. The constructor builds either a descriptor set or a mapped buffer; createSampler then
 * makes the Vulkan sampler and writes its descriptor into that storage, and destroySampler gives
 * the object back. In the heap model a custom border colour also passes through m_borderColors,
 * which ties its registered index to the slot until the sampler is destroyed. Slot numbers come
 * from the caller and are not checked against Capacity here.
 */
#include "backend/memory/sampler_descriptor_heap.h"

#include "util/error.h"
#include "util/format.h"
#include "util/log.h"
#include "vulkan/vulkan_print.h"

namespace vexa {

// Keeps a reference to `device`, not a copy, so the device info must outlive this object.
VexaSamplerDescriptorHeap::VexaSamplerDescriptorHeap(const VexaSamplerDeviceInfo& device)
    : m_device(device), m_borderColors(device.vkd, device.borderColorLimit) {
  try {
    // The heap model needs no set layout: its descriptor positions follow from the reserved size
    // and the descriptor size alone.
    if (device.model == VexaBindingModel::DescriptorHeap) {
      createHeapModelHeap();
      return;
    }
    // Comes first in both remaining models: the buffer's size and binding offset are queried from
    // the layout, and the set is allocated with it.
    createSetLayout();
    if (device.model == VexaBindingModel::DescriptorBuffer)
      createBufferModelHeap();
    else
      createSet();
  } catch (const VexaError&) {
    // A constructor that throws never reaches its destructor, so what was already made is
    // destroyed here.
    destroy();
    throw;
  }
}

VexaSamplerDescriptorHeap::~VexaSamplerDescriptorHeap() {
  destroy();
}

// Works on a half-built object too, since Vulkan ignores null handles on destruction. The set has
// no call of its own because it goes with its pool.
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
  // Chained in both models; for the buffer model the flags are simply 0.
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
  // Vulkan wants the update-after-bind flag on the layout when a binding uses it, and the
  // descriptor-buffer flag before it will report the layout's size and offsets. The two cannot be
  // combined, hence one per model.
  info.flags = legacy ? VK_DESCRIPTOR_SET_LAYOUT_CREATE_UPDATE_AFTER_BIND_POOL_BIT
                      : VK_DESCRIPTOR_SET_LAYOUT_CREATE_DESCRIPTOR_BUFFER_BIT_EXT;
  info.bindingCount = 1;
  info.pBindings = &binding;

  const VexaDeviceFunctions& vk = *m_device.vkd;
  const VkResult result = vk.vkCreateDescriptorSetLayout(vk.device(), &info, nullptr, &m_setLayout);
  if (result != VK_SUCCESS)
    throw VexaError(str::format("Failed to create sampler descriptor set layout: ", result));
}

// Leaves the layout in memory to the driver: it reports the total size and where binding 0 starts,
// and slots follow from there in steps of the descriptor size.
void VexaSamplerDescriptorHeap::createBufferModelHeap() {
  const VexaDeviceFunctions& vk = *m_device.vkd;
  m_descriptorSize = m_device.samplerDescriptorSize;
  VkDeviceSize size = 0;
  vk.vkGetDescriptorSetLayoutSizeEXT(vk.device(), m_setLayout, &size);
  vk.vkGetDescriptorSetLayoutBindingOffsetEXT(vk.device(), m_setLayout, 0, &m_bindingOffset);
  createHeapBuffer(size, VK_BUFFER_USAGE_SAMPLER_DESCRIPTOR_BUFFER_BIT_EXT | VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT);
}

void VexaSamplerDescriptorHeap::createHeapModelHeap() {
  m_descriptorSize = m_device.samplerDescriptorSize;
  m_reservedSize = m_device.samplerHeapReservedSize;
  // Descriptors start right behind the reserved bytes. With 256 reserved and 32 per descriptor,
  // slot 3 lies at 256 + 3 * 32 = 352, and the buffer takes 2048 * 32 + 256 = 65792 bytes.
  m_bindingOffset = m_reservedSize;
  createHeapBuffer(Capacity * m_descriptorSize + m_reservedSize,
                   VK_BUFFER_USAGE_DESCRIPTOR_HEAP_BIT_EXT | VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT);
}

void VexaSamplerDescriptorHeap::createHeapBuffer(VkDeviceSize size, VkBufferUsageFlags usage) {
  Logger::info(str::format("Creating sampler descriptor heap (", size / 1024, " kB)"));
  VexaBufferCreateInfo info;
  info.size = size;
  info.usage = usage;
  info.debugName = "Sampler heap";
  // Descriptors are written by the CPU through the mapped address; coherent memory makes those
  // writes visible without a flush.
  m_heapBuffer = m_device.createBuffer(info, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT |
                                                 VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT |
                                                 VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
}

void VexaSamplerDescriptorHeap::createSet() {
  const VexaDeviceFunctions& vk = *m_device.vkd;
  const VkDescriptorPoolSize poolSize = {VK_DESCRIPTOR_TYPE_SAMPLER, Capacity};
  VkDescriptorPoolCreateInfo poolInfo = {};
  poolInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
  // Must match the layout's update-after-bind flag, or the set could not be allocated from this
  // pool.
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

// Creates the sampler object first, since the buffer and legacy models derive the descriptor from
// its handle. If that fails in those models, the throw comes before the slot's storage is touched.
VexaSamplerDescriptor VexaSamplerDescriptorHeap::createSampler(uint32_t slot, const VkSamplerCreateInfo& info) {
  const VexaDeviceFunctions& vk = *m_device.vkd;
  VexaSamplerDescriptor descriptor;
  // Slots below Capacity (at most 2047) fit in 16 bits.
  descriptor.index = uint16_t(slot);
  const bool heapModel = m_device.model == VexaBindingModel::DescriptorHeap;
  const VkResult result = vk.vkCreateSampler(vk.device(), &info, nullptr, &descriptor.sampler);
  if (result != VK_SUCCESS) {
    // Shaders of the heap model read the heap's bytes, never the object.
    if (!heapModel)
      throw VexaError(str::format("Failed to create sampler object: ", result));
    Logger::warn(str::format("Failed to create legacy sampler object: ", result));
    // Later destruction of this descriptor then passes a null handle, which Vulkan ignores.
    descriptor.sampler = VK_NULL_HANDLE;
  }

  if (heapModel) {
    // Takes the create info rather than the handle, which is why a missing sampler object does no
    // harm here. The handle goes along only to be destroyed if the write fails.
    writeHeapDescriptor(slot, info, descriptor.sampler);
  } else if (m_heapBuffer) {
    VkDescriptorGetInfoEXT get = {};
    get.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_GET_INFO_EXT;
    get.type = VK_DESCRIPTOR_TYPE_SAMPLER;
    get.data.pSampler = &descriptor.sampler;
    auto* bytes = static_cast<uint8_t*>(m_heapBuffer->mapAddress());
    // The driver writes m_descriptorSize bytes straight into the mapped buffer, at the place
    // heapBuffer(), bindingOffset() and descriptorSize() describe to other code.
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

// Translates a custom border colour into a registered index, then writes the descriptor into the
// mapped heap. On failure it undoes both the registration and the sampler object before it throws,
// because the caller never gets a descriptor to destroy.
void VexaSamplerDescriptorHeap::writeHeapDescriptor(uint32_t slot, const VkSamplerCreateInfo& info,
                                                    VkSampler sampler) {
  // The caller's info is const, so the changes go into a copy. `index` is chained into that copy
  // and therefore has to live until the write below.
  VkSamplerCreateInfo copy = info;
  VkSamplerCustomBorderColorIndexCreateInfoEXT index = {};
  for (auto* next = static_cast<const VkBaseInStructure*>(info.pNext); next; next = next->pNext) {
    if (next->sType != VK_STRUCTURE_TYPE_SAMPLER_CUSTOM_BORDER_COLOR_CREATE_INFO_EXT)
      continue;
    index.index = m_borderColors.registerColor(
        slot, *reinterpret_cast<const VkSamplerCustomBorderColorCreateInfoEXT*>(next));
    if (index.index != VexaBorderColorRegistry::None) {
      index.sType = VK_STRUCTURE_TYPE_SAMPLER_CUSTOM_BORDER_COLOR_INDEX_CREATE_INFO_EXT;
      // Put in front of the caller's chain, which stays intact behind it.
      index.pNext = copy.pNext;
      copy.pNext = &index;
    } else {
      // Without an index the custom colour cannot be used, so the sampler falls back to
      // transparent black of the same kind, integer or float. The slot then holds None, and
      // releasing it later does nothing.
      copy.borderColor = copy.borderColor == VK_BORDER_COLOR_INT_CUSTOM_EXT ? VK_BORDER_COLOR_INT_TRANSPARENT_BLACK
                                                                            : VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK;
    }
    break;
  }

  const VexaDeviceFunctions& vk = *m_device.vkd;
  auto* bytes = static_cast<uint8_t*>(m_heapBuffer->mapAddress());
  VkHostAddressRangeEXT destination = {bytes + m_reservedSize + slot * m_descriptorSize, size_t(m_descriptorSize)};
  const VkResult result = vk.vkWriteSamplerDescriptorsEXT(vk.device(), 1, &copy, &destination);
  if (result != VK_SUCCESS) {
    // The slot stays empty: nothing of this sampler may outlive the throw.
    m_borderColors.release(slot);
    vk.vkDestroySampler(vk.device(), sampler, nullptr);
    throw VexaError(str::format("Failed to write Vulkan sampler descriptor: ", result));
  }
}

// Only the heap model registers colours, so only there is the slot's share given back.
void VexaSamplerDescriptorHeap::destroySampler(const VexaSamplerDescriptor& descriptor) {
  const VexaDeviceFunctions& vk = *m_device.vkd;
  if (m_device.model == VexaBindingModel::DescriptorHeap)
    m_borderColors.release(descriptor.index);
  vk.vkDestroySampler(vk.device(), descriptor.sampler, nullptr);
}

// All zero in the legacy model, which has no buffer. The size covers the whole buffer, reserved
// bytes included.
VexaSamplerHeapInfo VexaSamplerDescriptorHeap::getSamplerHeapInfo() const {
  if (!m_heapBuffer)
    return {};
  return {m_heapBuffer->handle(), m_heapBuffer->gpuAddress(), m_reservedSize, m_heapBuffer->length()};
}

}  // namespace vexa
