#pragma once

#include <cstddef>

#include <vulkan/vulkan.h>

#include "vulkan/vulkan_device_functions.h"

namespace vexa {

// Descriptor-buffer model: writes the `size`-byte descriptor of a buffer
// address range into `raw`; a range of 0 bytes gives the null descriptor.
// `format` is that of a texel buffer, else undefined.
void getBufferDescriptor(const VexaDeviceFunctions& vk, VkDescriptorType type, VkDeviceAddress address,
                         VkDeviceSize range, VkFormat format, size_t size, void* raw);

// Descriptor-heap model: the resource descriptor info of a buffer address
// range, which must live until the write; a range of 0 bytes asks for
// the null descriptor.
VkResourceDescriptorInfoEXT bufferResourceInfo(VkDescriptorType type, const VkDeviceAddressRangeEXT& range);

}  // namespace vexa
