#pragma once

#include <vulkan/vulkan.h>

#include "backend/device/driver_version.h"

namespace vexa {

struct VexaDeviceExtensions;

// The property block of a device: the decoded driver version, the core and
// Vulkan 1.1 to 1.3 properties, then the properties structure of each row
// of the device-extension table that has one, in table order. Chained like
// the feature block, and likewise relinked to its own structures on copy.
struct VexaDeviceProperties {
  VexaDeviceProperties();
  VexaDeviceProperties(const VexaDeviceProperties& other);
  VexaDeviceProperties& operator=(const VexaDeviceProperties& other);

  Version driverVersion;
  VkPhysicalDeviceProperties2 core;
  VkPhysicalDeviceVulkan11Properties vk11;
  VkPhysicalDeviceVulkan12Properties vk12;
  VkPhysicalDeviceVulkan13Properties vk13;

  VkPhysicalDeviceConservativeRasterizationPropertiesEXT extConservativeRasterization;
  VkPhysicalDeviceCustomBorderColorPropertiesEXT extCustomBorderColor;
  VkPhysicalDeviceDescriptorBufferPropertiesEXT extDescriptorBuffer;
  VkPhysicalDeviceDescriptorHeapPropertiesEXT extDescriptorHeap;
  VkPhysicalDeviceExtendedDynamicState3PropertiesEXT extExtendedDynamicState3;
  VkPhysicalDeviceGraphicsPipelineLibraryPropertiesEXT extGraphicsPipelineLibrary;
  VkPhysicalDeviceLineRasterizationProperties extLineRasterization;
  VkPhysicalDeviceMultiDrawPropertiesEXT extMultiDraw;
  VkPhysicalDeviceRobustness2PropertiesKHR extRobustness2;
  VkPhysicalDeviceSampleLocationsPropertiesEXT extSampleLocations;
  VkPhysicalDeviceTransformFeedbackPropertiesEXT extTransformFeedback;
  VkPhysicalDeviceVertexAttributeDivisorPropertiesEXT extVertexAttributeDivisor;
  VkPhysicalDeviceFaultPropertiesKHR khrDeviceFault;
  VkPhysicalDeviceMaintenance5Properties khrMaintenance5;
  VkPhysicalDeviceMaintenance6Properties khrMaintenance6;
  VkPhysicalDeviceMaintenance7PropertiesKHR khrMaintenance7;
  VkPhysicalDeviceMaintenance9PropertiesKHR khrMaintenance9;
  VkPhysicalDeviceMaintenance10PropertiesKHR khrMaintenance10;
  VkPhysicalDeviceInfoPropertiesINTEL intelDeviceInfo;
};

// Chains the block like the feature block: the Vulkan 1.3, 1.2 and 1.1
// structures behind VkPhysicalDeviceProperties2, then the properties
// structure of each present extension put in front, in table order.
void buildPropertyChain(VexaDeviceProperties& properties, const VexaDeviceExtensions& extensions);

}  // namespace vexa
