#include "backend/memory/descriptor_raw_writes.h"

namespace vexa {

void getBufferDescriptor(const VexaDeviceFunctions& vk, VkDescriptorType type, VkDeviceAddress address,
                         VkDeviceSize range, VkFormat format, size_t size, void* raw) {
  VkDescriptorAddressInfoEXT addressInfo = {};
  addressInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_ADDRESS_INFO_EXT;
  addressInfo.address = address;
  addressInfo.range = range;
  addressInfo.format = format;

  VkDescriptorGetInfoEXT info = {};
  info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_GET_INFO_EXT;
  info.type = type;
  // Every buffer member of the union is the same pointer.
  info.data.pStorageBuffer = range ? &addressInfo : nullptr;
  vk.vkGetDescriptorEXT(vk.device(), &info, size, raw);
}

VkResourceDescriptorInfoEXT bufferResourceInfo(VkDescriptorType type, const VkDeviceAddressRangeEXT& range) {
  VkResourceDescriptorInfoEXT info = {};
  info.sType = VK_STRUCTURE_TYPE_RESOURCE_DESCRIPTOR_INFO_EXT;
  info.type = type;
  info.data.pAddressRange = range.size ? &range : nullptr;
  return info;
}

}  // namespace vexa
