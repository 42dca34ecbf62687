#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <vulkan/vulkan.h>

#include "backend/device/device_extensions.h"
#include "backend/device/device_features.h"
#include "backend/device/device_properties.h"
#include "backend/device/device_queues.h"
#include "backend/device/options.h"
#include "vulkan/vulkan_instance_functions.h"

namespace vexa {

// One row of the feature table resolved for a record: the feature's value
// in the supported and enabled blocks and, for an extension feature, the
// extension's entries in the supported and enabled extension tables.
struct VexaDeviceFeatureEntry {
  const VkExtensionProperties* supportedExtension;
  const VkExtensionProperties* enabledExtension;
  const VkBool32* supportedFeature;
  const VkBool32* enabledFeature;
  bool required;
  const char* name;
};

// Everything the backend knows about one physical device and everything it
// will ask of it: properties, supported features (after the driver
// corrections) and the subset to enable, the extensions of interest and
// those to enable, memory properties, queue families and the queues to
// create. Built in one go from the driver's answers and read-only after.
//
// The record points into itself (feature and property chains, the enabled
// extension list, queue priorities), so it is neither copied nor moved. A
// device keeps copies of its feature and property blocks, whose chains link
// their own structures.
class VexaDeviceCapabilities {
public:
  // Queries the driver through the instance's function table; `options`
  // and `debugFlags` (a VexaDebugFlag mask) are the instance's and steer the
  // corrections. With `importInfo` the record describes a device created
  // elsewhere: extensions, features and queue counts are limited to what
  // that creation enabled. `safeMode` marks the retry of a failed device
  // creation; no correction depends on it. Never throws on driver answers: a
  // device below Vulkan 1.3 yields a record with only its core properties,
  // and failing queries leave their parts empty.
  VexaDeviceCapabilities(const VexaInstanceFunctions& vk, const VexaOptions& options, uint32_t debugFlags,
                         VkPhysicalDevice device, const VkDeviceCreateInfo* importInfo, bool safeMode);

  VexaDeviceCapabilities(const VexaDeviceCapabilities&) = delete;
  VexaDeviceCapabilities& operator=(const VexaDeviceCapabilities&) = delete;

  const VexaDeviceProperties& properties() const { return m_properties; }
  const VexaDeviceFeatures& featuresSupported() const { return m_featuresSupported; }
  const VexaDeviceFeatures& featuresEnabled() const { return m_featuresEnabled; }
  const VexaDeviceExtensions& extensionsSupported() const { return m_extensionsSupported; }
  const VexaDeviceExtensions& extensionsEnabled() const { return m_extensionsEnabled; }
  const VkPhysicalDeviceMemoryProperties2& memoryProperties() const { return m_memoryProperties; }
  // Filled only when the device has VK_EXT_memory_budget.
  const VkPhysicalDeviceMemoryBudgetPropertiesEXT& memoryBudget() const { return m_memoryBudget; }
  const VexaQueueSelection& graphicsQueue() const { return m_queues.graphics; }
  const VexaQueueSelection& transferQueue() const { return m_queues.transfer; }
  const VexaQueueSelection& sparseQueue() const { return m_queues.sparse; }
  bool hasMeshShader() const { return m_hasMeshShader; }
  bool hasShaderFragmentMask() const { return m_hasShaderFragmentMask; }
  const std::vector<VexaQueueFamily>& queueFamilies() const { return m_queueFamilies; }
  // The extensions to pass to vkCreateDevice, in enabling order.
  const std::vector<const VkExtensionProperties*>& enabledExtensionList() const { return m_enabledExtensionList; }

  // The 168 rows of the feature table for this record.
  std::vector<VexaDeviceFeatureEntry> getFeatureTable() const;

  // Two-call form: with `data` null stores the block size in `size`;
  // otherwise copies min(*size, block size) bytes of the enabled features,
  // lowering *size to that, and returns whether the whole block was copied.
  // The copy's chain links point into the copy; links into a part that was
  // not copied are cut.
  bool getEnabledFeatures(uint32_t* size, void* data) const;

  // Two-call form over the enabled extension list.
  bool getEnabledExtensions(uint32_t* count, VkExtensionProperties* data) const;

  // Two-call form over the queue records: copies flags, family and queue
  // count, and the priorities into a caller's non-null pQueuePriorities as
  // far as its queueCount allows (false when it was too small). The
  // caller's sType and pNext stay.
  bool getQueueCreateInfos(uint32_t* count, VkDeviceQueueCreateInfo* infos) const;

  uint32_t findQueueFamily(VkQueueFlags mask, VkQueueFlags flags) const;

  // The first unmet minimum requirement, or nothing.
  std::optional<std::string> findMissingRequirement() const;

  // True when the device meets the minimum. Otherwise copies at most
  // bufferSize - 1 characters of the reason into `buffer` (zeroed by the
  // caller, so the text stays terminated) and returns false.
  bool checkSupport(uint32_t bufferSize, char* buffer) const;

  // Logs the record's report at info level, as one message.
  void logCapabilities() const;

private:
  void queryExtensions(const VexaInstanceFunctions& vk, VkPhysicalDevice device, const VkDeviceCreateInfo* importInfo);
  void queryFeatures(const VexaInstanceFunctions& vk, VkPhysicalDevice device, const VkDeviceCreateInfo* importInfo);
  void queryProperties(const VexaInstanceFunctions& vk, VkPhysicalDevice device);
  void queryQueueFamilies(const VexaInstanceFunctions& vk, VkPhysicalDevice device,
                          const VkDeviceCreateInfo* importInfo);
  void queryMemory(const VexaInstanceFunctions& vk, VkPhysicalDevice device);
  void adjustFeatures(const VexaOptions& options, uint32_t debugFlags);
  void enableFeatures();
  void selectQueues();

  VexaDeviceProperties m_properties;
  VexaDeviceFeatures m_featuresSupported;
  VexaDeviceFeatures m_featuresEnabled;
  VexaDeviceExtensions m_extensionsSupported;
  VexaDeviceExtensions m_extensionsEnabled;
  VkPhysicalDeviceMemoryProperties2 m_memoryProperties = {};
  VkPhysicalDeviceMemoryBudgetPropertiesEXT m_memoryBudget = {};
  VexaQueueChoice m_queues;
  bool m_hasMeshShader = false;
  bool m_hasShaderFragmentMask = false;
  std::vector<const VkExtensionProperties*> m_enabledExtensionList;
  std::vector<VexaQueueFamily> m_queueFamilies;
  std::vector<VkDeviceQueueCreateInfo> m_queueCreateInfos;
  std::vector<float> m_queuePriorities;
};

}  // namespace vexa
