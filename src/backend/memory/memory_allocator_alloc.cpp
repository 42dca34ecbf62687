// The allocation side of VexaMemoryAllocator: choosing memory types and
// pools, sub-allocating ranges of chunks, creating chunks and dedicated
// VkDeviceMemory with their global buffers, mapping and naming them.

#include <algorithm>
#include <bit>
#include <cstring>
#include <mutex>

#include "backend/device/debug_flags.h"
#include "backend/memory/memory_allocator.h"
#include "backend/memory/memory_allocator_units.h"
#include "util/error.h"
#include "util/format.h"
#include "util/log.h"
#include "vulkan/vulkan_handle.h"

namespace vexa {

namespace {

using namespace alloc_units;

// Turns memory requirements into allocations while the public entry points hold m_mutex. A request
// walks its permitted memory types from the lowest index up. In each it tries free space in the
// matching pool, then re-enabled chunks, then a new chunk or, if it is too big to share one,
// device memory of its own. New memory goes through allocateDeviceMemory for the budget check, one
// retry and the global buffer, then through mapDeviceMemory. A type that cannot serve the request
// is passed over, and null means none could; a failed mapping throws instead.
constexpr VkDeviceSize MinChunkSize = 4 * MiB;

// Works by division, so the alignment need not be a power of two. For 10 and 4 this gives 13 / 4 *
// 4 = 12.
VkDeviceSize alignUp(VkDeviceSize value, VkDeviceSize alignment) {
  return alignment > 1 ? (value + alignment - 1) / alignment * alignment : value;
}

// The order of the tests matters: a type that is host-visible, cached and device-local counts as
// cached system memory.
const char* memoryKind(VkMemoryPropertyFlags flags) {
  if ((flags & (HostVisible | HostCached)) == (HostVisible | HostCached))
    return "Cached system memory";
  if ((flags & (HostVisible | DeviceLocal)) == (HostVisible | DeviceLocal))
    return "Mapped video memory";
  if (flags & HostVisible)
    return "Write-combined system memory";
  if (flags & DeviceLocal)
    return "Video memory";
  return "Unspecified memory";
}

}  // namespace

Rc<VexaResourceAllocation> VexaMemoryAllocator::allocateMemory(const VkMemoryRequirements& requirements,
                                                              const VexaAllocationInfo& info) {
  std::lock_guard lock(m_mutex);
  return allocateMemoryLocked(requirements, info);
}

// Skips the pools and gives the resource its own device memory. Unlike allocateMemoryLocked it may
// go on to a type in another heap, and a non-null next chain exempts it from the budget check.
Rc<VexaResourceAllocation> VexaMemoryAllocator::allocateDedicatedMemory(const VkMemoryRequirements& requirements,
                                                                       const VexaAllocationInfo& info,
                                                                       const void* next) {
  std::lock_guard lock(m_mutex);
  uint32_t candidates = selectMemoryTypes(requirements.memoryTypeBits, info.properties);
  while (candidates) {
    VexaMemoryType& type = m_memTypes[std::countr_zero(candidates)];
    // Clears the lowest set bit, so each type is tried once: 0b10100 yields type 2, then 0b10000
    // yields type 4.
    candidates &= candidates - 1;
    VexaDeviceMemory memory = allocateDeviceMemory(type, requirements.size, next);
    if (!memory.memory)
      continue;
    mapDeviceMemory(type, memory, info.properties);
    return createDedicatedAllocation(type, memory, info);
  }
  return nullptr;
}

uint32_t VexaMemoryAllocator::selectMemoryTypes(uint32_t typeBits, VkMemoryPropertyFlags properties) const {
  return getMemoryTypesForProperties(properties) & typeBits;
}

// Small sizes go to the pool allocator, larger ones to the page allocator. freeAllocationList
// chooses by the same limit, so both must change together, or a range would go back to an
// allocator that never issued it.
uint64_t VexaMemoryAllocator::subAllocate(VexaMemoryPool& pool, VkDeviceSize size, VkDeviceSize alignment) {
  if (size > VexaPoolAllocator::MaxBlockSize)
    return pool.pageAllocator.alloc(size, alignment);
  // Pool blocks are aligned to their power-of-two size, which a size that
  // is a multiple of the alignment already satisfies.
  return pool.poolAllocator.alloc(size);
}

VexaResourceAllocation* VexaMemoryAllocator::allocateMemoryLocked(const VkMemoryRequirements& requirements,
                                                                  const VexaAllocationInfo& info) {
  const VkMemoryPropertyFlags properties = info.properties;
  uint32_t candidates = selectMemoryTypes(requirements.memoryTypeBits, properties);
  // Device-local requests stay on one heap: falling over to another
  // device-local heap would hide the shortage from the caller's fallback.
  if ((properties & DeviceLocal) && candidates)
    candidates &= m_memTypes[std::countr_zero(candidates)].heap->memoryTypes;

  const VkDeviceSize size = alignUp(requirements.size, requirements.alignment);
  // The request decides the pool, not the type: a host-visible type serves requests without
  // HostVisible from its unmapped pool.
  const uint32_t poolIndex = (properties & HostVisible) ? VexaMemoryType::MappedPool : VexaMemoryType::UnmappedPool;

  while (candidates) {
    VexaMemoryType& type = m_memTypes[std::countr_zero(candidates)];
    candidates &= candidates - 1;
    VexaMemoryPool& pool = type.pools[poolIndex];

    uint64_t address = subAllocate(pool, size, requirements.alignment);
    if (address != VexaPageAllocator::InvalidOffset)
      return createAllocation(type, poolIndex, address, size, info);
    // Such a request may only use space that is already open. Stopping before enableAllChunks
    // keeps it from reopening chunks that were disabled to be emptied.
    if (info.mode & VexaAllocationModes::NoAllocation)
      continue;
    if (pool.pageAllocator.enableAllChunks()) {
      address = subAllocate(pool, size, requirements.alignment);
      if (address != VexaPageAllocator::InvalidOffset)
        return createAllocation(type, poolIndex, address, size, info);
    }

    // X is the largest chunk the request may get, W the capacity it wants:
    // room for a few more like it, or only itself where memory is mapped.
    VkDeviceSize limit = pool.maxChunkSize;
    VkDeviceSize wanted = 4 * size;
    if ((properties & HostVisible) && !(properties & DeviceLocal)) {
      wanted = size;
    } else if (properties & HostVisible) {
      const VkDeviceSize heapSize = type.heap->properties.size;
      const VkDeviceSize large = heapSize < 448 * MiB ? heapSize / 7 : 64 * MiB;
      limit = std::max(large, pool.maxChunkSize);
      // Plans for one to three requests of this size. With a 64 MiB limit, a 30 MiB request gives
      // 2 and wants 60 MiB; a 100 MiB one gives 0, clamped to 1, so it exceeds the limit and gets
      // dedicated memory.
      const VkDeviceSize count = std::clamp<VkDeviceSize>(limit / size, 1, 3);
      wanted = count * size;
    }

    if (wanted > limit) {
      VexaDeviceMemory memory = allocateDeviceMemory(type, requirements.size, nullptr);
      if (!memory.memory)
        continue;
      mapDeviceMemory(type, memory, properties);
      return createDedicatedAllocation(type, memory, info);
    }

    VkDeviceSize chunkSize = pool.nextChunkSize;
    while (chunkSize < wanted)
      chunkSize *= 2;
    if (!createChunk(type, pool, properties, size, chunkSize))
      continue;
    // createChunk succeeds only with a chunk of at least size bytes, even if it had to shrink the
    // one asked for.
    address = subAllocate(pool, size, requirements.alignment);
    return createAllocation(type, poolIndex, address, size, info);
  }
  return nullptr;
}

VexaDeviceMemory VexaMemoryAllocator::allocateDeviceMemory(VexaMemoryType& type, VkDeviceSize size,
                                                           const void* next) {
  const VexaDeviceFunctions& vk = *m_device.vkd;
  VexaMemoryHeap& heap = *type.heap;
  // createGlobalBuffer rejects a buffer whose required size differs from the memory size, so the
  // size is rounded before the memory is allocated.
  if (type.bufferUsage && !next)
    size = alignUp(size, GlobalBufferAlignment);

  // Runs before the budget check so that chunks freed here no longer count against the new
  // allocation.
  freeEmptyChunksInHeap(type.heapIndex, size, now());

  if (!next && heap.enforceBudget && heapAllocated(type.heapIndex) + size > heap.memoryBudget) {
    heap.budgetExceeded = true;
    return {};
  }

  VkMemoryAllocateInfo allocateInfo = {};
  allocateInfo.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
  allocateInfo.allocationSize = size;
  allocateInfo.memoryTypeIndex = type.index;
  // Points at the pNext of the last structure added, so each optional one can be left out and the
  // caller's chain always ends up at the tail.
  const void** link = &allocateInfo.pNext;

  VkMemoryAllocateFlagsInfo flagsInfo = {};
  if (type.bufferUsage & VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT) {
    flagsInfo.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_FLAGS_INFO;
    flagsInfo.flags = VK_MEMORY_ALLOCATE_DEVICE_ADDRESS_BIT;
    *link = &flagsInfo;
    link = &flagsInfo.pNext;
  }

  // Dedicated resources (render targets) matter most, mapped memory least.
  float priority = 0.0f;
  if (type.propertyFlags & DeviceLocal)
    priority = next ? 1.0f : (type.propertyFlags & HostVisible) ? 0.0f : 0.5f;
  VkMemoryPriorityAllocateInfoEXT priorityInfo = {};
  if ((type.propertyFlags & DeviceLocal) && m_device.extensions.memoryPriority) {
    priorityInfo.sType = VK_STRUCTURE_TYPE_MEMORY_PRIORITY_ALLOCATE_INFO_EXT;
    priorityInfo.priority = priority;
    *link = &priorityInfo;
    link = &priorityInfo.pNext;
  }
  *link = next;

  VexaDeviceMemory memory;
  memory.size = size;
  if (vk.vkAllocateMemory(vk.device(), &allocateInfo, nullptr, &memory.memory) != VK_SUCCESS) {
    // Empty chunks still held may be what the driver lacks, so they are released before the single
    // retry.
    if (flushEmptyChunksInHeap(type.heapIndex))
      updateHeapStats(type.heapIndex);
    if (vk.vkAllocateMemory(vk.device(), &allocateInfo, nullptr, &memory.memory) != VK_SUCCESS)
      return {};
  }

  if (m_device.extensions.pageableDeviceLocalMemory)
    vk.vkSetDeviceMemoryPriorityEXT(vk.device(), memory.memory, priority);

  // Must come before setDebugNames, which names the buffer only if it already exists.
  if (type.bufferUsage && !next)
    createGlobalBuffer(type, memory);

  memory.cookie = ++m_nextChunkCookie;
  if (hasDebugFlag(m_device.debugFlags, VexaDebugFlag::Capture))
    setDebugNames(memory, type);
  // Counted only after success and with the rounded size; chunk growth in createChunk and the
  // demand in relocateForBudget both build on this total.
  type.memoryAllocated += size;
  return memory;
}

// Lays one buffer over the entire memory. A failure is logged but not passed on: the memory stays
// in use without a buffer or a GPU address.
void VexaMemoryAllocator::createGlobalBuffer(VexaMemoryType& type, VexaDeviceMemory& memory) {
  const VexaDeviceFunctions& vk = *m_device.vkd;
  VkBufferCreateInfo info = {};
  info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
  info.size = memory.size;
  info.usage = type.bufferUsage;
  fillSharing(info);

  VkBuffer buffer = VK_NULL_HANDLE;
  bool bound = false;
  if (vk.vkCreateBuffer(vk.device(), &info, nullptr, &buffer) == VK_SUCCESS) {
    const VkMemoryRequirements requirements = getBufferRequirements(buffer);
    bound = requirements.size == memory.size && (requirements.memoryTypeBits & (1u << type.index)) &&
            vk.vkBindBufferMemory(vk.device(), buffer, memory.memory, 0) == VK_SUCCESS;
  }

  if (!bound) {
    if (buffer)
      vk.vkDestroyBuffer(vk.device(), buffer, nullptr);
    Logger::warn(str::format("Failed to create global buffer:", "\n  size:  ", memory.size, "\n  usage: ", std::hex,
                             type.bufferUsage, std::dec, "\n  type:  ", type.index));
    return;
  }
  memory.buffer = buffer;
  if (type.bufferUsage & VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT)
    memory.gpuAddress = getBufferDeviceAddress(buffer);
}

bool VexaMemoryAllocator::createChunk(VexaMemoryType& type, VexaMemoryPool& pool, VkMemoryPropertyFlags properties,
                                      VkDeviceSize minSize, VkDeviceSize chunkSize) {
  // Halving stops at this bound. From 64 MiB with a 10 MiB request the loop tries 64, 32 and 16,
  // since 8 could not hold the request.
  const VkDeviceSize smallest = std::max(minSize, MinChunkSize);
  VexaDeviceMemory memory;
  while (chunkSize >= smallest) {
    memory = allocateDeviceMemory(type, chunkSize, nullptr);
    if (memory.memory)
      break;
    chunkSize /= 2;
  }
  if (!memory.memory)
    return false;

  // Done before the chunk is registered: a failed mapping frees the memory and throws, and the
  // pool must not keep a chunk without memory.
  mapDeviceMemory(type, memory, properties);

  // memoryAllocated covers the whole type, this chunk included. A 16 MiB step doubles once the
  // type holds 32 MiB, provided it is still below maxChunkSize.
  if (pool.nextChunkSize < pool.maxChunkSize && type.memoryAllocated / 2 >= pool.nextChunkSize)
    pool.nextChunkSize *= 2;

  const uint32_t index = pool.pageAllocator.addChunk(memory.size);
  if (index >= pool.chunks.size()) {
    // pinAllocation reaches chunks under the registry lock alone.
    std::lock_guard registryLock(m_registryMutex);
    pool.chunks.resize(index + 1);
  }
  pool.chunks[index] = VexaMemoryChunk();
  pool.chunks[index].memory = memory;
  return true;
}

// Makes the mapping match the request, unmapping memory that is mapped without need. When mapping
// fails it frees the memory itself, so a caller that catches the exception must not free it again.
void VexaMemoryAllocator::mapDeviceMemory(VexaMemoryType& type, VexaDeviceMemory& memory,
                                          VkMemoryPropertyFlags properties) {
  const VexaDeviceFunctions& vk = *m_device.vkd;
  if (properties & HostVisible) {
    // Vulkan forbids mapping memory that is already mapped; returning here also keeps its contents
    // from being zeroed again.
    if (memory.mapAddress)
      return;
    const VkResult result = vk.vkMapMemory(vk.device(), memory.memory, 0, memory.size, 0, &memory.mapAddress);
    if (result != VK_SUCCESS) {
      // The memory was made for this request alone; nothing else holds it.
      memory.mapAddress = nullptr;
      freeDeviceMemory(type, memory);
      throw VexaError(str::format("Failed to map Vulkan memory: ", result, "\n  size: ", memory.size, " bytes"));
    }
    if (m_device.zeroMappedMemory)
      std::memset(memory.mapAddress, 0, memory.size);
    const uintptr_t first = reinterpret_cast<uintptr_t>(memory.mapAddress);
    Logger::debug(str::format("Mapped memory region 0x", std::hex, first, " - 0x", first + memory.size - 1));
  } else if (memory.mapAddress) {
    vk.vkUnmapMemory(vk.device(), memory.memory);
    const uintptr_t first = reinterpret_cast<uintptr_t>(memory.mapAddress);
    Logger::debug(str::format("Unmapped memory region 0x", std::hex, first, " - 0x", first + memory.size - 1));
    memory.mapAddress = nullptr;
  }
}

// Both names carry the same cookie, so a buffer can be matched to its memory in a capture.
void VexaMemoryAllocator::setDebugNames(const VexaDeviceMemory& memory, const VexaMemoryType& type) {
  const VexaDeviceFunctions& vk = *m_device.vkd;
  if (!vk.vkSetDebugUtilsObjectNameEXT)
    return;
  const std::string memoryName = str::format(memoryKind(type.propertyFlags), " (", memory.cookie, ")");
  VkDebugUtilsObjectNameInfoEXT name = {};
  name.sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_OBJECT_NAME_INFO_EXT;
  name.objectType = VK_OBJECT_TYPE_DEVICE_MEMORY;
  name.objectHandle = handleValue(memory.memory);
  name.pObjectName = memoryName.c_str();
  vk.vkSetDebugUtilsObjectNameEXT(vk.device(), &name);

  if (!memory.buffer)
    return;
  const std::string bufferName = str::format("Global buffer (", memory.cookie, ")");
  name.objectType = VK_OBJECT_TYPE_BUFFER;
  name.objectHandle = handleValue(memory.buffer);
  name.pObjectName = bufferName.c_str();
  vk.vkSetDebugUtilsObjectNameEXT(vk.device(), &name);
}

}  // namespace vexa
