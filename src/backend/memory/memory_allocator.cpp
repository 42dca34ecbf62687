/*
 * Builds the tables from which memory types are chosen and answers queries against them. The
 * constructor copies the adapter's heaps and types, sizes the chunks of each pool, then derives
 * masks of types by property flags, for sparse resources and by buffer usage. The last two come
 * from asking the driver about buffers and images that are described but not created. The type
 * table and the sharing queue families must be set before that, because the probes read them. The
 * logging functions at the end report a failed request.
 */
#include "backend/memory/memory_allocator.h"

#include <bit>
#include <iomanip>
#include <sstream>

#include "backend/memory/memory_allocator_units.h"
#include "util/format.h"
#include "util/log.h"
#include "util/sleep.h"

namespace vexa {

namespace {

using namespace alloc_units;

constexpr VkDeviceSize FirstChunkSize = 4 * MiB;
constexpr VkDeviceSize MaxUnmappedChunkSize = 256 * MiB;
constexpr VkDeviceSize MaxMappedChunkSize = 16 * MiB;
constexpr VkDeviceSize ProbeBufferSize = 65536;

constexpr VkBufferUsageFlags TransferBits = VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
constexpr VkBufferUsageFlags GlobalBufferRequired = TransferBits | VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT;

// The largest power of two up to `cap` of which a heap holds seven, so no
// single chunk takes a large share of a small heap; never below 4 MiB.
VkDeviceSize maxChunkSizeForHeap(VkDeviceSize heapSize, VkDeviceSize cap) {
  // With a 256 MiB cap, a 1 GiB heap gets 128 MiB: 7 * 256 = 1792 exceeds 1024, while 7 * 128 =
  // 896 does not.
  VkDeviceSize size = cap;
  while (size > FirstChunkSize && 7 * size > heapSize)
    size /= 2;
  return size;
}

}  // namespace

VexaMemoryAllocator::VexaMemoryAllocator(const VexaMemoryDeviceInfo& device, Clock clock)
    : m_device(device), m_clock(std::move(clock)) {
  if (!m_clock)
    m_clock = [] { return uint64_t(perf_clock::now().time_since_epoch().count()); };
  m_sharingQueueFamilies = {device.graphicsQueueFamily, device.transferQueueFamily};

  for (VexaMemoryType& type : m_memTypes) {
    for (VexaMemoryPool& pool : type.pools) {
      pool.nextChunkSize = FirstChunkSize;
      pool.maxChunkSize = MaxUnmappedChunkSize;
    }
  }

  const VkPhysicalDeviceMemoryProperties& properties =
      device.adapter->capabilities().memoryProperties().memoryProperties;
  m_memTypeCount = properties.memoryTypeCount;
  m_memHeapCount = properties.memoryHeapCount;

  const bool enforceBudget = !device.adapter->isUnifiedMemoryArchitecture() &&
                             device.deviceType == VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU;
  for (uint32_t i = 0; i < m_memHeapCount; i++) {
    VexaMemoryHeap& heap = m_memHeaps[i];
    heap.index = i;
    heap.memoryBudget = properties.memoryHeaps[i].size;
    heap.properties = properties.memoryHeaps[i];
    heap.enforceBudget = enforceBudget;
  }

  for (uint32_t i = 0; i < m_memTypeCount; i++) {
    VexaMemoryType& type = m_memTypes[i];
    type.index = i;
    type.propertyFlags = properties.memoryTypes[i].propertyFlags;
    type.heapIndex = properties.memoryTypes[i].heapIndex;
    type.heap = &m_memHeaps[type.heapIndex];
    type.heap->memoryTypes |= 1u << i;

    const VkDeviceSize heapSize = type.heap->properties.size;
    VexaMemoryPool& unmapped = type.pools[VexaMemoryType::UnmappedPool];
    VexaMemoryPool& mapped = type.pools[VexaMemoryType::MappedPool];
    // A 256 MiB heap, for example, ends up with chunks of at most 32 MiB unmapped and 16 MiB
    // mapped.
    unmapped.maxChunkSize = maxChunkSizeForHeap(heapSize, MaxUnmappedChunkSize);
    mapped.maxChunkSize = maxChunkSizeForHeap(heapSize, MaxMappedChunkSize);
    // Write-combined system memory is what streaming uploads land in; start
    // it at full size instead of growing through small chunks.
    if ((type.propertyFlags & (HostVisible | DeviceLocal | HostCached)) == HostVisible)
      mapped.nextChunkSize = mapped.maxChunkSize;
  }

  determineMemoryTypesByPropertyFlags();
  // Without sparse binding the mask stays 0, and the probe is not made, as its sparse create flags
  // would be invalid.
  if (device.features.sparseBinding)
    m_sparseMemoryTypes = determineSparseMemoryTypes();
  determineBufferUsage();
  updateMemoryBudgets();
}

// Entry i lists the types that have at least the property bits of i, for the 16 combinations of
// device-local, host-visible, coherent and cached. Types outside video memory win: with types 0 to
// 3 having flags 1, 6, 7 and 14, entry 6 matches types 1, 2 and 3 but keeps 1 and 3 (0xa), as type
// 2 is device-local. Entry 7 has no system match and takes type 2.
void VexaMemoryAllocator::determineMemoryTypesByPropertyFlags() {
  for (uint32_t i = 0; i < 16; i++) {
    uint32_t systemTypes = 0;
    uint32_t videoTypes = 0;
    for (uint32_t t = 0; t < m_memTypeCount; t++) {
      const VkMemoryPropertyFlags flags = m_memTypes[t].propertyFlags;
      if ((flags & i) != i)
        continue;
      (flags & DeviceLocal ? videoTypes : systemTypes) |= 1u << t;
    }
    m_memTypesByPropertyFlags[i] = systemTypes ? systemTypes : videoTypes;
  }

  constexpr uint32_t Coherent = HostVisible | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
  constexpr uint32_t CachedCoherent = Coherent | HostCached;
  // A device without cached coherent memory serves such requests from uncached coherent types, so
  // the entry is empty only if both are.
  if (!m_memTypesByPropertyFlags[CachedCoherent])
    m_memTypesByPropertyFlags[CachedCoherent] = m_memTypesByPropertyFlags[Coherent];
  if (m_device.zeroMappedMemory)
    m_memTypesByPropertyFlags[Coherent | DeviceLocal] = m_memTypesByPropertyFlags[Coherent];
  // Runs last so that it overrides the entry set just above, and after the fallback, so the cached
  // entry it copies is already filled in.
  if (m_device.hints & VexaMemoryDeviceInfo::TilerHint) {
    m_memTypesByPropertyFlags[Coherent] = m_memTypesByPropertyFlags[CachedCoherent];
    m_memTypesByPropertyFlags[Coherent | DeviceLocal] = m_memTypesByPropertyFlags[CachedCoherent];
  }
}

uint32_t VexaMemoryAllocator::getMemoryTypesForProperties(VkMemoryPropertyFlags properties) const {
  if (properties < 16)
    return m_memTypesByPropertyFlags[properties];
  // This path keeps system and video types alike, without the table's preference. If no type has,
  // say, all bits of 0x11, the answer is entry 1.
  uint32_t types = 0;
  for (uint32_t t = 0; t < m_memTypeCount; t++) {
    if ((m_memTypes[t].propertyFlags & properties) == properties)
      types |= 1u << t;
  }
  return types ? types : m_memTypesByPropertyFlags[properties & 15];
}

uint32_t VexaMemoryAllocator::getMemoryTypesForBufferUsage(VkBufferUsageFlags usage) const {
  // Starting from the global-buffer mask leaves out types without a global buffer even if they
  // support the usage. The result may be 0.
  uint32_t types = m_globalBufferMemoryTypes;
  for (uint32_t t = 0; t < m_memTypeCount; t++) {
    if ((m_memTypes[t].bufferUsage & usage) != usage)
      types &= ~(1u << t);
  }
  return types;
}

VkSharingMode VexaMemoryAllocator::fillSharing(VkBufferCreateInfo& info) const {
  // Vulkan wants concurrent sharing to name at least two different families, so one family for
  // both queues means exclusive. The pointer refers to a member and stays valid as long as the
  // allocator does.
  const bool concurrent = m_sharingQueueFamilies[0] != m_sharingQueueFamilies[1];
  info.sharingMode = concurrent ? VK_SHARING_MODE_CONCURRENT : VK_SHARING_MODE_EXCLUSIVE;
  info.queueFamilyIndexCount = concurrent ? 2 : 0;
  info.pQueueFamilyIndices = concurrent ? m_sharingQueueFamilies.data() : nullptr;
  return info.sharingMode;
}

uint32_t VexaMemoryAllocator::queryBufferTypeBits(VkBufferUsageFlags usage) const {
  VkBufferCreateInfo info = {};
  info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
  info.size = ProbeBufferSize;
  info.usage = usage;
  fillSharing(info);
  VkMemoryRequirements2 requirements = {};
  requirements.sType = VK_STRUCTURE_TYPE_MEMORY_REQUIREMENTS_2;
  queryBufferMemoryRequirements(info, requirements);
  return requirements.memoryRequirements.memoryTypeBits;
}

// The same memory must be able to back sparse buffers and sparse images, so the answer is the
// intersection of both masks: 0b1011 for the buffer and 0b0110 for the image leave 0b0010, which
// is type 1.
uint32_t VexaMemoryAllocator::determineSparseMemoryTypes() const {
  constexpr VkFlags SparseFlags = VK_BUFFER_CREATE_SPARSE_BINDING_BIT | VK_BUFFER_CREATE_SPARSE_RESIDENCY_BIT |
                                  VK_BUFFER_CREATE_SPARSE_ALIASED_BIT;
  VkBufferCreateInfo buffer = {};
  buffer.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
  buffer.flags = SparseFlags;
  buffer.size = ProbeBufferSize;
  buffer.usage = 0x1ef;
  fillSharing(buffer);
  VkMemoryRequirements2 bufferRequirements = {};
  bufferRequirements.sType = VK_STRUCTURE_TYPE_MEMORY_REQUIREMENTS_2;
  queryBufferMemoryRequirements(buffer, bufferRequirements);

  VkImageCreateInfo image = {};
  image.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
  image.flags = SparseFlags;
  image.imageType = VK_IMAGE_TYPE_2D;
  image.format = VK_FORMAT_R8G8B8A8_UNORM;
  image.extent = {256, 256, 1};
  image.mipLevels = 1;
  image.arrayLayers = 1;
  image.samples = VK_SAMPLE_COUNT_1_BIT;
  image.tiling = VK_IMAGE_TILING_OPTIMAL;
  image.usage = 0x1f;
  image.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  image.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  VkMemoryRequirements2 imageRequirements = {};
  imageRequirements.sType = VK_STRUCTURE_TYPE_MEMORY_REQUIREMENTS_2;
  queryImageMemoryRequirements(image, imageRequirements);

  const uint32_t mask =
      bufferRequirements.memoryRequirements.memoryTypeBits & imageRequirements.memoryRequirements.memoryTypeBits;
  Logger::log(mask ? LogLevel::Info : LogLevel::Error,
              str::format("Memory type mask for sparse resources: 0x", std::hex, mask));
  return mask;
}

void VexaMemoryAllocator::determineBufferUsage() {
  // Shifting a 32-bit value by 32 is undefined, hence the separate case for a full table.
  const uint32_t allTypes = m_memTypeCount < 32 ? (1u << m_memTypeCount) - 1 : ~0u;

  VkBufferUsageFlags candidates = 0x201fc;
  // Usage bits of an extension that is not enabled may not be passed to the driver.
  if (m_device.extensions.transformFeedback)
    candidates |= 0x1800;
  // Each usage is probed together with the transfer bits, and the types that accept it collect
  // those bits. With one usage per probe, a type that lacks one usage still gets the others.
  for (uint32_t bit = 0; bit < 32; bit++) {
    const VkBufferUsageFlags usage = VkBufferUsageFlags(1) << bit;
    if (!(candidates & usage))
      continue;
    const uint32_t types = queryBufferTypeBits(usage | TransferBits) & allTypes;
    for (uint32_t t = 0; t < m_memTypeCount; t++) {
      if (types & (1u << t))
        m_memTypes[t].bufferUsage |= usage | TransferBits;
    }
  }

  // The descriptor heap takes precedence: with both extensions present, the descriptor-buffer
  // usages are not probed.
  VkBufferUsageFlags descriptorBits = 0;
  if (m_device.extensions.descriptorHeap)
    descriptorBits = VK_BUFFER_USAGE_DESCRIPTOR_HEAP_BIT_EXT;
  else if (m_device.extensions.descriptorBuffer)
    descriptorBits = VK_BUFFER_USAGE_SAMPLER_DESCRIPTOR_BUFFER_BIT_EXT |
                     VK_BUFFER_USAGE_RESOURCE_DESCRIPTOR_BUFFER_BIT_EXT;
  for (uint32_t bit = 0; bit < 32; bit++) {
    const VkBufferUsageFlags usage = VkBufferUsageFlags(1) << bit;
    if (!(descriptorBits & usage))
      continue;
    const uint32_t types = queryBufferTypeBits(usage | VK_BUFFER_USAGE_TRANSFER_DST_BIT |
                                               VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT) &
                           allTypes;
    for (uint32_t t = 0; t < m_memTypeCount; t++) {
      if (types & (1u << t))
        m_memTypes[t].bufferUsage |= VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT;
    }
  }

  // The common usage starts with all bits and is narrowed by each type that qualifies: if one
  // supports uniform and storage buffers and another just uniform, storage drops out. A type
  // lacking the transfer or device-address bits is skipped, so it does not narrow the result.
  m_globalBufferUsage = ~0u;
  m_globalBufferMemoryTypes = 0;
  for (uint32_t t = 0; t < m_memTypeCount; t++) {
    VexaMemoryType& type = m_memTypes[t];
    if ((type.bufferUsage & GlobalBufferRequired) != GlobalBufferRequired)
      continue;
    // Usages that each work alone may still not combine in one buffer.
    if (!(queryBufferTypeBits(type.bufferUsage) & (1u << t)))
      type.bufferUsage = GlobalBufferRequired;
    m_globalBufferUsage &= type.bufferUsage;
    m_globalBufferMemoryTypes |= 1u << t;
  }

  Logger::info(str::format("Memory type mask for buffer resources: 0x", std::hex, m_globalBufferMemoryTypes,
                           ", usage: 0x", m_globalBufferUsage));
}

// The driver answers for a described buffer, so no VkBuffer has to be made. The caller sets sType
// of requirements and may chain further structures to it. The Vulkan call reports no failure,
// hence the constant true.
bool VexaMemoryAllocator::queryBufferMemoryRequirements(const VkBufferCreateInfo& createInfo,
                                                        VkMemoryRequirements2& requirements) const {
  VkDeviceBufferMemoryRequirements info = {};
  info.sType = VK_STRUCTURE_TYPE_DEVICE_BUFFER_MEMORY_REQUIREMENTS;
  info.pCreateInfo = &createInfo;
  m_device.vkd->vkGetDeviceBufferMemoryRequirements(m_device.vkd->device(), &info, &requirements);
  return true;
}

bool VexaMemoryAllocator::queryImageMemoryRequirements(const VkImageCreateInfo& createInfo,
                                                       VkMemoryRequirements2& requirements) const {
  VkDeviceImageMemoryRequirements info = {};
  info.sType = VK_STRUCTURE_TYPE_DEVICE_IMAGE_MEMORY_REQUIREMENTS;
  info.pCreateInfo = &createInfo;
  m_device.vkd->vkGetDeviceImageMemoryRequirements(m_device.vkd->device(), &info, &requirements);
  return true;
}

// The buffer must have been created with the shader-device-address usage.
VkDeviceAddress VexaMemoryAllocator::getBufferDeviceAddress(VkBuffer buffer) const {
  VkBufferDeviceAddressInfo info = {};
  info.sType = VK_STRUCTURE_TYPE_BUFFER_DEVICE_ADDRESS_INFO;
  info.buffer = buffer;
  return m_device.vkd->vkGetBufferDeviceAddress(m_device.vkd->device(), &info);
}

// Turns the mask into a list of type numbers: 0b1010 is printed as 1,3.
void VexaMemoryAllocator::logAllocationError(const VkMemoryRequirements& requirements) const {
  std::string types;
  for (uint32_t t = 0; t < 32; t++) {
    if (requirements.memoryTypeBits & (1u << t))
      types += str::format(types.empty() ? "" : ",", t);
  }
  Logger::err(str::format("VexaMemoryAllocator: Memory allocation failed", "\n  Size:      ", requirements.size,
                          "\n  Alignment: ", requirements.alignment, "\n  Mem types: ", types));
}

// Allocated and Used come from the allocator's own counters, Reserved and Budget from the
// adapter's report. Sizes are shifted to whole MiB and rounded down, so 1.5 MiB prints as 1.
void VexaMemoryAllocator::logMemoryStats() const {
  const VexaMemoryHeapInfo heapInfo = m_device.adapter->getMemoryHeapInfo();
  std::ostringstream text;
  text << "Heap  Size (MiB)  Allocated   Used        Reserved    Budget";
  for (uint32_t i = 0; i < m_memHeapCount; i++) {
    text << "\n"
         << std::setw(2) << i << ":   " << std::setw(6) << (m_memHeaps[i].properties.size >> 20) << "      "
         << std::setw(6) << (heapAllocated(i) >> 20) << "      " << std::setw(6) << (heapUsed(i) >> 20) << "      ";
    if (m_device.extensions.memoryBudget)
      text << std::setw(6) << (heapInfo.heaps[i].memoryUsed >> 20) << "      " << std::setw(6)
           << (heapInfo.heaps[i].memoryBudget >> 20);
    else
      text << " n/a         n/a";
  }
  Logger::err(text.str());
}

}  // namespace vexa
