#pragma once

#include <vulkan/vulkan.h>

#include "backend/device/adapter.h"
#include "backend/device/builtin_pipelines.h"
#include "backend/device/device_features.h"
#include "backend/device/device_properties.h"
#include "util/rc.h"
#include "vulkan/vulkan_device_functions.h"

namespace vexa {

class VexaDescriptorSizeInfo;

// What the descriptor size table reads of its device; tests change its
// parts to drive the heap model through stand-ins.
struct VexaDescriptorSizeSource {
  static VexaDescriptorSizeSource fromDevice(const VexaDevice& device);

  VexaBindingModel model = VexaBindingModel::Legacy;
  Rc<VexaDeviceFunctions> vkd;
  VkPhysicalDevice physicalDevice = VK_NULL_HANDLE;
  VkPhysicalDeviceDescriptorBufferPropertiesEXT descriptorBuffer = {};
  VkPhysicalDeviceDescriptorHeapPropertiesEXT descriptorHeap = {};
};

struct VexaResourceHeapInfo;

// The resource descriptor heap's facts of a device in the buffer or heap
// model.
VexaResourceHeapInfo resourceHeapInfo(const VexaDescriptorSizeSource& source, const VexaDescriptorSizeInfo& sizes);

}  // namespace vexa
