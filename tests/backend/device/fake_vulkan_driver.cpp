/*
 * Implements enough of a Vulkan driver in memory for device and resource code to run without a
 * GPU. Constructing a FakeVulkanDriver publishes it through a file-wide pointer; callers then
 * start at the fake vkGetInstanceProcAddr and obtain the other functions by name. Those functions
 * answer from the driver's configured devices and hooks, and append what they are asked to create
 * to its record lists. A handle encodes a position in such a list, so records are marked destroyed
 * rather than erased. Tests set the answers before the calls and read the records afterwards.
 */
#include "backend/device/fake_vulkan_driver.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "vulkan/vulkan_handle.h"

namespace vexa::test {

namespace {

// Set by the FakeVulkanDriver constructor and cleared by its destructor. The latest driver
// constructed wins. Most functions below use it without a check, so the driver has to outlive
// every call made through its function pointers.
FakeVulkanDriver* g_driver = nullptr;

// Handles are small tagged numbers, so a test can tell them apart and the
// driver can map them back to its records.
constexpr uintptr_t InstanceTag = 0x10000;
// The tags lie 0x10000 apart and handles step by 0x100, so one tag has room for indices 0 to 254
// before its numbers would reach the next tag.
constexpr uintptr_t PhysicalDeviceTag = 0x20000;
constexpr uintptr_t DeviceTag = 0x30000;
constexpr uintptr_t QueueTag = 0x40000;
constexpr uintptr_t MessengerTag = 0x50000;

// Index 0 becomes tag + 0x100, not the bare tag, so physical device 0 is 0x20100 and device 1 is
// 0x30200.
template <typename Handle>
Handle makeHandle(uintptr_t tag, size_t index) {
  return reinterpret_cast<Handle>(tag + 0x100 * (index + 1));
}

// The inverse of makeHandle: 0x20300 with the physical device tag gives 0x300 / 0x100 - 1 = 2. It
// does not check the tag, so callers test it with hasTag first or rely on a handle that has
// already been resolved.
template <typename Handle>
size_t handleIndex(uintptr_t tag, Handle handle) {
  return (reinterpret_cast<uintptr_t>(handle) - tag) / 0x100 - 1;
}

// Both bounds are exclusive: the bare tag is no handle, and tag + 0x10000 already belongs to the
// next kind. A null handle fails for every tag.
template <typename Handle>
bool hasTag(uintptr_t tag, Handle handle) {
  const uintptr_t value = reinterpret_cast<uintptr_t>(handle);
  return value > tag && value < tag + 0x10000;
}

// Same numbering as makeHandle but as a 64-bit integer, because non-dispatchable handles are
// pointers on 64-bit targets and plain integers on 32-bit ones. The caller casts the result.
uint64_t nonDispatchable(uintptr_t tag, size_t index) {
  return uint64_t(tag + 0x100 * (index + 1));
}

// Finds the configured device behind a handle, or null without a driver, for another kind of
// handle, or for an index past the list. The query functions below dereference the result
// directly, so they need the handle of a configured device. The pointer goes stale when a test
// adds devices.
FakePhysicalDevice* device(VkPhysicalDevice handle) {
  if (!g_driver || !hasTag(PhysicalDeviceTag, handle))
    return nullptr;
  const size_t index = handleIndex(PhysicalDeviceTag, handle);
  return index < g_driver->devices.size() ? &g_driver->devices[index] : nullptr;
}

// The two-call form of the list queries.
template <typename T>
VkResult answerList(const std::vector<T>& items, uint32_t* count, T* data) {
  // Without an array this is the count call; it reports the full size whatever *count held.
  if (!data) {
    *count = uint32_t(items.size());
    return VK_SUCCESS;
  }
  // The caller's *count is the room in its array. With 5 items and room for 3, three are copied,
  // *count stays 3 and VK_INCOMPLETE tells the caller to ask again.
  const uint32_t n = std::min<uint32_t>(*count, uint32_t(items.size()));
  std::copy_n(items.begin(), n, data);
  *count = n;
  return n < items.size() ? VK_INCOMPLETE : VK_SUCCESS;
}

// snprintf cuts a name that is too long and still terminates it, and the zeroed record leaves no
// stray bytes behind the name.
VkExtensionProperties extension(const char* name, uint32_t specVersion) {
  VkExtensionProperties result = {};
  std::snprintf(result.extensionName, sizeof(result.extensionName), "%s", name);
  result.specVersion = specVersion;
  return result;
}

// Copies everything behind the structure header, so the caller's sType and
// pNext stay.
void fillBody(void* target, const void* source, size_t size) {
  // Source and target must have the same structure type and be at least size bytes long. Copying
  // the header too would replace the caller's pNext and cut off the rest of its chain.
  std::memcpy(static_cast<char*>(target) + sizeof(VkBaseOutStructure),
              static_cast<const char*>(source) + sizeof(VkBaseOutStructure), size - sizeof(VkBaseOutStructure));
}

// The answers a device has for a structure type: its size and values, or
// null for a type it does not know.
std::pair<const void*, size_t> featureAnswer(const FakePhysicalDevice& dev, VkStructureType sType) {
  // The core 1.1 to 1.3 structures are members of the device, so they are matched here; extension
  // structures come from the device's map below. Feature and property structures share this one
  // lookup.
  switch (sType) {
    case VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_1_FEATURES:
      return {&dev.features11, sizeof(dev.features11)};
    case VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES:
      return {&dev.features12, sizeof(dev.features12)};
    case VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES:
      return {&dev.features13, sizeof(dev.features13)};
    case VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_1_PROPERTIES:
      return {&dev.properties11, sizeof(dev.properties11)};
    case VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_PROPERTIES:
      return {&dev.properties12, sizeof(dev.properties12)};
    case VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_PROPERTIES:
      return {&dev.properties13, sizeof(dev.properties13)};
    default:
      break;
  }
  // The size is in bytes, though the values are stored as words. The returned pointer leads into
  // the device, so it holds only while that device's structures stay unchanged.
  auto entry = dev.structures.find(sType);
  if (entry == dev.structures.end())
    return {nullptr, 0};
  return {entry->second.words.data(), entry->second.size};
}

// Walks the caller's chain and fills the structures the device knows. An unknown structure keeps
// whatever the caller put there, so callers should zero their structures before the query.
void answerChain(const FakePhysicalDevice& dev, void* pNext) {
  for (auto* s = static_cast<VkBaseOutStructure*>(pNext); s; s = s->pNext) {
    auto [answer, size] = featureAnswer(dev, s->sType);
    if (answer)
      fillBody(s, answer, size);
  }
}

VKAPI_ATTR VkResult VKAPI_CALL enumerateInstanceVersion(uint32_t* version) {
  *version = VK_API_VERSION_1_3;
  return VK_SUCCESS;
}

VKAPI_ATTR VkResult VKAPI_CALL enumerateInstanceLayerProperties(uint32_t* count, VkLayerProperties* data) {
  return answerList(g_driver->instanceLayers, count, data);
}

VKAPI_ATTR VkResult VKAPI_CALL enumerateInstanceExtensionProperties(const char* layer, uint32_t* count,
                                                                     VkExtensionProperties* data) {
  // Layers have no extension lists of their own here, so naming any layer fails, even one that is
  // listed in instanceLayers.
  if (layer) {
    *count = 0;
    return VK_ERROR_LAYER_NOT_PRESENT;
  }
  return answerList(g_driver->instanceExtensions, count, data);
}

// Plays back a configured result, then checks the requested names against the driver's lists and
// records the request. Unlike createDevice, it records only successful requests, so a failed
// attempt leaves no trace in the instances list.
VKAPI_ATTR VkResult VKAPI_CALL createInstance(const VkInstanceCreateInfo* info, const VkAllocationCallbacks*,
                                              VkInstance* instance) {
  VkResult result = g_driver->createInstanceResult;
  // Queued results are used up one per call and take precedence over createInstanceResult. With a
  // queue of one error and one VK_SUCCESS, the first call fails and the second goes on to the name
  // checks.
  if (!g_driver->createInstanceResults.empty()) {
    result = g_driver->createInstanceResults.front();
    g_driver->createInstanceResults.erase(g_driver->createInstanceResults.begin());
  }
  if (result != VK_SUCCESS)
    return result;
  FakeVulkanDriver::InstanceRecord record;
  if (const VkApplicationInfo* app = info->pApplicationInfo) {
    // Vulkan allows both names to be null, and constructing a std::string from null is undefined,
    // so null is stored as an empty string.
    record.applicationName = app->pApplicationName ? app->pApplicationName : "";
    record.applicationVersion = app->applicationVersion;
    record.engineName = app->pEngineName ? app->pEngineName : "";
    record.engineVersion = app->engineVersion;
    record.apiVersion = app->apiVersion;
  }
  for (uint32_t i = 0; i < info->enabledLayerCount; i++)
    record.layers.push_back(info->ppEnabledLayerNames[i]);
  // Extensions are checked before layers, so a request with an unknown name of each kind reports
  // the extension.
  for (uint32_t i = 0; i < info->enabledExtensionCount; i++) {
    const char* name = info->ppEnabledExtensionNames[i];
    const bool listed =
        std::any_of(g_driver->instanceExtensions.begin(), g_driver->instanceExtensions.end(),
                    [&](const VkExtensionProperties& e) { return std::strcmp(e.extensionName, name) == 0; });
    if (!listed)
      return VK_ERROR_EXTENSION_NOT_PRESENT;
    record.extensions.push_back(name);
  }
  for (const std::string& layer : record.layers) {
    const bool listed = std::any_of(g_driver->instanceLayers.begin(), g_driver->instanceLayers.end(),
                                    [&](const VkLayerProperties& l) { return layer == l.layerName; });
    if (!listed)
      return VK_ERROR_LAYER_NOT_PRESENT;
  }
  // The handle is made from the record's position, so the push has to come first and records must
  // not be erased or reordered later.
  g_driver->instances.push_back(record);
  *instance = makeHandle<VkInstance>(InstanceTag, g_driver->instances.size() - 1);
  return VK_SUCCESS;
}

// A null handle is ignored, as Vulkan requires. The record is only marked, which keeps the indices
// of later instances valid.
VKAPI_ATTR void VKAPI_CALL destroyInstance(VkInstance instance, const VkAllocationCallbacks*) {
  if (hasTag(InstanceTag, instance))
    g_driver->instances.at(handleIndex(InstanceTag, instance)).destroyed = true;
}

VKAPI_ATTR VkResult VKAPI_CALL enumeratePhysicalDevices(VkInstance, uint32_t* count, VkPhysicalDevice* data) {
  if (g_driver->enumerateResult != VK_SUCCESS)
    return g_driver->enumerateResult;
  std::vector<VkPhysicalDevice> handles;
  for (size_t i = 0; i < g_driver->devices.size(); i++)
    handles.push_back(FakeVulkanDriver::physicalDeviceHandle(i));
  // Affects only the call that fetches handles. With two devices and *count 2, one handle is
  // written and VK_INCOMPLETE returned; the counter then drops, so a caller that retries gets the
  // full list in the end. The check for an empty list keeps size() - 1 from wrapping around.
  if (data && g_driver->incompleteEnumerations && !handles.empty()) {
    // The count call saw one device fewer than there now are.
    g_driver->incompleteEnumerations--;
    *count = std::min<uint32_t>(*count, uint32_t(handles.size() - 1));
    std::copy_n(handles.begin(), *count, data);
    return VK_INCOMPLETE;
  }
  return answerList(handles, count, data);
}

VKAPI_ATTR void VKAPI_CALL getPhysicalDeviceProperties(VkPhysicalDevice handle, VkPhysicalDeviceProperties* out) {
  *out = device(handle)->properties;
}

// The base structure gets the core properties and the chained ones are answered by type, so one
// call can return driver id, UUID and subgroup sizes together.
VKAPI_ATTR void VKAPI_CALL getPhysicalDeviceProperties2(VkPhysicalDevice handle, VkPhysicalDeviceProperties2* out) {
  const FakePhysicalDevice& dev = *device(handle);
  out->properties = dev.properties;
  answerChain(dev, out->pNext);
}

VKAPI_ATTR void VKAPI_CALL getPhysicalDeviceFeatures(VkPhysicalDevice handle, VkPhysicalDeviceFeatures* out) {
  *out = device(handle)->features;
}

VKAPI_ATTR void VKAPI_CALL getPhysicalDeviceFeatures2(VkPhysicalDevice handle, VkPhysicalDeviceFeatures2* out) {
  const FakePhysicalDevice& dev = *device(handle);
  out->features = dev.features;
  answerChain(dev, out->pNext);
}

VKAPI_ATTR VkResult VKAPI_CALL enumerateDeviceExtensionProperties(VkPhysicalDevice handle, const char* layer,
                                                                   uint32_t* count, VkExtensionProperties* data) {
  const FakePhysicalDevice& dev = *device(handle);
  if (layer) {
    *count = 0;
    return VK_ERROR_LAYER_NOT_PRESENT;
  }
  // The configured failure hits the count call as well as the fetching call, and leaves *count as
  // the caller set it.
  if (dev.extensionListResult != VK_SUCCESS)
    return dev.extensionListResult;
  return answerList(dev.extensions, count, data);
}

// Written out instead of using answerList because each array element carries its own pNext chain,
// which a plain copy would overwrite.
VKAPI_ATTR void VKAPI_CALL getPhysicalDeviceQueueFamilyProperties2(VkPhysicalDevice handle, uint32_t* count,
                                                                   VkQueueFamilyProperties2* data) {
  const FakePhysicalDevice& dev = *device(handle);
  if (!data) {
    *count = uint32_t(dev.queueFamilies.size());
    return;
  }
  *count = std::min<uint32_t>(*count, uint32_t(dev.queueFamilies.size()));
  for (uint32_t i = 0; i < *count; i++) {
    data[i].queueFamilyProperties = dev.queueFamilies[i];
    for (auto* s = static_cast<VkBaseOutStructure*>(data[i].pNext); s; s = s->pNext) {
      // The mask list may be shorter than the family list. A family without an entry reports 0,
      // meaning no other family can take over its optimal images without a transfer.
      if (s->sType == VK_STRUCTURE_TYPE_QUEUE_FAMILY_OWNERSHIP_TRANSFER_PROPERTIES_KHR) {
        reinterpret_cast<VkQueueFamilyOwnershipTransferPropertiesKHR*>(s)->optimalImageTransferToQueueFamilies =
            i < dev.optimalImageTransferToQueueFamilies.size() ? dev.optimalImageTransferToQueueFamilies[i] : 0;
      }
    }
  }
}

VKAPI_ATTR void VKAPI_CALL getPhysicalDeviceQueueFamilyProperties(VkPhysicalDevice handle, uint32_t* count,
                                                                  VkQueueFamilyProperties* data) {
  // The Vulkan function returns nothing, so a short array shows only in the reduced *count.
  answerList(device(handle)->queueFamilies, count, data);
}

VKAPI_ATTR void VKAPI_CALL getPhysicalDeviceMemoryProperties2(VkPhysicalDevice handle,
                                                              VkPhysicalDeviceMemoryProperties2* out) {
  const FakePhysicalDevice& dev = *device(handle);
  out->memoryProperties = dev.memory;
  for (auto* s = static_cast<VkBaseOutStructure*>(out->pNext); s; s = s->pNext) {
    // The budget is filled in only for callers that chain this structure. Both arrays are copied
    // whole, including the entries of heaps the device does not have.
    if (s->sType == VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MEMORY_BUDGET_PROPERTIES_EXT) {
      auto* budget = reinterpret_cast<VkPhysicalDeviceMemoryBudgetPropertiesEXT*>(s);
      std::copy(std::begin(dev.heapBudget), std::end(dev.heapBudget), budget->heapBudget);
      std::copy(std::begin(dev.heapUsage), std::end(dev.heapUsage), budget->heapUsage);
    }
  }
}

VKAPI_ATTR void VKAPI_CALL getPhysicalDeviceMemoryProperties(VkPhysicalDevice handle,
                                                             VkPhysicalDeviceMemoryProperties* out) {
  *out = device(handle)->memory;
}

VKAPI_ATTR void VKAPI_CALL getPhysicalDeviceFormatProperties2(VkPhysicalDevice handle, VkFormat format,
                                                              VkFormatProperties2* out) {
  const FakePhysicalDevice& dev = *device(handle);
  auto entry = dev.formats.find(format);
  // A format the test did not configure has no features at all, which callers read as unsupported.
  const VkFormatProperties3 answer = entry != dev.formats.end() ? entry->second : VkFormatProperties3{};
  // The older structure has 32-bit flags and the configured answer 64-bit ones, so the casts drop
  // the upper half. The full flags reach the caller through the chained VkFormatProperties3 below.
  out->formatProperties.linearTilingFeatures = VkFormatFeatureFlags(answer.linearTilingFeatures);
  out->formatProperties.optimalTilingFeatures = VkFormatFeatureFlags(answer.optimalTilingFeatures);
  out->formatProperties.bufferFeatures = VkFormatFeatureFlags(answer.bufferFeatures);
  for (auto* s = static_cast<VkBaseOutStructure*>(out->pNext); s; s = s->pNext) {
    if (s->sType == VK_STRUCTURE_TYPE_FORMAT_PROPERTIES_3)
      fillBody(s, &answer, sizeof(answer));
  }
}

// The image description is not looked at: each device has one answer for every format, usage and
// tiling. To test an unsupported combination, set imageFormatResult to an error.
VKAPI_ATTR VkResult VKAPI_CALL getPhysicalDeviceImageFormatProperties2(VkPhysicalDevice handle,
                                                                       const VkPhysicalDeviceImageFormatInfo2*,
                                                                       VkImageFormatProperties2* out) {
  const FakePhysicalDevice& dev = *device(handle);
  if (dev.imageFormatResult != VK_SUCCESS)
    return dev.imageFormatResult;
  out->imageFormatProperties = dev.imageFormat;
  for (auto* s = static_cast<VkBaseOutStructure*>(out->pNext); s; s = s->pNext) {
    // Only the feature flags are written; the handle type masks of the structure stay as the
    // caller left them.
    if (s->sType == VK_STRUCTURE_TYPE_EXTERNAL_IMAGE_FORMAT_PROPERTIES) {
      reinterpret_cast<VkExternalImageFormatProperties*>(s)->externalMemoryProperties.externalMemoryFeatures =
          dev.externalMemoryFeatures;
    }
  }
  return VK_SUCCESS;
}

VKAPI_ATTR void VKAPI_CALL getPhysicalDeviceExternalSemaphoreProperties(
    VkPhysicalDevice handle, const VkPhysicalDeviceExternalSemaphoreInfo* info, VkExternalSemaphoreProperties* out) {
  const FakePhysicalDevice& dev = *device(handle);
  out->externalSemaphoreFeatures = dev.externalSemaphoreFeatures;
  // A device without semaphore sharing reports empty masks. Otherwise both masks name just the
  // handle type that was asked about.
  out->exportFromImportedHandleTypes = dev.externalSemaphoreFeatures ? info->handleType : 0;
  out->compatibleHandleTypes = out->exportFromImportedHandleTypes;
}

// A feature the device does not support fails device creation, as
// VK_ERROR_FEATURE_NOT_PRESENT does on a real driver.
bool supportsAll(const VkBool32* enabled, const VkBool32* supported, size_t count) {
  // Treats a structure body as an array of VkBool32. Asking for less than the device supports
  // passes; the first enabled value without support fails.
  for (size_t i = 0; i < count; i++) {
    if (enabled[i] && !supported[i])
      return false;
  }
  return true;
}

// Compares a recorded creation request with the device, first the core features and then each
// copied chain structure. It works on the copies in the record, so createDevice must have filled
// in both features and chain before calling it.
VkResult checkFeatures(const FakePhysicalDevice& dev, const FakeVulkanDriver::DeviceRecord& record) {
  if (!supportsAll(&record.features.robustBufferAccess, &dev.features.robustBufferAccess,
                   sizeof(VkPhysicalDeviceFeatures) / sizeof(VkBool32)))
    return VK_ERROR_FEATURE_NOT_PRESENT;
  for (const std::vector<uint64_t>& entry : record.chain) {
    const auto* structure = reinterpret_cast<const VkBaseInStructure*>(entry.data());
    // createDevice has already copied these features into record.features, so they were covered by
    // the check above.
    if (structure->sType == VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2)
      continue;
    auto [answer, size] = featureAnswer(dev, structure->sType);
    // A structure the device has no values for cannot be judged, so it passes. In that case the
    // copy holds no more than the header.
    if (!answer)
      continue;
    const size_t header = sizeof(VkBaseOutStructure);
    // The copy is rounded up to 8 bytes, and min() keeps that rounding out of the count. With an
    // 8-byte header and three flags, size is 20 and the copy 24 bytes, so (20 - 8) / 4 = 3 values
    // are compared.
    const size_t words = (std::min(size, entry.size() * sizeof(uint64_t)) - header) / sizeof(VkBool32);
    const auto* enabled = reinterpret_cast<const VkBool32*>(reinterpret_cast<const char*>(entry.data()) + header);
    const auto* supported = reinterpret_cast<const VkBool32*>(static_cast<const char*>(answer) + header);
    if (!supportsAll(enabled, supported, words))
      return VK_ERROR_FEATURE_NOT_PRESENT;
  }
  return VK_SUCCESS;
}

// Copies the whole request into a record, decides the result, and stores both even when creation
// fails, so a test can inspect each attempt of a caller that retries with fewer features.
VKAPI_ATTR VkResult VKAPI_CALL createDevice(VkPhysicalDevice handle, const VkDeviceCreateInfo* info,
                                            const VkAllocationCallbacks*, VkDevice* out) {
  const FakePhysicalDevice& dev = *device(handle);
  FakeVulkanDriver::DeviceRecord record;
  // The physical device is kept as an index, which deviceOf later uses to find the memory types
  // and heaps.
  record.physicalDevice = handleIndex(PhysicalDeviceTag, handle);
  for (uint32_t i = 0; i < info->enabledExtensionCount; i++)
    record.extensions.push_back(info->ppEnabledExtensionNames[i]);
  for (uint32_t i = 0; i < info->queueCreateInfoCount; i++) {
    const VkDeviceQueueCreateInfo& queue = info->pQueueCreateInfos[i];
    FakeVulkanDriver::QueueRecord entry;
    entry.family = queue.queueFamilyIndex;
    entry.priorities.assign(queue.pQueuePriorities, queue.pQueuePriorities + queue.queueCount);
    record.queues.push_back(entry);
  }
  if (info->pEnabledFeatures) {
    record.features = *info->pEnabledFeatures;
    record.pEnabledFeaturesSet = true;
  }
  // Copies the feature chain structure by structure. A VkPhysicalDeviceFeatures2 in the chain
  // replaces features taken from pEnabledFeatures; pEnabledFeaturesSet still tells a test that the
  // older field was used.
  for (auto* s = static_cast<const VkBaseInStructure*>(info->pNext); s; s = s->pNext) {
    // A structure of unknown type has an unknown size, so only its header can be read without
    // running past its end.
    size_t size = sizeof(VkBaseOutStructure);
    if (s->sType == VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2) {
      size = sizeof(VkPhysicalDeviceFeatures2);
      record.features = reinterpret_cast<const VkPhysicalDeviceFeatures2*>(s)->features;
    } else if (auto answer = featureAnswer(dev, s->sType); answer.first) {
      size = answer.second;
    }
    // Words of 64 bits give the copy the alignment its pointer member needs. The size is rounded
    // up, so 20 bytes take (20 + 7) / 8 = 3 words.
    std::vector<uint64_t> copy((size + 7) / 8, 0);
    std::memcpy(copy.data(), s, size);
    // The caller's chain may be gone after this call, so the copy must not keep a pointer into it.
    // The order of the chain survives as the order of the copies.
    reinterpret_cast<VkBaseOutStructure*>(copy.data())->pNext = nullptr;
    record.chain.push_back(std::move(copy));
  }

  // The first failure stands: a queued result comes before the extension, queue and feature
  // checks, and each of those runs only while the result is still VK_SUCCESS.
  VkResult result = VK_SUCCESS;
  if (!g_driver->createDeviceResults.empty()) {
    result = g_driver->createDeviceResults.front();
    g_driver->createDeviceResults.erase(g_driver->createDeviceResults.begin());
  }
  for (const std::string& name : record.extensions) {
    if (result == VK_SUCCESS && !dev.hasExtension(name.c_str()))
      result = VK_ERROR_EXTENSION_NOT_PRESENT;
  }
  for (const FakeVulkanDriver::QueueRecord& queue : record.queues) {
    // The family index is tested first because the last comparison uses it to read queueFamilies.
    // At least one queue and at most queueCount are accepted; the default family has one queue, so
    // a request for two fails.
    if (result == VK_SUCCESS && (queue.family >= dev.queueFamilies.size() || queue.priorities.empty() ||
                                 queue.priorities.size() > dev.queueFamilies[queue.family].queueCount))
      result = VK_ERROR_INITIALIZATION_FAILED;
  }
  if (result == VK_SUCCESS)
    result = checkFeatures(dev, record);

  // The request and its result are pushed together, so the same index in both lists belongs to one
  // attempt. liveDevices depends on this. The handle index therefore counts failed attempts too.
  g_driver->createdDevices.push_back(std::move(record));
  g_driver->createDeviceAnswers.push_back(result);
  if (result != VK_SUCCESS)
    return result;
  *out = makeHandle<VkDevice>(DeviceTag, g_driver->createdDevices.size() - 1);
  return VK_SUCCESS;
}

// Null for a null handle or one of another kind. An index beyond the list makes at() throw instead
// of returning null.
FakeVulkanDriver::DeviceRecord* deviceRecord(VkDevice handle) {
  if (!hasTag(DeviceTag, handle))
    return nullptr;
  return &g_driver->createdDevices.at(handleIndex(DeviceTag, handle));
}

VKAPI_ATTR void VKAPI_CALL destroyDevice(VkDevice handle, const VkAllocationCallbacks*) {
  if (FakeVulkanDriver::DeviceRecord* record = deviceRecord(handle))
    record->destroyed = true;
}

// Logs the fetch and builds a distinct number per queue. Device 0, family 1, index 2 gives 0 * 64
// + 8 + 2 = 10 and thus the handle 0x40b00. The numbers stay distinct while family and index are
// below 8.
VKAPI_ATTR void VKAPI_CALL getDeviceQueue(VkDevice handle, uint32_t family, uint32_t index, VkQueue* queue) {
  FakeVulkanDriver::DeviceRecord* record = deviceRecord(handle);
  record->queuesFetched.emplace_back(family, index);
  *queue = makeHandle<VkQueue>(QueueTag, handleIndex(DeviceTag, handle) * 64 + family * 8 + index);
}

VKAPI_ATTR VkResult VKAPI_CALL deviceWaitIdle(VkDevice) {
  return VK_SUCCESS;
}

VKAPI_ATTR VkResult VKAPI_CALL createDebugUtilsMessenger(VkInstance, const VkDebugUtilsMessengerCreateInfoEXT* info,
                                                         const VkAllocationCallbacks*,
                                                         VkDebugUtilsMessengerEXT* messenger) {
  // Checked before anything is recorded, so a failed creation adds no messenger.
  if (g_driver->createDebugMessengerResult != VK_SUCCESS)
    return g_driver->createDebugMessengerResult;
  FakeVulkanDriver::MessengerRecord record;
  record.severities = info->messageSeverity;
  record.types = info->messageType;
  // Nothing in this driver calls the callback. It is kept with its user data and filters for a
  // test to examine or call.
  record.callback = info->pfnUserCallback;
  record.userData = info->pUserData;
  g_driver->messengers.push_back(record);
  *messenger = VkDebugUtilsMessengerEXT(nonDispatchable(MessengerTag, g_driver->messengers.size() - 1));
  return VK_SUCCESS;
}

VKAPI_ATTR void VKAPI_CALL destroyDebugUtilsMessenger(VkInstance, VkDebugUtilsMessengerEXT messenger,
                                                      const VkAllocationCallbacks*) {
  // Undoes nonDispatchable: 0x50100 gives index 0. For a null handle the unsigned subtraction
  // wraps to a huge index, which the bounds check below turns away.
  const size_t index = size_t((uint64_t(messenger) - MessengerTag) / 0x100 - 1);
  if (index < g_driver->messengers.size())
    g_driver->messengers[index].destroyed = true;
}

// Device objects are numbered per kind in bits 40 and up, so a handle names
// its list and index and no two kinds share a value.
enum class ObjectKind : uint64_t {
  // Numbering starts at 1, so a null handle, whose upper bits are 0, belongs to no kind.
  Memory = 1,
  Buffer = 2,
  Image = 3,
  Semaphore = 4,
  CommandPool = 5,
  CommandBuffer = 6,
  Sampler = 7,
  SetLayout = 8,
  DescriptorPool = 9,
  DescriptorSet = 10,
  PipelineLayout = 11,
  Pipeline = 12,
  UpdateTemplate = 13,
};

// Adds 1 to the index so the low part is never 0. The first buffer is (2 << 40) | 1, or
// 0x20000000001.
template <typename Handle>
Handle objectHandle(ObjectKind kind, size_t index) {
  return handleFromValue<Handle>((uint64_t(kind) << 40) | uint64_t(index + 1));
}

// Resolves a handle to its record, or to null when the handle is of another kind or past the end
// of the list. A destroyed or freed object is still found, because its record stays. The pointer
// must not be held across an insertion into the same list.
template <typename Record, typename Handle>
Record* objectRecord(std::vector<Record>& list, ObjectKind kind, Handle handle) {
  const uint64_t value = handleValue(handle);
  if ((value >> 40) != uint64_t(kind))
    return nullptr;
  // Masks off the kind and undoes the added 1. A low part of 0 wraps to the largest value and so
  // fails the bounds check.
  const uint64_t index = (value & ((uint64_t(1) << 40) - 1)) - 1;
  return index < list.size() ? &list[index] : nullptr;
}

// Leads from a logical device to the configured device it was created on, whose memory layout
// decides allocations and requirements.
const FakePhysicalDevice& deviceOf(VkDevice handle) {
  return g_driver->devices.at(deviceRecord(handle)->physicalDevice);
}

// Accepts an allocation while it fits its heap, records it and returns a handle. No bytes are
// reserved here; mapMemory creates them when they are needed, so a test can allocate gigabytes
// cheaply.
VKAPI_ATTR VkResult VKAPI_CALL allocateMemory(VkDevice handle, const VkMemoryAllocateInfo* info,
                                              const VkAllocationCallbacks*, VkDeviceMemory* memory) {
  const VkPhysicalDeviceMemoryProperties& props = deviceOf(handle).memory;
  if (info->memoryTypeIndex >= props.memoryTypeCount)
    return VK_ERROR_OUT_OF_DEVICE_MEMORY;
  const uint32_t heap = props.memoryTypes[info->memoryTypeIndex].heapIndex;
  // Sums the live allocations of all memory types on this heap, since types can share one. On an 8
  // GiB heap with 7 GiB live, another 1 GiB still fits and 2 GiB are refused. Freed records are
  // skipped, so freeing makes room again.
  VkDeviceSize live = 0;
  for (const FakeVulkanDriver::MemoryRecord& record : g_driver->memories) {
    if (!record.freed && props.memoryTypes[record.typeIndex].heapIndex == heap)
      live += record.size;
  }
  // A size of zero, which Vulkan forbids, is reported as a failed allocation.
  if (info->allocationSize == 0 || live + info->allocationSize > props.memoryHeaps[heap].size)
    return VK_ERROR_OUT_OF_DEVICE_MEMORY;
  FakeVulkanDriver::MemoryRecord record;
  record.typeIndex = info->memoryTypeIndex;
  record.size = info->allocationSize;
  // Handle types named here are what getMemoryWin32Handle later allows to be exported; without
  // this structure no export succeeds.
  for (auto* next = static_cast<const VkBaseInStructure*>(info->pNext); next; next = next->pNext) {
    if (next->sType == VK_STRUCTURE_TYPE_EXPORT_MEMORY_ALLOCATE_INFO)
      record.exportTypes = reinterpret_cast<const VkExportMemoryAllocateInfo*>(next)->handleTypes;
  }
  g_driver->memories.push_back(std::move(record));
  *memory = objectHandle<VkDeviceMemory>(ObjectKind::Memory, g_driver->memories.size() - 1);
  return VK_SUCCESS;
}

VKAPI_ATTR void VKAPI_CALL freeMemory(VkDevice, VkDeviceMemory memory, const VkAllocationCallbacks*) {
  if (auto* record = objectRecord(g_driver->memories, ObjectKind::Memory, memory)) {
    record->freed = true;
    // Releases the bytes while the record stays in place, so the handles of later allocations keep
    // their meaning.
    record->contents = {};
  }
}

VKAPI_ATTR VkResult VKAPI_CALL mapMemory(VkDevice handle, VkDeviceMemory memory, VkDeviceSize offset,
                                         VkDeviceSize size, VkMemoryMapFlags, void** data) {
  auto* record = objectRecord(g_driver->memories, ObjectKind::Memory, memory);
  // Refuses an unknown handle, a second mapping without an unmap between, and memory whose type is
  // not host visible. The record is tested first because the type lookup needs it.
  if (!record || record->mapped ||
      !(deviceOf(handle).memory.memoryTypes[record->typeIndex].propertyFlags & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT))
    return VK_ERROR_MEMORY_MAP_FAILED;
  (void)size;
  // The bytes are created at the first mapping and kept across unmapping, so a later mapping sees
  // what was written before. The 0xcd pattern means memory nobody has written does not read as
  // zero.
  if (record->contents.empty())
    record->contents.assign(record->size, 0xcd);
  record->mapped = true;
  *data = record->contents.data() + offset;
  return VK_SUCCESS;
}

VKAPI_ATTR void VKAPI_CALL unmapMemory(VkDevice, VkDeviceMemory memory) {
  if (auto* record = objectRecord(g_driver->memories, ObjectKind::Memory, memory))
    record->mapped = false;
}

VKAPI_ATTR void VKAPI_CALL setDeviceMemoryPriority(VkDevice, VkDeviceMemory memory, float priority) {
  if (auto* record = objectRecord(g_driver->memories, ObjectKind::Memory, memory))
    record->priority = priority;
}

// Records a created buffer or image; the copy keeps none of the caller's pointers.
template <typename Record, typename Info, typename Handle>
VkResult createObject(std::vector<Record>& list, ObjectKind kind, const Info* info, Handle* handle) {
  Record record;
  record.info = *info;
  // Both pointers refer to memory owned by the caller, which may be gone once creation returns.
  // queueFamilyIndexCount is copied as it was, so it can be nonzero beside the null array.
  record.info.pNext = nullptr;
  record.info.pQueueFamilyIndices = nullptr;
  list.push_back(record);
  *handle = objectHandle<Handle>(kind, list.size() - 1);
  return VK_SUCCESS;
}

// Marks the record and leaves it in the list. A null handle matches no kind and is ignored, which
// Vulkan's destroy functions require.
template <typename Record, typename Handle>
void destroyObject(std::vector<Record>& list, ObjectKind kind, Handle handle) {
  if (auto* record = objectRecord(list, kind, handle))
    record->destroyed = true;
}

VKAPI_ATTR VkResult VKAPI_CALL createBuffer(VkDevice, const VkBufferCreateInfo* info, const VkAllocationCallbacks*,
                                            VkBuffer* buffer) {
  return createObject(g_driver->buffers, ObjectKind::Buffer, info, buffer);
}

VKAPI_ATTR void VKAPI_CALL destroyBuffer(VkDevice, VkBuffer buffer, const VkAllocationCallbacks*) {
  destroyObject(g_driver->buffers, ObjectKind::Buffer, buffer);
}

VkMemoryRequirements bufferRequirements(VkDevice handle, const VkBufferCreateInfo& info) {
  // One bit per memory type of the device: three types give (1 << 3) - 1 = 7. The shift is defined
  // for up to 31 types.
  const uint32_t allTypes = (1u << deviceOf(handle).memory.memoryTypeCount) - 1;
  VkMemoryRequirements requirements = {};
  requirements.alignment = 256;
  // Rounds up to the 256-byte alignment: 300 becomes 555 with the bits below 256 cleared, which is
  // 512.
  requirements.size = (info.size + 255) & ~VkDeviceSize(255);
  // A test can narrow the types by buffer description. The mask removes types the device does not
  // have.
  requirements.memoryTypeBits = g_driver->bufferMemoryTypes ? g_driver->bufferMemoryTypes(info) & allTypes : allTypes;
  return requirements;
}

VkMemoryRequirements imageRequirements(VkDevice handle, const VkImageCreateInfo& info) {
  // The hook replaces the whole answer, and its type bits are not masked as they are for buffers,
  // so it must name existing types itself.
  if (g_driver->imageRequirements)
    return g_driver->imageRequirements(info);
  VkMemoryRequirements requirements = {};
  requirements.alignment = info.tiling == VK_IMAGE_TILING_OPTIMAL ? 4096 : 256;
  // Counts four bytes per texel for every format and leaves mip levels and samples out. The cast
  // of the first factor makes the product 64 bits wide, so large images do not overflow.
  const VkDeviceSize bytes =
      VkDeviceSize(info.extent.width) * info.extent.height * info.extent.depth * info.arrayLayers * 4;
  // The rounding trick needs an alignment that is a power of two. A 100 x 100 optimal image has
  // 40000 bytes and gets 40960, ten blocks of 4096.
  requirements.size = (bytes + requirements.alignment - 1) & ~(requirements.alignment - 1);
  requirements.memoryTypeBits = (1u << deviceOf(handle).memory.memoryTypeCount) - 1;
  return requirements;
}

// Writes only if the caller chained the structure; without it, the wish for a dedicated allocation
// goes unseen.
void answerDedicated(void* pNext, bool prefers, bool required) {
  for (auto* s = static_cast<VkBaseOutStructure*>(pNext); s; s = s->pNext) {
    if (s->sType == VK_STRUCTURE_TYPE_MEMORY_DEDICATED_REQUIREMENTS) {
      auto* dedicated = reinterpret_cast<VkMemoryDedicatedRequirements*>(s);
      dedicated->prefersDedicatedAllocation = prefers;
      dedicated->requiresDedicatedAllocation = required;
    }
  }
}

VKAPI_ATTR void VKAPI_CALL getBufferMemoryRequirements2(VkDevice handle, const VkBufferMemoryRequirementsInfo2* info,
                                                        VkMemoryRequirements2* requirements) {
  // Uses the description stored at creation, so the handle has to come from createBuffer. The
  // result equals what getDeviceBufferMemoryRequirements gives for the same description.
  requirements->memoryRequirements =
      bufferRequirements(handle, objectRecord(g_driver->buffers, ObjectKind::Buffer, info->buffer)->info);
  answerDedicated(requirements->pNext, false, false);
}

VKAPI_ATTR void VKAPI_CALL getDeviceBufferMemoryRequirements(VkDevice handle,
                                                             const VkDeviceBufferMemoryRequirements* info,
                                                             VkMemoryRequirements2* requirements) {
  // Works from the description alone, without creating a buffer. A chained structure for dedicated
  // requirements is not filled in by this form.
  requirements->memoryRequirements = bufferRequirements(handle, *info->pCreateInfo);
}

VKAPI_ATTR void VKAPI_CALL getDeviceImageMemoryRequirements(VkDevice handle,
                                                            const VkDeviceImageMemoryRequirements* info,
                                                            VkMemoryRequirements2* requirements) {
  requirements->memoryRequirements = imageRequirements(handle, *info->pCreateInfo);
}

VKAPI_ATTR void VKAPI_CALL getImageSparseMemoryRequirements(VkDevice, VkImage image, uint32_t* count,
                                                            VkSparseImageMemoryRequirements* requirements) {
  const auto* record = objectRecord(g_driver->images, ObjectKind::Image, image);
  std::vector<VkSparseImageMemoryRequirements> answer;
  // Without the hook, or for an unknown image, the list is empty and the caller sees an image with
  // no sparse requirements.
  if (record && g_driver->sparseImageRequirements)
    answer = g_driver->sparseImageRequirements(record->info);
  // The same two steps as answerList, but this Vulkan function has no result, so a cut list shows
  // only in *count.
  if (!requirements) {
    *count = uint32_t(answer.size());
    return;
  }
  *count = std::min(*count, uint32_t(answer.size()));
  std::copy_n(answer.begin(), *count, requirements);
}

// Binds once, to memory that exists.
template <typename Record, typename Handle>
VkResult bindObject(std::vector<Record>& list, ObjectKind kind, Handle handle, VkDeviceMemory memory,
                    VkDeviceSize offset) {
  auto* record = objectRecord(list, kind, handle);
  // A memory handle that is already set means the object was bound before, and Vulkan does not
  // allow binding again. The offset is stored as given; bufferBytes uses it to find the buffer's
  // data.
  if (!record || record->memory || !objectRecord(g_driver->memories, ObjectKind::Memory, memory))
    return VK_ERROR_UNKNOWN;
  record->memory = memory;
  record->memoryOffset = offset;
  return VK_SUCCESS;
}

VKAPI_ATTR VkResult VKAPI_CALL bindBufferMemory(VkDevice, VkBuffer buffer, VkDeviceMemory memory,
                                                VkDeviceSize offset) {
  return bindObject(g_driver->buffers, ObjectKind::Buffer, buffer, memory, offset);
}

// Buffer i starts at device address i << 32.
VKAPI_ATTR VkDeviceAddress VKAPI_CALL getBufferDeviceAddress(VkDevice, const VkBufferDeviceAddressInfo* info) {
  // The low handle bits are the list index plus 1, so the first buffer starts at 1 << 32 and no
  // buffer has address 0. Addresses lie 4 GiB apart, so the upper half of an address names its
  // buffer.
  return (handleValue(info->buffer) & 0xffffffff) << 32;
}

VKAPI_ATTR VkResult VKAPI_CALL createImage(VkDevice, const VkImageCreateInfo* info, const VkAllocationCallbacks*,
                                           VkImage* image) {
  return createObject(g_driver->images, ObjectKind::Image, info, image);
}

VKAPI_ATTR void VKAPI_CALL destroyImage(VkDevice, VkImage image, const VkAllocationCallbacks*) {
  destroyObject(g_driver->images, ObjectKind::Image, image);
}

VKAPI_ATTR void VKAPI_CALL getImageMemoryRequirements2(VkDevice handle, const VkImageMemoryRequirementsInfo2* info,
                                                       VkMemoryRequirements2* requirements) {
  requirements->memoryRequirements =
      imageRequirements(handle, objectRecord(g_driver->images, ObjectKind::Image, info->image)->info);
  // A required dedicated allocation is also reported as preferred, so a caller that checks just
  // the preference still acts on it.
  answerDedicated(requirements->pNext, g_driver->imagePrefersDedicated || g_driver->imageRequiresDedicated,
                  g_driver->imageRequiresDedicated);
}

VKAPI_ATTR VkResult VKAPI_CALL bindImageMemory(VkDevice, VkImage image, VkDeviceMemory memory, VkDeviceSize offset) {
  return bindObject(g_driver->images, ObjectKind::Image, image, memory, offset);
}

// One function body for every kind of object that needs no details recorded. All kinds share the
// descriptorObjects list, so indices run across them: a sampler followed by a set layout gets low
// parts 1 and 2 with different kind bits.
template <ObjectKind Kind, typename Info, typename Handle>
VKAPI_ATTR VkResult VKAPI_CALL createDescriptorObject(VkDevice, const Info*, const VkAllocationCallbacks*,
                                                      Handle* handle) {
  g_driver->descriptorObjects.emplace_back();
  *handle = objectHandle<Handle>(Kind, g_driver->descriptorObjects.size() - 1);
  return VK_SUCCESS;
}

template <ObjectKind Kind, typename Handle>
VKAPI_ATTR void VKAPI_CALL destroyDescriptorObject(VkDevice, Handle handle, const VkAllocationCallbacks*) {
  destroyObject(g_driver->descriptorObjects, Kind, handle);
}

// Serves compute and graphics pipelines, which differ only in the type of their create info. The
// pipelines join the shared descriptorObjects list and are destroyed through
// destroyDescriptorObject.
template <typename CreateInfo>
VKAPI_ATTR VkResult VKAPI_CALL createPipelines(VkDevice, VkPipelineCache, uint32_t count, const CreateInfo*,
                                               const VkAllocationCallbacks*, VkPipeline* pipelines) {
  for (uint32_t i = 0; i < count; i++) {
    g_driver->descriptorObjects.emplace_back();
    pipelines[i] = objectHandle<VkPipeline>(ObjectKind::Pipeline, g_driver->descriptorObjects.size() - 1);
  }
  return VK_SUCCESS;
}

VKAPI_ATTR VkResult VKAPI_CALL allocateDescriptorSets(VkDevice, const VkDescriptorSetAllocateInfo* info,
                                                      VkDescriptorSet* sets) {
  // Sets are not recorded, only numbered. The counter is static and is not reset with a new
  // driver, so set handles do not repeat between tests of one process.
  static uint64_t allocated = 0;
  for (uint32_t i = 0; i < info->descriptorSetCount; i++)
    sets[i] = objectHandle<VkDescriptorSet>(ObjectKind::DescriptorSet, allocated++);
  return VK_SUCCESS;
}

VKAPI_ATTR void VKAPI_CALL updateDescriptorSets(VkDevice, uint32_t, const VkWriteDescriptorSet*, uint32_t,
                                                const VkCopyDescriptorSet*) {}

VKAPI_ATTR VkResult VKAPI_CALL setDebugUtilsObjectName(VkDevice, const VkDebugUtilsObjectNameInfoEXT* info) {
  // Keyed by object type and handle together. A later name replaces the earlier one, and a null
  // name, which Vulkan uses to remove a name, is stored as an empty string.
  g_driver->objectNames[{info->objectType, info->objectHandle}] = info->pObjectName ? info->pObjectName : "";
  return VK_SUCCESS;
}

// Guards the semaphore and command pool lists, the command buffer count and the submission
// counters, so that several threads may submit and wait at once. The memory, buffer and image
// functions do not take it. The lock is not recursive, so a function that holds it must not call
// another that takes it.
std::mutex& submissionMutex() {
  static std::mutex mutex;
  return mutex;
}

VKAPI_ATTR VkResult VKAPI_CALL createSemaphore(VkDevice, const VkSemaphoreCreateInfo* info,
                                               const VkAllocationCallbacks*, VkSemaphore* semaphore) {
  std::lock_guard lock(submissionMutex());
  FakeVulkanDriver::SemaphoreRecord record;
  for (auto* next = static_cast<const VkBaseInStructure*>(info->pNext); next; next = next->pNext) {
    // The chain decides between a timeline and a binary semaphore and gives the starting value.
    // Without this structure the record keeps its default type.
    if (next->sType == VK_STRUCTURE_TYPE_SEMAPHORE_TYPE_CREATE_INFO) {
      record.type = reinterpret_cast<const VkSemaphoreTypeCreateInfo*>(next)->semaphoreType;
      record.value = reinterpret_cast<const VkSemaphoreTypeCreateInfo*>(next)->initialValue;
    }
    if (next->sType == VK_STRUCTURE_TYPE_EXPORT_SEMAPHORE_CREATE_INFO)
      record.exportTypes = reinterpret_cast<const VkExportSemaphoreCreateInfo*>(next)->handleTypes;
  }
  g_driver->semaphores.push_back(record);
  *semaphore = objectHandle<VkSemaphore>(ObjectKind::Semaphore, g_driver->semaphores.size() - 1);
  return VK_SUCCESS;
}

VKAPI_ATTR void VKAPI_CALL destroySemaphore(VkDevice, VkSemaphore semaphore, const VkAllocationCallbacks*) {
  std::lock_guard lock(submissionMutex());
  if (auto* record = objectRecord(g_driver->semaphores, ObjectKind::Semaphore, semaphore))
    record->destroyed = true;
}

VKAPI_ATTR VkResult VKAPI_CALL getSemaphoreCounterValue(VkDevice, VkSemaphore semaphore, uint64_t* value) {
  std::lock_guard lock(submissionMutex());
  auto* record = objectRecord(g_driver->semaphores, ObjectKind::Semaphore, semaphore);
  if (!record)
    return VK_ERROR_UNKNOWN;
  *value = record->value;
  return VK_SUCCESS;
}

VKAPI_ATTR VkResult VKAPI_CALL signalSemaphore(VkDevice, const VkSemaphoreSignalInfo* info) {
  std::lock_guard lock(submissionMutex());
  auto* record = objectRecord(g_driver->semaphores, ObjectKind::Semaphore, info->semaphore);
  if (!record)
    return VK_ERROR_UNKNOWN;
  // The value takes effect at once, so the next counter query or wait sees it.
  record->value = info->value;
  return VK_SUCCESS;
}

#ifdef VK_USE_PLATFORM_WIN32_KHR
// Shared by memory and semaphores, whose records both keep the handle types named at creation.
template <typename Record, typename Flags>
VkResult exportWin32Handle(const Record* record, Flags type, HANDLE* handle) {
  // As in Vulkan, a handle can be exported only if its type was requested when the object was
  // created.
  if (!record || !(record->exportTypes & type))
    return VK_ERROR_INVALID_EXTERNAL_HANDLE;
  *handle = reinterpret_cast<HANDLE>(g_driver->nextWin32Handle);
  // Steps by 4 because Windows handles are multiples of four. The values are mere numbers with no
  // kernel object behind them, and each export gets a new one.
  g_driver->nextWin32Handle += 4;
  return VK_SUCCESS;
}

VKAPI_ATTR VkResult VKAPI_CALL getMemoryWin32Handle(VkDevice, const VkMemoryGetWin32HandleInfoKHR* info,
                                                    HANDLE* handle) {
  // Runs without the submission lock, while the semaphore export below takes it. Both advance the
  // same nextWin32Handle, so exporting memory and semaphores from different threads needs outside
  // ordering.
  return exportWin32Handle(objectRecord(g_driver->memories, ObjectKind::Memory, info->memory), info->handleType,
                           handle);
}

VKAPI_ATTR VkResult VKAPI_CALL getSemaphoreWin32Handle(VkDevice, const VkSemaphoreGetWin32HandleInfoKHR* info,
                                                       HANDLE* handle) {
  std::lock_guard lock(submissionMutex());
  return exportWin32Handle(objectRecord(g_driver->semaphores, ObjectKind::Semaphore, info->semaphore),
                           info->handleType, handle);
}

VKAPI_ATTR VkResult VKAPI_CALL importSemaphoreWin32Handle(VkDevice, const VkImportSemaphoreWin32HandleInfoKHR* info) {
  std::lock_guard lock(submissionMutex());
  auto* record = objectRecord(g_driver->semaphores, ObjectKind::Semaphore, info->semaphore);
  if (!record || !info->handle)
    return VK_ERROR_INVALID_EXTERNAL_HANDLE;
  // Records which handle was imported and nothing more; the semaphore's value does not follow the
  // one the handle came from.
  record->imported = info->handle;
  return VK_SUCCESS;
}
#endif

// Nothing runs, so a value not reached yet is never reached: the wait
// times out at once.
VKAPI_ATTR VkResult VKAPI_CALL waitSemaphores(VkDevice, const VkSemaphoreWaitInfo* info, uint64_t) {
  std::lock_guard lock(submissionMutex());
  for (uint32_t i = 0; i < info->semaphoreCount; i++) {
    auto* record = objectRecord(g_driver->semaphores, ObjectKind::Semaphore, info->pSemaphores[i]);
    // A semaphore at 5 satisfies a wait for 5 but not for 6. The wait flags are not read, so all
    // the semaphores must have reached their values.
    if (!record || record->value < info->pValues[i])
      return VK_TIMEOUT;
  }
  return VK_SUCCESS;
}

// Finishes the work immediately: every timeline signal is applied before the call returns. Wait
// semaphores and command buffers are not looked at, and the fence is not signalled.
VKAPI_ATTR VkResult VKAPI_CALL queueSubmit2(VkQueue, uint32_t count, const VkSubmitInfo2* submits, VkFence) {
  std::lock_guard lock(submissionMutex());
  for (uint32_t i = 0; i < count; i++) {
    for (uint32_t j = 0; j < submits[i].signalSemaphoreInfoCount; j++) {
      const VkSemaphoreSubmitInfo& signal = submits[i].pSignalSemaphoreInfos[j];
      auto* record = objectRecord(g_driver->semaphores, ObjectKind::Semaphore, signal.semaphore);
      // Binary semaphores have no counter, so a signal on one changes nothing. An unknown handle
      // is passed over.
      if (record && record->type == VK_SEMAPHORE_TYPE_TIMELINE)
        record->value = signal.value;
    }
  }
  // Counts calls, not submit infos, so one call with three infos adds 1.
  g_driver->queueSubmissions++;
  return VK_SUCCESS;
}

// Binds nothing; signals what it is asked to signal, as a submission does.
VKAPI_ATTR VkResult VKAPI_CALL queueBindSparse(VkQueue, uint32_t count, const VkBindSparseInfo* infos, VkFence) {
  std::lock_guard lock(submissionMutex());
  for (uint32_t i = 0; i < count; i++) {
    // Reads the first chained structure as the timeline values without looking at its type, so
    // callers must chain VkTimelineSemaphoreSubmitInfo first or leave pNext null.
    const auto* values = static_cast<const VkTimelineSemaphoreSubmitInfo*>(infos[i].pNext);
    for (uint32_t j = 0; j < infos[i].signalSemaphoreCount; j++) {
      auto* record = objectRecord(g_driver->semaphores, ObjectKind::Semaphore, infos[i].pSignalSemaphores[j]);
      // The values run parallel to the signal semaphores. The count is checked because their array
      // may be shorter or missing, in which case the semaphore keeps its value.
      if (record && record->type == VK_SEMAPHORE_TYPE_TIMELINE && values && j < values->signalSemaphoreValueCount)
        record->value = values->pSignalSemaphoreValues[j];
    }
  }
  g_driver->sparseBindSubmissions++;
  return VK_SUCCESS;
}

VKAPI_ATTR VkResult VKAPI_CALL createCommandPool(VkDevice, const VkCommandPoolCreateInfo* info,
                                                 const VkAllocationCallbacks*, VkCommandPool* pool) {
  std::lock_guard lock(submissionMutex());
  FakeVulkanDriver::CommandPoolRecord record;
  record.queueFamily = info->queueFamilyIndex;
  g_driver->commandPools.push_back(record);
  *pool = objectHandle<VkCommandPool>(ObjectKind::CommandPool, g_driver->commandPools.size() - 1);
  return VK_SUCCESS;
}

VKAPI_ATTR void VKAPI_CALL destroyCommandPool(VkDevice, VkCommandPool pool, const VkAllocationCallbacks*) {
  std::lock_guard lock(submissionMutex());
  if (auto* record = objectRecord(g_driver->commandPools, ObjectKind::CommandPool, pool))
    record->destroyed = true;
}

VKAPI_ATTR VkResult VKAPI_CALL resetCommandPool(VkDevice, VkCommandPool pool, VkCommandPoolResetFlags) {
  std::lock_guard lock(submissionMutex());
  // Only counts the resets. The command buffers handed out stay numbered as allocated, as a reset
  // does not free them in Vulkan.
  if (auto* record = objectRecord(g_driver->commandPools, ObjectKind::CommandPool, pool))
    record->resets++;
  return VK_SUCCESS;
}

VKAPI_ATTR VkResult VKAPI_CALL allocateCommandBuffers(VkDevice, const VkCommandBufferAllocateInfo* info,
                                                      VkCommandBuffer* buffers) {
  std::lock_guard lock(submissionMutex());
  auto* record = objectRecord(g_driver->commandPools, ObjectKind::CommandPool, info->commandPool);
  if (!record)
    return VK_ERROR_UNKNOWN;
  for (uint32_t i = 0; i < info->commandBufferCount; i++) {
    // The pool counts its own buffers, while the handle number comes from a counter for the whole
    // driver, so buffers of different pools never share a handle.
    record->buffersAllocated++;
    buffers[i] = objectHandle<VkCommandBuffer>(ObjectKind::CommandBuffer, g_driver->commandBuffersAllocated++);
  }
  return VK_SUCCESS;
}

VKAPI_ATTR VkResult VKAPI_CALL beginCommandBuffer(VkCommandBuffer, const VkCommandBufferBeginInfo*) {
  return VK_SUCCESS;
}

VKAPI_ATTR VkResult VKAPI_CALL endCommandBuffer(VkCommandBuffer) {
  return VK_SUCCESS;
}

VKAPI_ATTR void VKAPI_CALL cmdPipelineBarrier2(VkCommandBuffer, const VkDependencyInfo*) {}

// Vulkan hands out functions under one generic pointer type. The caller must cast back to the
// exact type, calling convention included, before calling.
template <typename Fn>
PFN_vkVoidFunction fn(Fn function) {
  return reinterpret_cast<PFN_vkVoidFunction>(function);
}

// Looks up functions of a logical device by name and returns null for a name it lacks. To support
// another function, add it to this table; a caller would otherwise get a null pointer for it.
VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL getDeviceProcAddr(VkDevice, const char* name) {
  const std::string text = name;
  if (text == "vkDestroyDevice")
    return fn(&destroyDevice);
  if (text == "vkGetDeviceQueue")
    return fn(&getDeviceQueue);
  if (text == "vkDeviceWaitIdle")
    return fn(&deviceWaitIdle);
  // Built once, on the first lookup that gets here. The functions find the driver through g_driver
  // when they are called, so the table also serves drivers constructed later.
  static const std::map<std::string, PFN_vkVoidFunction> objectFunctions = {
      {"vkAllocateMemory", fn(&allocateMemory)},
      {"vkFreeMemory", fn(&freeMemory)},
      {"vkMapMemory", fn(&mapMemory)},
      {"vkUnmapMemory", fn(&unmapMemory)},
      {"vkSetDeviceMemoryPriorityEXT", fn(&setDeviceMemoryPriority)},
      {"vkCreateBuffer", fn(&createBuffer)},
      {"vkDestroyBuffer", fn(&destroyBuffer)},
      {"vkGetBufferMemoryRequirements2", fn(&getBufferMemoryRequirements2)},
      {"vkGetDeviceBufferMemoryRequirements", fn(&getDeviceBufferMemoryRequirements)},
      {"vkGetDeviceImageMemoryRequirements", fn(&getDeviceImageMemoryRequirements)},
      {"vkBindBufferMemory", fn(&bindBufferMemory)},
      {"vkGetBufferDeviceAddress", fn(&getBufferDeviceAddress)},
      {"vkCreateImage", fn(&createImage)},
      {"vkDestroyImage", fn(&destroyImage)},
      {"vkGetImageMemoryRequirements2", fn(&getImageMemoryRequirements2)},
      {"vkGetImageSparseMemoryRequirements", fn(&getImageSparseMemoryRequirements)},
      {"vkBindImageMemory", fn(&bindImageMemory)},
      {"vkSetDebugUtilsObjectNameEXT", fn(&setDebugUtilsObjectName)},
      {"vkCreateSampler", fn(&createDescriptorObject<ObjectKind::Sampler, VkSamplerCreateInfo, VkSampler>)},
      {"vkDestroySampler", fn(&destroyDescriptorObject<ObjectKind::Sampler, VkSampler>)},
      {"vkCreateDescriptorSetLayout", fn(&createDescriptorObject<ObjectKind::SetLayout,
                                                                 VkDescriptorSetLayoutCreateInfo, VkDescriptorSetLayout>)},
      {"vkDestroyDescriptorSetLayout", fn(&destroyDescriptorObject<ObjectKind::SetLayout, VkDescriptorSetLayout>)},
      {"vkCreatePipelineLayout", fn(&createDescriptorObject<ObjectKind::PipelineLayout, VkPipelineLayoutCreateInfo,
                                                            VkPipelineLayout>)},
      {"vkDestroyPipelineLayout", fn(&destroyDescriptorObject<ObjectKind::PipelineLayout, VkPipelineLayout>)},
      {"vkCreateDescriptorUpdateTemplate",
       fn(&createDescriptorObject<ObjectKind::UpdateTemplate, VkDescriptorUpdateTemplateCreateInfo,
                                  VkDescriptorUpdateTemplate>)},
      {"vkDestroyDescriptorUpdateTemplate",
       fn(&destroyDescriptorObject<ObjectKind::UpdateTemplate, VkDescriptorUpdateTemplate>)},
      {"vkCreateComputePipelines", fn(&createPipelines<VkComputePipelineCreateInfo>)},
      {"vkCreateGraphicsPipelines", fn(&createPipelines<VkGraphicsPipelineCreateInfo>)},
      {"vkDestroyPipeline", fn(&destroyDescriptorObject<ObjectKind::Pipeline, VkPipeline>)},
      {"vkCreateDescriptorPool", fn(&createDescriptorObject<ObjectKind::DescriptorPool, VkDescriptorPoolCreateInfo,
                                                            VkDescriptorPool>)},
      {"vkDestroyDescriptorPool", fn(&destroyDescriptorObject<ObjectKind::DescriptorPool, VkDescriptorPool>)},
      {"vkAllocateDescriptorSets", fn(&allocateDescriptorSets)},
      {"vkUpdateDescriptorSets", fn(&updateDescriptorSets)},
      {"vkCreateSemaphore", fn(&createSemaphore)},
      {"vkDestroySemaphore", fn(&destroySemaphore)},
      {"vkGetSemaphoreCounterValue", fn(&getSemaphoreCounterValue)},
      {"vkSignalSemaphore", fn(&signalSemaphore)},
      {"vkWaitSemaphores", fn(&waitSemaphores)},
#ifdef VK_USE_PLATFORM_WIN32_KHR
      {"vkGetMemoryWin32HandleKHR", fn(&getMemoryWin32Handle)},
      {"vkGetSemaphoreWin32HandleKHR", fn(&getSemaphoreWin32Handle)},
      {"vkImportSemaphoreWin32HandleKHR", fn(&importSemaphoreWin32Handle)},
#endif
      {"vkQueueSubmit2", fn(&queueSubmit2)},
      {"vkQueueBindSparse", fn(&queueBindSparse)},
      {"vkCreateCommandPool", fn(&createCommandPool)},
      {"vkDestroyCommandPool", fn(&destroyCommandPool)},
      {"vkResetCommandPool", fn(&resetCommandPool)},
      {"vkAllocateCommandBuffers", fn(&allocateCommandBuffers)},
      {"vkBeginCommandBuffer", fn(&beginCommandBuffer)},
      {"vkEndCommandBuffer", fn(&endCommandBuffer)},
      {"vkCmdPipelineBarrier2", fn(&cmdPipelineBarrier2)},
  };
  auto entry = objectFunctions.find(text);
  return entry != objectFunctions.end() ? entry->second : nullptr;
}

// Declared ahead because globalFunction returns its address, while its own body calls
// globalFunction.
VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL fakeGetInstanceProcAddr(VkInstance instance, const char* name);

// Names that can be looked up without an instance, which a caller needs before it has created one.
PFN_vkVoidFunction globalFunction(const std::string& name) {
  if (name == "vkGetInstanceProcAddr")
    return fn(&fakeGetInstanceProcAddr);
  if (name == "vkEnumerateInstanceVersion")
    return fn(&enumerateInstanceVersion);
  if (name == "vkEnumerateInstanceLayerProperties")
    return fn(&enumerateInstanceLayerProperties);
  if (name == "vkEnumerateInstanceExtensionProperties")
    return fn(&enumerateInstanceExtensionProperties);
  if (name == "vkCreateInstance")
    return fn(&createInstance);
  return nullptr;
}

// Names that need an instance. Functions of a logical device, such as vkDestroyDevice, are not in
// this table; callers get them through vkGetDeviceProcAddr.
PFN_vkVoidFunction instanceFunction(const std::string& name) {
  static const std::map<std::string, PFN_vkVoidFunction> functions = {
      {"vkDestroyInstance", fn(&destroyInstance)},
      {"vkEnumeratePhysicalDevices", fn(&enumeratePhysicalDevices)},
      {"vkGetPhysicalDeviceProperties", fn(&getPhysicalDeviceProperties)},
      {"vkGetPhysicalDeviceProperties2", fn(&getPhysicalDeviceProperties2)},
      {"vkGetPhysicalDeviceFeatures", fn(&getPhysicalDeviceFeatures)},
      {"vkGetPhysicalDeviceFeatures2", fn(&getPhysicalDeviceFeatures2)},
      {"vkEnumerateDeviceExtensionProperties", fn(&enumerateDeviceExtensionProperties)},
      {"vkGetPhysicalDeviceQueueFamilyProperties", fn(&getPhysicalDeviceQueueFamilyProperties)},
      {"vkGetPhysicalDeviceQueueFamilyProperties2", fn(&getPhysicalDeviceQueueFamilyProperties2)},
      {"vkGetPhysicalDeviceMemoryProperties", fn(&getPhysicalDeviceMemoryProperties)},
      {"vkGetPhysicalDeviceMemoryProperties2", fn(&getPhysicalDeviceMemoryProperties2)},
      {"vkGetPhysicalDeviceFormatProperties2", fn(&getPhysicalDeviceFormatProperties2)},
      {"vkGetPhysicalDeviceImageFormatProperties2", fn(&getPhysicalDeviceImageFormatProperties2)},
      {"vkGetPhysicalDeviceExternalSemaphoreProperties", fn(&getPhysicalDeviceExternalSemaphoreProperties)},
      {"vkCreateDevice", fn(&createDevice)},
      {"vkGetDeviceProcAddr", fn(&getDeviceProcAddr)},
      {"vkCreateDebugUtilsMessengerEXT", fn(&createDebugUtilsMessenger)},
      {"vkDestroyDebugUtilsMessengerEXT", fn(&destroyDebugUtilsMessenger)},
  };
  auto entry = functions.find(name);
  return entry != functions.end() ? entry->second : nullptr;
}

// The entry point that all other functions are reached through. Without a live driver every lookup
// gives null, so no function is handed out that would have no driver to work on.
VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL fakeGetInstanceProcAddr(VkInstance instance, const char* name) {
  if (!g_driver || !name)
    return nullptr;
  if (PFN_vkVoidFunction global = globalFunction(name))
    return global;
  // Any non-null instance will do; it is not matched against the instances list.
  return instance ? instanceFunction(name) : nullptr;
}

}  // namespace

// Builds a device that passes the backend's checks as it stands, so a test changes just the one
// value it is about, for example by clearing a feature or removing an extension.
FakePhysicalDevice::FakePhysicalDevice() {
  properties.apiVersion = VK_MAKE_API_VERSION(0, 1, 3, 280);
  properties.vendorID = 0x1002;
  properties.deviceID = 0x73bf;
  properties.deviceType = VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU;
  properties.limits.maxPushConstantsSize = 256;
  properties.limits.maxMemoryAllocationCount = 4096;
  setName("Fake Discrete GPU");
  setDriver(VK_DRIVER_ID_MESA_RADV, mesaVersion(24, 1, 3), "radv");
  setUuid(0x10);
  properties13.minSubgroupSize = 32;
  properties13.maxSubgroupSize = 64;

  // Everything the backend requires of a device.
  features.depthBiasClamp = VK_TRUE;
  features.depthClamp = VK_TRUE;
  features.dualSrcBlend = VK_TRUE;
  features.fillModeNonSolid = VK_TRUE;
  features.fragmentStoresAndAtomics = VK_TRUE;
  features.fullDrawIndexUint32 = VK_TRUE;
  features.geometryShader = VK_TRUE;
  features.imageCubeArray = VK_TRUE;
  features.independentBlend = VK_TRUE;
  features.multiDrawIndirect = VK_TRUE;
  features.multiViewport = VK_TRUE;
  features.occlusionQueryPrecise = VK_TRUE;
  features.robustBufferAccess = VK_TRUE;
  features.sampleRateShading = VK_TRUE;
  features.samplerAnisotropy = VK_TRUE;
  features.shaderClipDistance = VK_TRUE;
  features.shaderCullDistance = VK_TRUE;
  features.shaderImageGatherExtended = VK_TRUE;
  features.shaderInt16 = VK_TRUE;
  features.shaderInt64 = VK_TRUE;
  features.shaderSampledImageArrayDynamicIndexing = VK_TRUE;
  features.textureCompressionBC = VK_TRUE;
  features11.shaderDrawParameters = VK_TRUE;
  features11.storageBuffer16BitAccess = VK_TRUE;
  features12.bufferDeviceAddress = VK_TRUE;
  features12.descriptorIndexing = VK_TRUE;
  features12.storageBuffer8BitAccess = VK_TRUE;
  features12.descriptorBindingSampledImageUpdateAfterBind = VK_TRUE;
  features12.descriptorBindingUpdateUnusedWhilePending = VK_TRUE;
  features12.descriptorBindingPartiallyBound = VK_TRUE;
  features12.hostQueryReset = VK_TRUE;
  features12.runtimeDescriptorArray = VK_TRUE;
  features12.samplerMirrorClampToEdge = VK_TRUE;
  features12.scalarBlockLayout = VK_TRUE;
  features12.shaderInt8 = VK_TRUE;
  features12.timelineSemaphore = VK_TRUE;
  features12.uniformBufferStandardLayout = VK_TRUE;
  features12.vulkanMemoryModel = VK_TRUE;
  features13.inlineUniformBlock = VK_TRUE;
  features13.computeFullSubgroups = VK_TRUE;
  features13.dynamicRendering = VK_TRUE;
  features13.maintenance4 = VK_TRUE;
  features13.shaderDemoteToHelperInvocation = VK_TRUE;
  features13.shaderZeroInitializeWorkgroupMemory = VK_TRUE;
  features13.subgroupSizeControl = VK_TRUE;
  features13.synchronization2 = VK_TRUE;

  addFeatureExtension<VkPhysicalDeviceDepthClipEnableFeaturesEXT>(
      VK_EXT_DEPTH_CLIP_ENABLE_EXTENSION_NAME, VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DEPTH_CLIP_ENABLE_FEATURES_EXT);
  // Taken by reference so that the next line changes the device's own values. With
  // robustImageAccess2 off, a device creation that enables it fails in checkFeatures.
  auto& robustness2 = addFeatureExtension<VkPhysicalDeviceRobustness2FeaturesEXT>(
      VK_EXT_ROBUSTNESS_2_EXTENSION_NAME, VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ROBUSTNESS_2_FEATURES_EXT);
  robustness2.robustImageAccess2 = VK_FALSE;
  addExtension(VK_KHR_LOAD_STORE_OP_NONE_EXTENSION_NAME);
  addFeatureExtension<VkPhysicalDeviceMaintenance5FeaturesKHR>(
      VK_KHR_MAINTENANCE_5_EXTENSION_NAME, VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MAINTENANCE_5_FEATURES_KHR);
  addFeatureExtension<VkPhysicalDeviceMaintenance6FeaturesKHR>(
      VK_KHR_MAINTENANCE_6_EXTENSION_NAME, VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MAINTENANCE_6_FEATURES_KHR);
  addExtension(VK_KHR_SWAPCHAIN_EXTENSION_NAME, 70);

  // One family with a single queue does all the work, so callers that want a separate compute or
  // transfer queue must cope without one unless the test adds families.
  VkQueueFamilyProperties family = {};
  family.queueFlags = VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT | VK_QUEUE_TRANSFER_BIT;
  family.queueCount = 1;
  family.timestampValidBits = 64;
  family.minImageTransferGranularity = {.width = 1, .height = 1, .depth = 1};
  queueFamilies.push_back(family);

  // Types 0 and 2 share the 8 GiB device heap, so allocateMemory counts them together. Type 1 is
  // plain system memory on the 16 GiB heap. Types 1 and 2 can be mapped; mapping type 0 fails.
  memory.memoryHeapCount = 2;
  memory.memoryHeaps[0] = {.size = VkDeviceSize(8) << 30, .flags = VK_MEMORY_HEAP_DEVICE_LOCAL_BIT};
  memory.memoryHeaps[1] = {.size = VkDeviceSize(16) << 30, .flags = 0};
  memory.memoryTypeCount = 3;
  memory.memoryTypes[0] = {.propertyFlags = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, .heapIndex = 0};
  memory.memoryTypes[1] = {
      .propertyFlags = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, .heapIndex = 1};
  memory.memoryTypes[2] = {.propertyFlags = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT | VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT |
                                            VK_MEMORY_PROPERTY_HOST_COHERENT_BIT,
                           .heapIndex = 0};
  // Budgets lie below the heap sizes, 7 of 8 GiB and 12 of 16 GiB, so a test can tell which of the
  // two a caller used. allocateMemory enforces the sizes, not the budgets.
  heapBudget[0] = VkDeviceSize(7) << 30;
  heapBudget[1] = VkDeviceSize(12) << 30;
}

// Starts from the full device and strips features and extensions. Properties, driver, queue family
// and memory layout stay, so a refusal of this device comes from what it does not support.
FakePhysicalDevice FakePhysicalDevice::bare() {
  FakePhysicalDevice dev;
  dev.features = {};
  dev.features11 = typed(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_1_FEATURES);
  dev.features12 = typed(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES);
  dev.features13 = typed(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES);
  // Cleared together with the extensions; otherwise the device would still answer feature queries
  // for extensions it no longer lists.
  dev.structures.clear();
  dev.extensions.clear();
  return dev;
}

void FakePhysicalDevice::setName(const char* name) {
  std::snprintf(properties.deviceName, sizeof(properties.deviceName), "%s", name);
}

// The packed version belongs to the core properties and the driver id to the 1.2 properties, yet a
// reader needs the id to unpack the version. Setting them in one call keeps the pair consistent.
void FakePhysicalDevice::setDriver(VkDriverId id, uint32_t packedVersion, const char* name) {
  properties.driverVersion = packedVersion;
  properties12.driverID = id;
  std::snprintf(properties12.driverName, sizeof(properties12.driverName), "%s", name);
}

// Fills the UUID with rising bytes: 0x10 gives 0x10 to 0x1f. Values wrap past 0xff. Devices that
// must be told apart need different first bytes.
void FakePhysicalDevice::setUuid(uint8_t firstByte) {
  for (uint32_t i = 0; i < VK_UUID_SIZE; i++)
    properties11.deviceUUID[i] = uint8_t(firstByte + i);
}

void FakePhysicalDevice::addExtension(const char* name, uint32_t specVersion) {
  // Removing first keeps a name from being listed twice, so adding it again just changes its
  // version and moves it to the end.
  removeExtension(name);
  extensions.push_back(extension(name, specVersion));
}

// Takes the name off the list and nothing else; a feature structure added with the extension still
// answers queries. A name that is not listed is ignored.
void FakePhysicalDevice::removeExtension(const char* name) {
  std::erase_if(extensions, [&](const VkExtensionProperties& e) { return std::strcmp(e.extensionName, name) == 0; });
}

bool FakePhysicalDevice::hasExtension(const char* name) const {
  return std::any_of(extensions.begin(), extensions.end(),
                     [&](const VkExtensionProperties& e) { return std::strcmp(e.extensionName, name) == 0; });
}

// Tells what the creation request enabled, not what the physical device offers. It also works on
// the record of a failed attempt.
bool FakeVulkanDriver::DeviceRecord::hasExtension(const char* name) const {
  return std::find(extensions.begin(), extensions.end(), name) != extensions.end();
}

// Starts with one default device and the instance extensions below; createInstance refuses any
// extension name outside this list. A test can alter both lists before making its calls.
FakeVulkanDriver::FakeVulkanDriver() {
  devices.emplace_back();
  for (const char* name :
       {VK_KHR_SURFACE_EXTENSION_NAME, "VK_KHR_win32_surface", VK_KHR_GET_SURFACE_CAPABILITIES_2_EXTENSION_NAME,
        VK_EXT_SWAPCHAIN_COLOR_SPACE_EXTENSION_NAME, VK_EXT_DEBUG_UTILS_EXTENSION_NAME})
    instanceExtensions.push_back(extension(name, 1));
  g_driver = this;
}

FakeVulkanDriver::~FakeVulkanDriver() {
  // Another driver may have been constructed since and taken over the pointer; clearing it then
  // would cut off the one still in use.
  if (g_driver == this)
    g_driver = nullptr;
}

PFN_vkGetInstanceProcAddr FakeVulkanDriver::getInstanceProcAddr() {
  return &fakeGetInstanceProcAddr;
}

// Pure arithmetic that does not check whether the device exists, so a test can also form the
// handle of a device it has not added.
VkPhysicalDevice FakeVulkanDriver::physicalDeviceHandle(size_t index) {
  return makeHandle<VkPhysicalDevice>(PhysicalDeviceTag, index);
}

size_t FakeVulkanDriver::liveInstances() const {
  return size_t(
      std::count_if(instances.begin(), instances.end(), [](const InstanceRecord& r) { return !r.destroyed; }));
}

// createdDevices holds failed attempts as well, so the answer at the same index has to be checked
// too; without it, a refused request would count as a leaked device.
size_t FakeVulkanDriver::liveDevices() const {
  size_t live = 0;
  for (size_t i = 0; i < createdDevices.size(); i++)
    live += createDeviceAnswers[i] == VK_SUCCESS && !createdDevices[i].destroyed;
  return live;
}

size_t FakeVulkanDriver::liveMemories() const {
  return size_t(std::count_if(memories.begin(), memories.end(), [](const MemoryRecord& r) { return !r.freed; }));
}

size_t FakeVulkanDriver::liveBuffers() const {
  return size_t(std::count_if(buffers.begin(), buffers.end(), [](const BufferRecord& r) { return !r.destroyed; }));
}

// Gives a test direct access to a buffer's data through the memory it is bound to. A buffer bound
// at 256 with offset 16 yields byte 272 of the memory.
uint8_t* FakeVulkanDriver::bufferBytes(VkBuffer buffer, VkDeviceSize offset) {
  const BufferRecord* record = objectRecord(buffers, ObjectKind::Buffer, buffer);
  MemoryRecord* memory = record ? objectRecord(memories, ObjectKind::Memory, record->memory) : nullptr;
  // Null for an unknown or unbound buffer and for a position past the memory's end. Memory that
  // has not been mapped yet has no bytes, so it gives null as well.
  if (!memory || record->memoryOffset + offset >= memory->contents.size())
    return nullptr;
  return memory->contents.data() + record->memoryOffset + offset;
}

// Covers every kind created through the shared list: samplers, set layouts, pipeline layouts,
// pools, update templates and pipelines. Descriptor sets are missing from the count, since they
// are not recorded.
size_t FakeVulkanDriver::liveDescriptorObjects() const {
  return size_t(std::count_if(descriptorObjects.begin(), descriptorObjects.end(),
                              [](const DescriptorObjectRecord& r) { return !r.destroyed; }));
}

size_t FakeVulkanDriver::liveImages() const {
  return size_t(std::count_if(images.begin(), images.end(), [](const ImageRecord& r) { return !r.destroyed; }));
}

}  // namespace vexa::test
