/*
 * Finds out what a physical device can do and settles what the logical device will switch on. The
 * constructor works in stages that feed each other: the extensions decide which structures are
 * chained into the feature and property queries, the results are corrected for the driver, the
 * corrected features pull in their extensions, and the queues are chosen last. A device below
 * Vulkan 1.3 stops after its core properties. For an imported device, extensions, features and
 * queue counts are limited to what its creation asked for. The public getters afterwards only read
 * this state; several take a null pointer to report the size first.
 */
#include "backend/device/device_capabilities.h"

#include <algorithm>
#include <cstring>

#include "backend/device/capability_check.h"
#include "backend/device/capability_corrections.h"
#include "backend/device/capability_report.h"
#include "backend/device/device_feature_table.h"
#include "util/log.h"

namespace vexa {

namespace {

// Sorting and the binary search in queryExtensions have to share this order, or the search would
// miss names that are present.
bool nameLess(const VkExtensionProperties& a, const VkExtensionProperties& b) {
  return std::strncmp(a.extensionName, b.extensionName, VK_MAX_EXTENSION_NAME_SIZE) < 0;
}

bool sameName(const VkExtensionProperties& a, const char* name) {
  return std::strncmp(a.extensionName, name, VK_MAX_EXTENSION_NAME_SIZE) == 0;
}

// A name as a zeroed record, cut to 255 characters.
VkExtensionProperties extensionRecord(const char* name) {
  VkExtensionProperties record = {};
  std::strncpy(record.extensionName, name, VK_MAX_EXTENSION_NAME_SIZE - 1);
  return record;
}

bool contains(const std::vector<VkExtensionProperties>& list, const char* name) {
  return std::any_of(list.begin(), list.end(), [name](const VkExtensionProperties& e) { return sameName(e, name); });
}

// Size of a structure of the feature block, by its type.
size_t featureStructureSize(VkStructureType type) {
  switch (type) {
    case VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2:
      return sizeof(VkPhysicalDeviceFeatures2);
    case VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_1_FEATURES:
      return sizeof(VkPhysicalDeviceVulkan11Features);
    case VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES:
      return sizeof(VkPhysicalDeviceVulkan12Features);
    case VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES:
      return sizeof(VkPhysicalDeviceVulkan13Features);
    default:
      break;
  }
  for (const VexaDeviceExtensionInfo& row : VexaDeviceExtensionTable) {
    if (row.featureType == type)
      return row.featureSize;
  }
  // An unknown type counts as a bare header, so the copy in queryFeatures, which subtracts the
  // header, moves 0 bytes for it.
  return sizeof(VkBaseOutStructure);
}

const VkBaseInStructure* findInChain(const void* chain, VkStructureType type) {
  for (auto* s = static_cast<const VkBaseInStructure*>(chain); s; s = s->pNext) {
    if (s->sType == type)
      return s;
  }
  return nullptr;
}

}  // namespace

VexaDeviceCapabilities::VexaDeviceCapabilities(const VexaInstanceFunctions& vk, const VexaOptions& options,
                                               uint32_t debugFlags, VkPhysicalDevice device,
                                               const VkDeviceCreateInfo* importInfo, bool /* safeMode */) {
  m_memoryProperties.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MEMORY_PROPERTIES_2;
  m_memoryBudget.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MEMORY_BUDGET_PROPERTIES_EXT;

  vk.vkGetPhysicalDeviceProperties(device, &m_properties.core.properties);
  // The later queries chain structures that came with Vulkan 1.1 to 1.3, which an older device
  // need not know. The patch number does not matter: 1.2.198 is below the limit and 1.3.0 passes.
  // The members set by the later stages keep their initial values after this return.
  if (m_properties.core.properties.apiVersion < VK_MAKE_API_VERSION(0, 1, 3, 0))
    return;

  queryExtensions(vk, device, importInfo);
  queryFeatures(vk, device, importInfo);
  queryProperties(vk, device);
  queryQueueFamilies(vk, device, importInfo);
  queryMemory(vk, device);
  adjustFeatures(options, debugFlags);
  enableFeatures();
  selectQueues();
}

void VexaDeviceCapabilities::queryExtensions(const VexaInstanceFunctions& vk, VkPhysicalDevice device,
                                             const VkDeviceCreateInfo* importInfo) {
  std::vector<VkExtensionProperties> list;
  uint32_t count = 0;
  if (vk.vkEnumerateDeviceExtensionProperties(device, nullptr, &count, nullptr) == VK_SUCCESS) {
    list.resize(count);
    // VK_INCOMPLETE still hands out `count` valid records.
    if (vk.vkEnumerateDeviceExtensionProperties(device, nullptr, &count, list.data()) >= 0)
      list.resize(count);
    else
      list.clear();
  }
  std::sort(list.begin(), list.end(), nameLess);

  if (importInfo) {
    std::vector<VkExtensionProperties> imported;
    for (uint32_t i = 0; i < importInfo->enabledExtensionCount; i++)
      imported.push_back(extensionRecord(importInfo->ppEnabledExtensionNames[i]));
    // What remains is the overlap of both lists. The driver's records are kept instead of the
    // imported ones, since those hold a name but no version.
    std::erase_if(list, [&](const VkExtensionProperties& e) { return !contains(imported, e.extensionName); });
  }

  // Both names stand for one extension; the KHR one is the one to use.
  if (contains(list, VK_KHR_SWAPCHAIN_MAINTENANCE_1_EXTENSION_NAME))
    std::erase_if(list, [](const VkExtensionProperties& e) { return sameName(e, "VK_EXT_swapchain_maintenance1"); });

  // These are read after the import filter, so an imported device has them only if its creation
  // enabled them.
  m_hasMeshShader = contains(list, VK_EXT_MESH_SHADER_EXTENSION_NAME);
  m_hasShaderFragmentMask = contains(list, VK_AMD_SHADER_FRAGMENT_MASK_EXTENSION_NAME);

  for (uint32_t row = 0; row < VexaDeviceExtensionCount; row++) {
    const VkExtensionProperties wanted = extensionRecord(VexaDeviceExtensionTable[row].name);
    // The search yields the first name that is not less than the wanted one, which may be a
    // different extension, so the name is compared again. A version of 0 is raised to 1, so a
    // found extension is not recorded with version 0.
    auto found = std::lower_bound(list.begin(), list.end(), wanted, nameLess);
    if (found != list.end() && sameName(*found, wanted.extensionName))
      m_extensionsSupported[row].specVersion = std::max(found->specVersion, 1u);
  }
}

void VexaDeviceCapabilities::queryFeatures(const VexaInstanceFunctions& vk, VkPhysicalDevice device,
                                           const VkDeviceCreateInfo* importInfo) {
  // The chain has to exist before the query, because the driver fills just the structures it finds
  // linked there.
  buildFeatureChain(m_featuresSupported, m_extensionsSupported);
  if (!importInfo) {
    vk.vkGetPhysicalDeviceFeatures2(device, &m_featuresSupported.core);
    return;
  }

  // An imported device supports what its creation enabled. Only structures
  // of the chain are taken over: a structure of an extension the device
  // does not have must not switch on features of it.
  if (importInfo->pEnabledFeatures)
    m_featuresSupported.core.features = *importInfo->pEnabledFeatures;
  // The walk starts at the core structure itself, so a VkPhysicalDeviceFeatures2 in the import's
  // chain is taken over too. A structure the import does not have keeps its present values, as the
  // physical device is not queried here.
  for (auto* own = reinterpret_cast<VkBaseOutStructure*>(&m_featuresSupported.core); own; own = own->pNext) {
    const VkBaseInStructure* theirs = findInChain(importInfo->pNext, own->sType);
    if (!theirs)
      continue;
    // The header holds sType and pNext. Copying it as well would replace our link with the
    // caller's, and the walk would go on through the caller's structures instead of our own.
    const size_t header = sizeof(VkBaseOutStructure);
    std::memcpy(reinterpret_cast<std::byte*>(own) + header, reinterpret_cast<const std::byte*>(theirs) + header,
                featureStructureSize(own->sType) - header);
  }
}

void VexaDeviceCapabilities::queryProperties(const VexaInstanceFunctions& vk, VkPhysicalDevice device) {
  buildPropertyChain(m_properties, m_extensionsSupported);
  vk.vkGetPhysicalDeviceProperties2(device, &m_properties.core);
  // Drivers pack their version number in different ways, so decoding has to wait until the query
  // has filled in the driver ID.
  m_properties.driverVersion =
      decodeDriverVersion(m_properties.vk12.driverID, m_properties.core.properties.driverVersion);
}

void VexaDeviceCapabilities::queryQueueFamilies(const VexaInstanceFunctions& vk, VkPhysicalDevice device,
                                                const VkDeviceCreateInfo* importInfo) {
  uint32_t count = 0;
  vk.vkGetPhysicalDeviceQueueFamilyProperties2(device, &count, nullptr);
  m_queueFamilies.resize(count);

  // The query fills an array of VkQueueFamilyProperties2, whose chains lead
  // into the record's own elements.
  std::vector<VkQueueFamilyProperties2> query(count);
  // The pointers stored here lead into elements of m_queueFamilies, so the vector must not
  // reallocate after this point. The ownership-transfer structure is linked only with
  // maintenance9, since a driver without it does not know the type.
  for (uint32_t i = 0; i < count; i++) {
    VexaQueueFamily& family = m_queueFamilies[i];
    family.properties.sType = VK_STRUCTURE_TYPE_QUEUE_FAMILY_PROPERTIES_2;
    family.ownershipTransfer.sType = VK_STRUCTURE_TYPE_QUEUE_FAMILY_OWNERSHIP_TRANSFER_PROPERTIES_KHR;
    if (m_featuresSupported.khrMaintenance9.maintenance9)
      family.properties.pNext = &family.ownershipTransfer;
    query[i].sType = VK_STRUCTURE_TYPE_QUEUE_FAMILY_PROPERTIES_2;
    query[i].pNext = family.properties.pNext;
  }
  vk.vkGetPhysicalDeviceQueueFamilyProperties2(device, &count, query.data());
  // The second call may report fewer families than the first. Taking the smaller number means the
  // vector can only shrink, which leaves its elements and the pointers to them in place.
  m_queueFamilies.resize(std::min<size_t>(count, m_queueFamilies.size()));

  for (uint32_t i = 0; i < m_queueFamilies.size(); i++) {
    VkQueueFamilyProperties& properties = m_queueFamilies[i].properties.queueFamilyProperties;
    // Only the inner record is copied. The driver has already written the ownership-transfer data
    // straight into the family through the chain.
    properties = query[i].queueFamilyProperties;
    if (!importInfo)
      continue;
    // An imported device can use only the queues it was created with. If a family offers 16 and
    // the import created 2, it counts 2; a family the import does not list ends with 0.
    properties.queueCount = 0;
    for (uint32_t j = 0; j < importInfo->queueCreateInfoCount; j++) {
      if (importInfo->pQueueCreateInfos[j].queueFamilyIndex == i)
        properties.queueCount = importInfo->pQueueCreateInfos[j].queueCount;
    }
  }
}

void VexaDeviceCapabilities::queryMemory(const VexaInstanceFunctions& vk, VkPhysicalDevice device) {
  // The budget structure belongs to an extension, so it is linked only where that extension's flag
  // is set.
  if (m_featuresSupported.extMemoryBudget)
    m_memoryProperties.pNext = &m_memoryBudget;
  vk.vkGetPhysicalDeviceMemoryProperties2(device, &m_memoryProperties);
}

void VexaDeviceCapabilities::adjustFeatures(const VexaOptions& options, uint32_t debugFlags) {
  VexaDriverFacts facts;
  facts.driverId = m_properties.vk12.driverID;
  facts.driverVersion = m_properties.driverVersion;
  facts.minSubgroupSize = m_properties.vk13.minSubgroupSize;
  facts.vertexAttributeDivisorVersion =
      m_extensionsSupported[deviceExtensionRow("VK_EXT_vertex_attribute_divisor")].specVersion;
  facts.hasSparseBindingQueue =
      findQueueFamily(VK_QUEUE_SPARSE_BINDING_BIT, VK_QUEUE_SPARSE_BINDING_BIT) != VK_QUEUE_FAMILY_IGNORED;
  facts.hasMeshShader = m_hasMeshShader;
  facts.hasShaderFragmentMask = m_hasShaderFragmentMask;
  // The correction works in place, so from here on the supported features are the corrected ones,
  // not the driver's raw answer.
  correctFeatures(m_featuresSupported, facts, options, debugFlags);
}

void VexaDeviceCapabilities::enableFeatures() {
  // The budget extension is a query of the physical device: its flag stays
  // usable, but vkCreateDevice does not need it.
  constexpr uint32_t memoryBudgetRow = deviceExtensionRow("VK_EXT_memory_budget");
  // A supported feature is an enabled one, and an extension is enabled by the first of its
  // features that is on. If two rows share an extension, the second finds it present and does not
  // list it twice; if all its features are off, the extension stays out. The list holds pointers
  // into m_extensionsEnabled, so those records must not move.
  for (const VexaFeatureRow& row : featureRows()) {
    const VkBool32 value = *featureMember(m_featuresSupported, row);
    *featureMember(m_featuresEnabled, row) = value;
    if (!value || row.extension == NoExtension || m_extensionsEnabled.present(row.extension))
      continue;
    m_extensionsEnabled[row.extension].specVersion = m_extensionsSupported[row.extension].specVersion;
    if (row.extension != memoryBudgetRow)
      m_enabledExtensionList.push_back(&m_extensionsEnabled[row.extension]);
  }
  // Linking comes last because the chain depends on which extensions the loop enabled.
  buildFeatureChain(m_featuresEnabled, m_extensionsEnabled);
}

void VexaDeviceCapabilities::selectQueues() {
  m_queues = chooseQueues(m_queueFamilies);
  m_queueCreateInfos = queueCreateList(m_queues);
  uint32_t largest = 0;
  // All queues get priority 1, so one array as long as the largest count serves each entry: counts
  // of 1, 1 and 2 share an array of two. The pointers are set only after assign, which may move
  // the storage.
  for (const VkDeviceQueueCreateInfo& info : m_queueCreateInfos)
    largest = std::max(largest, info.queueCount);
  m_queuePriorities.assign(largest, 1.0f);
  for (VkDeviceQueueCreateInfo& info : m_queueCreateInfos)
    info.pQueuePriorities = m_queuePriorities.data();
}

std::vector<VexaDeviceFeatureEntry> VexaDeviceCapabilities::getFeatureTable() const {
  std::vector<VexaDeviceFeatureEntry> table;
  table.reserve(featureRows().size());
  for (const VexaFeatureRow& row : featureRows()) {
    const bool core = row.extension == NoExtension;
    // The entry points into this object and is valid only as long as it lives. Core features
    // belong to no extension, so their two extension pointers are null.
    VexaDeviceFeatureEntry entry = {};
    entry.supportedExtension = core ? nullptr : &m_extensionsSupported[row.extension];
    entry.enabledExtension = core ? nullptr : &m_extensionsEnabled[row.extension];
    entry.supportedFeature = featureMember(m_featuresSupported, row);
    entry.enabledFeature = featureMember(m_featuresEnabled, row);
    entry.required = row.required;
    entry.name = row.name;
    table.push_back(entry);
  }
  return table;
}

bool VexaDeviceCapabilities::getEnabledFeatures(uint32_t* size, void* data) const {
  constexpr uint32_t blockSize = sizeof(VexaDeviceFeatures);
  if (!data) {
    *size = blockSize;
    return true;
  }
  *size = std::min(*size, blockSize);
  std::memcpy(data, static_cast<const void*>(&m_featuresEnabled), *size);
  // The copied pNext pointers still lead into this object and are relinked to the copy. The size
  // goes along because a short buffer holds only the front of the block, in which case the result
  // is false.
  relinkFeatureCopy(data, m_featuresEnabled, *size);
  return *size == blockSize;
}

bool VexaDeviceCapabilities::getEnabledExtensions(uint32_t* count, VkExtensionProperties* data) const {
  const uint32_t total = uint32_t(m_enabledExtensionList.size());
  if (!data) {
    *count = total;
    return true;
  }
  *count = std::min(*count, total);
  for (uint32_t i = 0; i < *count; i++)
    data[i] = *m_enabledExtensionList[i];
  // False tells the caller that the list was cut: with room for 5 of 8 extensions, it gets the
  // first 5.
  return *count == total;
}

bool VexaDeviceCapabilities::getQueueCreateInfos(uint32_t* count, VkDeviceQueueCreateInfo* infos) const {
  const uint32_t total = uint32_t(m_queueCreateInfos.size());
  if (!infos) {
    *count = total;
    return true;
  }
  *count = std::min(*count, total);
  bool complete = *count == total;
  for (uint32_t i = 0; i < *count; i++) {
    const VkDeviceQueueCreateInfo& own = m_queueCreateInfos[i];
    VkDeviceQueueCreateInfo& info = infos[i];
    if (info.pQueuePriorities) {
      // The caller's array has room for its own queueCount only.
      const uint32_t n = std::min(info.queueCount, own.queueCount);
      // The caller's queueCount is the length of its priority array until it is overwritten below,
      // so it has to be read first. With room for 1 priority and 2 queues, one value is copied and
      // the result is false. A null array skips the priorities without making the result
      // incomplete.
      std::copy_n(own.pQueuePriorities, n, const_cast<float*>(info.pQueuePriorities));
      complete = complete && info.queueCount >= own.queueCount;
    }
    info.flags = own.flags;
    info.queueFamilyIndex = own.queueFamilyIndex;
    info.queueCount = own.queueCount;
  }
  return complete;
}

uint32_t VexaDeviceCapabilities::findQueueFamily(VkQueueFlags mask, VkQueueFlags flags) const {
  return vexa::findQueueFamily(m_queueFamilies, mask, flags);
}

std::optional<std::string> VexaDeviceCapabilities::findMissingRequirement() const {
  // The check looks at the enabled features, so one that the corrections switched off counts as
  // missing.
  return vexa::findMissingRequirement(m_properties, m_featuresEnabled, m_queues.graphics.family);
}

bool VexaDeviceCapabilities::checkSupport(uint32_t bufferSize, char* buffer) const {
  const std::optional<std::string> missing = findMissingRequirement();
  if (!missing)
    return true;
  // A size of 0 has to be skipped, as subtracting 1 from it would wrap to a huge length. Longer
  // text is cut to leave room for the terminator: 40 characters in a buffer of 16 become 15 and a
  // zero byte.
  if (bufferSize) {
    const size_t n = std::min<size_t>(missing->size(), bufferSize - 1);
    std::memcpy(buffer, missing->data(), n);
    buffer[n] = '\0';
  }
  return false;
}

void VexaDeviceCapabilities::logCapabilities() const {
  Logger::info(capabilityReport(*this));
}

}  // namespace vexa
