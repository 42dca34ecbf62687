/*
 * Reads what a physical device offers and turns it into a logical device with its queues. A
 * capability record made at construction answers the identity and driver questions, while format,
 * memory and extension queries go to Vulkan on each call. Device creation builds a fresh record
 * for every attempt, derives extensions, queues and features from it, and hands it over with the
 * device in a VexaDeviceSetup. Extra extensions therefore have to be added before the device is
 * created. Importing follows the same path without creating anything.
 */
#include "backend/device/adapter.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "backend/device/device.h"
#include "backend/device/extension_text.h"
#include "backend/device/instance.h"
#include "backend/device/instance_extensions.h"
#include "util/error.h"
#include "util/format.h"
#include "util/log.h"

namespace vexa {

namespace {

// The family properties hold a pointer to their own ownership-transfer
// record when it was chained; a copy points to its own.
void copyFamily(VexaQueueFamily& to, const VexaQueueFamily& from) {
  // The plain copy leaves pNext pointing into the source, which may die first, so the chain is
  // rebuilt inside the destination. A source without a chain keeps its null pointer.
  to = from;
  if (from.properties.pNext)
    to.properties.pNext = &to.ownershipTransfer;
  // The transfer record is the last link; a pointer copied from the source would lead out of this
  // object.
  to.ownershipTransfer.pNext = nullptr;
}

bool sameName(const VkExtensionProperties& a, const VkExtensionProperties& b) {
  return std::strncmp(a.extensionName, b.extensionName, VK_MAX_EXTENSION_NAME_SIZE) == 0;
}

}  // namespace

VexaDeviceQueue::VexaDeviceQueue(const VexaDeviceQueue& other) {
  *this = other;
}

// Declaring the copy operations suppresses the implicit moves, so moving a queue or a
// VexaDeviceQueueSet also comes through here and gets its chain repaired. A field added to
// VexaDeviceQueue must be added here too, or copies lose it.
VexaDeviceQueue& VexaDeviceQueue::operator=(const VexaDeviceQueue& other) {
  queueHandle = other.queueHandle;
  queueFamily = other.queueFamily;
  queueIndex = other.queueIndex;
  copyFamily(familyProperties, other.familyProperties);
  return *this;
}

// Members are initialised in the order the class declares them. makeCapabilities already uses
// m_instance and m_handle, and m_kernelAdapter reads the finished capability record, so reordering
// the declarations would read uninitialised members.
VexaAdapter::VexaAdapter(VexaInstance* instance, VkPhysicalDevice handle)
    : m_instance(instance),
      m_handle(handle),
      m_capabilities(makeCapabilities(nullptr, false)),
      m_kernelAdapter(m_capabilities->properties().vk11) {}

VexaAdapter::~VexaAdapter() = default;

std::unique_ptr<VexaDeviceCapabilities> VexaAdapter::makeCapabilities(const VkDeviceCreateInfo* importInfo,
                                                                      bool safeMode) const {
  return std::make_unique<VexaDeviceCapabilities>(*m_instance->vki(), m_instance->options(),
                                                  m_instance->debugFlags(), m_handle, importInfo, safeMode);
}

Rc<VexaInstanceFunctions> VexaAdapter::instanceFunctions() const {
  return m_instance->vki();
}

VexaAdapterInfo VexaAdapter::getAdapterInfo() const {
  const VexaDeviceProperties& properties = m_capabilities->properties();
  const VkPhysicalDeviceProperties& core = properties.core.properties;

  VexaAdapterInfo info = {};
  info.vendorId = core.vendorID;
  info.deviceId = core.deviceID;
  info.deviceType = core.deviceType;
  std::memcpy(info.deviceName, core.deviceName, sizeof(info.deviceName));
  std::memcpy(info.deviceUUID, properties.vk11.deviceUUID, sizeof(info.deviceUUID));
  info.deviceLUIDValid = properties.vk11.deviceLUIDValid != VK_FALSE;
  // The LUID stays zero from the initialiser above when the driver reports none.
  if (info.deviceLUIDValid)
    std::memcpy(&info.deviceLUID, properties.vk11.deviceLUID, sizeof(info.deviceLUID));
  info.driverId = properties.vk12.driverID;
  std::memcpy(info.driverName, properties.vk12.driverName, sizeof(info.driverName));
  std::memcpy(info.driverInfo, properties.vk12.driverInfo, sizeof(info.driverInfo));
  info.driverVersion = core.driverVersion;

  const VkPhysicalDeviceMemoryProperties& memory = m_capabilities->memoryProperties().memoryProperties;
  for (uint32_t i = 0; i < memory.memoryHeapCount; i++) {
    const VkMemoryHeap& heap = memory.memoryHeaps[i];
    // Device-local heaps are not summed: heaps of 8 GiB and 256 MiB report 8 GiB. The others are
    // added up, so 16 GiB and 1 GiB report 17 GiB.
    if (heap.flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT)
      info.deviceMemory = std::max<uint64_t>(info.deviceMemory, heap.size);
    else
      info.sharedMemory += heap.size;
  }
  return info;
}

// On success reason keeps whatever the caller had in it.
bool VexaAdapter::checkFeatureSupport(std::string& reason) const {
  char buffer[1024] = {};
  if (m_capabilities->checkSupport(sizeof(buffer), buffer))
    return true;
  reason = buffer;
  return false;
}

void VexaAdapter::notifyMemoryStats(uint32_t heap, int64_t allocatedDelta, int64_t usedDelta) {
  // The bound is the size of the counter array, not the number of heaps this device has.
  if (heap >= m_heapCounters.size())
    return;
  // Unsigned wrap-around makes a negative delta a subtraction.
  m_heapCounters[heap].allocated.fetch_add(uint64_t(allocatedDelta));
  m_heapCounters[heap].used.fetch_add(uint64_t(usedDelta));
}

VexaMemoryHeapInfo VexaAdapter::getMemoryHeapInfo() const {
  const VexaInstanceFunctions& vk = *m_instance->vki();

  VkPhysicalDeviceMemoryBudgetPropertiesEXT budget = {};

  budget.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MEMORY_BUDGET_PROPERTIES_EXT;
  VkPhysicalDeviceMemoryProperties2 memory = {};
  memory.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MEMORY_PROPERTIES_2;
  const bool hasBudget = m_capabilities->featuresEnabled().extMemoryBudget;
  // The budget structure may be chained only when the device supports its extension. Otherwise it
  // stays zeroed and the loop below does not read it.
  if (hasBudget)
    memory.pNext = &budget;
  vk.vkGetPhysicalDeviceMemoryProperties2(m_handle, &memory);

  VexaMemoryHeapInfo info = {};
  info.heapCount = std::min<uint32_t>(memory.memoryProperties.memoryHeapCount, VexaMaxMemoryHeaps);
  for (uint32_t i = 0; i < info.heapCount; i++) {
    const VkMemoryHeap& heap = memory.memoryProperties.memoryHeaps[i];
    const uint64_t allocated = m_heapCounters[i].allocated.load();
    const uint64_t used = m_heapCounters[i].used.load();

    info.heaps[i].heapFlags = heap.flags;
    info.heaps[i].heapSize = heap.size;
    if (hasBudget) {
      // The driver's usage counts other processes too, but may lag behind
      // our own allocations: never report less than those.
      info.heaps[i].memoryBudget = budget.heapBudget[i];
      // Replaces our allocated share of the driver's figure by what is really used. With allocated
      // 100, used 60 and a driver usage of 250 this gives 210; with a lagging driver usage of 80
      // it gives 60. The first subtraction may wrap below zero, but the addition wraps it back
      // because the added value is at least allocated.
      info.heaps[i].memoryUsed = used - allocated + std::max<uint64_t>(allocated, budget.heapUsage[i]);
    } else {
      info.heaps[i].memoryBudget = heap.size;
      // Without the extension only this backend's own use is known, set against the whole heap as
      // budget.
      info.heaps[i].memoryUsed = used;
    }
  }
  return info;
}

bool VexaAdapter::isDriver(VkDriverId id) const {
  return m_capabilities->properties().vk12.driverID == id;
}

bool VexaAdapter::isDriverInVersionRange(VkDriverId id, Version minVersion, Version maxVersion) const {
  // This is the Version from the properties, which can be compared, not the packed number that
  // getAdapterInfo reports. The range is half open: a driver equal to maxVersion is already
  // outside it.
  const Version version = m_capabilities->properties().driverVersion;
  return isDriver(id) && (minVersion == Version() || version >= minVersion) &&
         (maxVersion == Version() || version < maxVersion);
}

bool VexaAdapter::isUnifiedMemoryArchitecture() const {
  const VkPhysicalDeviceMemoryProperties& memory = m_capabilities->memoryProperties().memoryProperties;
  for (uint32_t i = 0; i < memory.memoryHeapCount; i++) {
    if (!(memory.memoryHeaps[i].flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT))
      return false;
  }
  return true;
}

VexaFormatFeatures VexaAdapter::getFormatFeatures(VkFormat format) const {
  // The chained structure carries the 64-bit feature flags. The 32-bit ones in the outer structure
  // are filled as well but not used, since they cannot hold the newer bits.
  VkFormatProperties3 properties3 = {};
  properties3.sType = VK_STRUCTURE_TYPE_FORMAT_PROPERTIES_3;
  VkFormatProperties2 properties = {};
  properties.sType = VK_STRUCTURE_TYPE_FORMAT_PROPERTIES_2;
  properties.pNext = &properties3;
  m_instance->vki()->vkGetPhysicalDeviceFormatProperties2(m_handle, format, &properties);
  // The order must match the fields of VexaFormatFeatures; all three have the same type, so a swap
  // would still compile.
  return {properties3.optimalTilingFeatures, properties3.linearTilingFeatures, properties3.bufferFeatures};
}

VexaImageFormatLimits VexaAdapter::getImageFormatLimits(const VexaImageFormatQuery& query) const {
  VkPhysicalDeviceExternalImageFormatInfo externalInfo = {};
  externalInfo.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_EXTERNAL_IMAGE_FORMAT_INFO;
  externalInfo.handleType = query.handleType;

  VkPhysicalDeviceImageFormatInfo2 info = {};

  info.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_IMAGE_FORMAT_INFO_2;
  info.format = query.format;
  info.type = query.type;
  info.tiling = query.tiling;
  info.usage = query.usage;
  info.flags = query.flags;

  VkExternalImageFormatProperties externalProperties = {};

  externalProperties.sType = VK_STRUCTURE_TYPE_EXTERNAL_IMAGE_FORMAT_PROPERTIES;
  VkImageFormatProperties2 properties = {};
  properties.sType = VK_STRUCTURE_TYPE_IMAGE_FORMAT_PROPERTIES_2;
  // Query and answer are chained together or not at all. With handle type 0 the external
  // properties are not filled by the driver, and externalFeatures is reported as 0.
  if (query.handleType) {
    info.pNext = &externalInfo;
    properties.pNext = &externalProperties;
  }

  // Any error, not only an unsupported format, comes back as the all-zero result with valid false.
  if (m_instance->vki()->vkGetPhysicalDeviceImageFormatProperties2(m_handle, &info, &properties) != VK_SUCCESS)
    return {};

  VexaImageFormatLimits limits = {};
  limits.maxExtent = properties.imageFormatProperties.maxExtent;
  limits.maxMipLevels = properties.imageFormatProperties.maxMipLevels;
  limits.maxArrayLayers = properties.imageFormatProperties.maxArrayLayers;
  limits.sampleCounts = properties.imageFormatProperties.sampleCounts;
  limits.maxResourceSize = properties.imageFormatProperties.maxResourceSize;
  limits.externalFeatures =
      query.handleType ? externalProperties.externalMemoryProperties.externalMemoryFeatures : 0;
  limits.valid = true;
  return limits;
}

std::vector<std::string> VexaAdapter::listDeviceExtensions() const {
  const VexaInstanceFunctions& vk = *m_instance->vki();
  uint32_t count = 0;
  if (vk.vkEnumerateDeviceExtensionProperties(m_handle, nullptr, &count, nullptr) != VK_SUCCESS)
    return {};
  VexaExtensionList listed(count);
  // The list can change between the two calls. VK_INCOMPLETE is a positive code, so this
  // comparison accepts a list cut to the size allocated, while real errors are negative and give
  // an empty result.
  if (vk.vkEnumerateDeviceExtensionProperties(m_handle, nullptr, &count, listed.data()) < VK_SUCCESS)
    return {};
  // The second call may also return fewer records than the first announced; the unfilled tail is
  // dropped.
  listed.resize(std::min<size_t>(count, listed.size()));

  std::vector<std::string> names;
  for (const VkExtensionProperties& record : listed)
    names.push_back(extensionName(record));
  return names;
}

void VexaAdapter::addExtraExtensions(const VexaExtensionList& extensions) {
  if (extensions.empty())
    return;

  // Asked once for the whole batch. If the enumeration fails the list is empty, and each named
  // extension is then skipped with a warning.
  const std::vector<std::string> offered = listDeviceExtensions();
  for (const VkExtensionProperties& record : extensions) {
    const std::string name = extensionName(record);
    if (name.empty())
      continue;
    if (std::find(offered.begin(), offered.end(), name) == offered.end()) {
      Logger::warn(str::format(getAdapterInfo().deviceName, ": device extension ", name,
                               " is not available, going on without it"));
      continue;
    }
    m_extraExtensions.push_back(record);
  }
}

VexaDeviceQueueSet VexaAdapter::getQueues(const VexaDeviceCapabilities& capabilities,
                                          const VexaDeviceFunctions& vkd) const {
  auto makeQueue = [&](const VexaQueueSelection& selection) {
    VexaDeviceQueue queue;
    queue.queueFamily = selection.family;
    queue.queueIndex = selection.index;
    // The structure types are set first so that an absent queue still carries well-formed records;
    // for a real family copyFamily overwrites them.
    queue.familyProperties.properties.sType = VK_STRUCTURE_TYPE_QUEUE_FAMILY_PROPERTIES_2;
    queue.familyProperties.ownershipTransfer.sType = VK_STRUCTURE_TYPE_QUEUE_FAMILY_OWNERSHIP_TRANSFER_PROPERTIES_KHR;
    // VK_QUEUE_FAMILY_IGNORED is the largest 32-bit value, so using it as an index would run far
    // past the family list.
    if (selection.family != VK_QUEUE_FAMILY_IGNORED) {
      copyFamily(queue.familyProperties, capabilities.queueFamilies()[selection.family]);
      vkd.vkGetDeviceQueue(vkd.device(), selection.family, selection.index, &queue.queueHandle);
    }
    return queue;
  };

  VexaDeviceQueueSet queues;
  queues.graphics = makeQueue(capabilities.graphicsQueue());
  queues.transfer = makeQueue(capabilities.transferQueue());
  queues.sparse = makeQueue(capabilities.sparseQueue());
  return queues;
}

std::optional<VexaDeviceSetup> VexaAdapter::tryCreateDevice(bool safeMode) {
  // Each attempt gets its own record, since safe mode can change what is enabled. The adapter's
  // m_capabilities stays as it was.
  std::unique_ptr<VexaDeviceCapabilities> capabilities = makeCapabilities(nullptr, safeMode);

  Logger::info("Creating device:");
  capabilities->logCapabilities();

  const VexaDeviceFeatures features = capabilities->featuresEnabled();

  VexaExtensionList extensions;
  for (const VkExtensionProperties* record : capabilities->enabledExtensionList())
    extensions.push_back(*record);
  for (const VkExtensionProperties& extra : m_extraExtensions) {
    // The search covers extras appended earlier in this loop, so a name added twice through
    // addExtraExtensions reaches Vulkan once.
    if (std::none_of(extensions.begin(), extensions.end(),
                     [&](const VkExtensionProperties& record) { return sameName(record, extra); }))
      extensions.push_back(extra);
  }
  // These pointers refer to name arrays inside the elements of extensions. They are collected only
  // once that vector is complete, because a later push_back could reallocate it and leave them
  // dangling.
  std::vector<const char*> extensionNames;
  for (const VkExtensionProperties& record : extensions)
    extensionNames.push_back(record.extensionName);

  uint32_t queueCount = 0;
  // The first call asks for the count, the second fills in the families and queue counts, and the
  // third runs once each entry has room for its priorities.
  capabilities->getQueueCreateInfos(&queueCount, nullptr);
  std::vector<VkDeviceQueueCreateInfo> queueInfos(queueCount, VkDeviceQueueCreateInfo());
  for (VkDeviceQueueCreateInfo& queueInfo : queueInfos)
    queueInfo.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
  capabilities->getQueueCreateInfos(&queueCount, queueInfos.data());

  size_t priorityCount = 0;
  for (const VkDeviceQueueCreateInfo& info : queueInfos)
    priorityCount += info.queueCount;
  // One array serves all entries: queue counts of 1, 1 and 2 need four floats, with slices
  // starting at 0, 1 and 2. It gets its full size before any pointer into it is taken.
  std::vector<float> priorities(priorityCount);
  size_t slice = 0;
  for (VkDeviceQueueCreateInfo& info : queueInfos) {
    info.pQueuePriorities = priorities.data() + slice;
    slice += info.queueCount;
  }
  capabilities->getQueueCreateInfos(&queueCount, queueInfos.data());

  VkDeviceCreateInfo info = {};

  info.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
  // The chain starts behind the VkPhysicalDeviceFeatures2 head because Vulkan does not allow that
  // structure together with pEnabledFeatures, which supplies the core features below.
  info.pNext = features.core.pNext;
  info.queueCreateInfoCount = queueCount;
  info.pQueueCreateInfos = queueInfos.data();
  info.enabledExtensionCount = static_cast<uint32_t>(extensionNames.size());
  info.ppEnabledExtensionNames = extensionNames.data();
  info.pEnabledFeatures = &features.core.features;

  const VexaInstanceFunctions& vk = *m_instance->vki();
  VkDevice device = VK_NULL_HANDLE;
  const VkResult result = vk.vkCreateDevice(m_handle, &info, nullptr, &device);
  // A failure is returned rather than thrown, so createDeviceSetup can still try safe mode.
  if (result != VK_SUCCESS) {
    Logger::err(str::format("Failed to create Vulkan device: ", result, safeMode ? "" : ", retrying 'safe mode'."));
    return std::nullopt;
  }

  VexaDeviceSetup setup;
  setup.adapter = this;
  // The true marks the device as owned by the function table; importDeviceSetup passes false for a
  // device it must not destroy.
  setup.vkd = new VexaDeviceFunctions(m_instance->vki(), true, device);
  // The queues are read from the record, so this must come before the record is moved into the
  // setup.
  setup.queues = getQueues(*capabilities, *setup.vkd);
  setup.capabilities = std::move(capabilities);
  return setup;
}

Rc<VexaDevice> VexaAdapter::createDevice() {
  return new VexaDevice(createDeviceSetup());
}

Rc<VexaDevice> VexaAdapter::importDevice(const VexaDeviceImportInfo& info) {
  return new VexaDevice(importDeviceSetup(info));
}

VexaDeviceSetup VexaAdapter::createDeviceSetup() {
  if (std::optional<VexaDeviceSetup> setup = tryCreateDevice(false))
    return std::move(*setup);
  // Reached only when the normal attempt failed. The setup carries the record of the attempt that
  // succeeded, so the device works with the features it was really created with.
  if (std::optional<VexaDeviceSetup> setup = tryCreateDevice(true))
    return std::move(*setup);
  throw VexaError("Failed to initialize VEXA device.");
}

VexaDeviceSetup VexaAdapter::importDeviceSetup(const VexaDeviceImportInfo& importInfo) {
  const float priority = 1.0f;
  VkDeviceQueueCreateInfo queueInfo = {};
  queueInfo.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
  queueInfo.queueFamilyIndex = importInfo.queueFamily;
  queueInfo.queueCount = 1;
  queueInfo.pQueuePriorities = &priority;

  // This create info never reaches vkCreateDevice. It describes the existing device, so that the
  // capability record reflects what was enabled on it instead of choosing anew.
  VkDeviceCreateInfo info = {};

  info.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
  // Here the whole feature structure is the chain and pEnabledFeatures stays null, unlike in
  // tryCreateDevice.
  info.pNext = importInfo.features;
  info.queueCreateInfoCount = 1;
  info.pQueueCreateInfos = &queueInfo;
  info.enabledExtensionCount = importInfo.extensionCount;
  info.ppEnabledExtensionNames = importInfo.extensionNames;

  std::unique_ptr<VexaDeviceCapabilities> capabilities = makeCapabilities(&info, false);

  Logger::info("Importing device:");
  capabilities->logCapabilities();

  VexaDeviceSetup setup;
  setup.adapter = this;
  setup.vkd = new VexaDeviceFunctions(m_instance->vki(), false, importInfo.device);
  setup.queues = getQueues(*capabilities, *setup.vkd);
  setup.capabilities = std::move(capabilities);
  setup.queueCallback = importInfo.queueCallback;
  return setup;
}

}  // namespace vexa
