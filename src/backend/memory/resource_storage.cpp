// Storage of buffers and images: where a resource lives (a range of a
// chunk's global buffer, or a buffer or image of its own in pooled or
// dedicated memory), creating and binding its Vulkan object, the fallbacks
// when memory is short and the reports when there is none.

#include <memory>
#include <utility>

#include "backend/memory/memory_allocator.h"
#include "backend/memory/memory_allocator_units.h"
#include "backend/memory/sparse_page_map.h"
#include "util/error.h"
#include "util/format.h"
#include "util/log.h"

namespace vexa {

namespace {

// Any one of these bits sends createBufferResource down its descriptor path, which tries dedicated
// memory first where the device asks for it.
constexpr VkBufferUsageFlags DescriptorUsage = VK_BUFFER_USAGE_DESCRIPTOR_HEAP_BIT_EXT |
                                               VK_BUFFER_USAGE_RESOURCE_DESCRIPTOR_BUFFER_BIT_EXT |
                                               VK_BUFFER_USAGE_SAMPLER_DESCRIPTOR_BUFFER_BIT_EXT;

// Reads each structure through the sType/pNext header that all Vulkan chain structures share; a
// null chain gives false.
bool chainHas(const void* next, VkStructureType sType) {
  for (auto* s = static_cast<const VkBaseInStructure*>(next); s; s = s->pNext) {
    if (s->sType == sType)
      return true;
  }
  return false;
}

std::string bufferDetails(VkResult result, const VkBufferCreateInfo& info) {
  return str::format(result, "\n  size:    ", info.size, "\n  usage:   ", std::hex, info.usage, "\n  flags:   ",
                     info.flags);
}

std::string imageDetails(VkResult result, const VkImageCreateInfo& info) {
  return str::format(result, "\n  type:    ", info.imageType, "\n  format:  ", info.format, "\n  extent:  ",
                     info.extent.width, "x", info.extent.height, "x", info.extent.depth, "\n  layers:  ",
                     info.arrayLayers, "\n  mips:    ", info.mipLevels, "\n  samples: ", uint32_t(info.samples));
}

}  // namespace

// Always throws after logging, so callers need no return or else behind the call.
void VexaMemoryAllocator::refuseUnsupported(const char* path, const char* what) const {
  const std::string message = str::format("VexaMemoryAllocator::", path, ": ", what, " resources are not supported");
  Logger::err(message);
  throw VexaError(message);
}

// Tries the cheapest storage first: a range of a chunk's global buffer, from the caller's cache or
// newly allocated, and only then a VkBuffer of its own on sparse, descriptor or ordinary memory.
// Running out of memory returns null, while an unsupported kind of buffer or a failing Vulkan
// create or bind call throws, so callers must handle both.
Rc<VexaResourceAllocation> VexaMemoryAllocator::createBufferResource(const VkBufferCreateInfo& createInfo,
                                                                    const VexaAllocationInfo& info,
                                                                    VexaAllocationCache* cache) {
  // Buffers are never shared, nor sparse on a device without sparse
  // memory; refuse before any Vulkan object exists rather than hand out
  // storage nothing can bind.
  const bool sparse = createInfo.flags & VK_BUFFER_CREATE_SPARSE_BINDING_BIT;
  if (sparse && !m_sparseMemoryTypes)
    refuseUnsupported("createBufferResource", "Sparse");
  if (info.exportHandleType != VexaNoExportHandle ||
      chainHas(createInfo.pNext, VK_STRUCTURE_TYPE_EXTERNAL_MEMORY_BUFFER_CREATE_INFO))
    refuseUnsupported("createBufferResource", "Shared");

  const VkMemoryPropertyFlags deviceLocal = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
  Rc<VexaResourceAllocation> candidate;

  // A range is part of a VkBuffer that already exists, so a request with any create flag needs a
  // buffer of its own.
  if (!createInfo.flags) {
    uint32_t types = m_globalBufferMemoryTypes;
    // Usage the global buffers were not made with narrows the candidate memory types further. If
    // no type is left, the whole block is skipped and the buffer gets its own VkBuffer.
    if (createInfo.usage & ~m_globalBufferUsage)
      types &= getMemoryTypesForBufferUsage(createInfo.usage);
    if (info.mode & VexaAllocationModes::NoDeviceLocal)
      types &= ~m_memTypesByPropertyFlags[deviceLocal];

    if (types) {
      VkMemoryRequirements range = {};
      range.size = createInfo.size;
      range.alignment = alloc_units::GlobalBufferAlignment;
      range.memoryTypeBits = types;

      const uint32_t cacheTypes = cache ? cache->memoryTypes() : 0;
      // The cache may serve only if every type it draws from is allowed. With cacheTypes 0b0110
      // and types 0b0010, cacheTypes & ~types leaves 0b0100, so the cache is passed over; with
      // types 0b0111 nothing is left and it is used.
      if (cacheTypes && !(cacheTypes & ~types) && createInfo.size <= VexaAllocationSizeClasses::MaxSize &&
          (info.properties & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT)) {
        VexaResourceAllocation* cached = cache->takeAllocation(createInfo.size);
        // One refill and one more take; if that yields nothing either, the request goes on to the
        // ordinary allocation below.
        if (!cached && refillAllocationCache(*cache, range))
          cached = cache->takeAllocation(createInfo.size);
        if (cached)
          return Rc<VexaResourceAllocation>(cached);
      }

      VexaAllocationInfo request = info;
      // The first pass uses the caller's properties unchanged. The second runs only if those
      // included device-local and NoFallback is clear, and drops just that bit: device-local plus
      // host-visible is retried as host-visible alone.
      for (uint32_t attempt = 0; attempt < 2 && !candidate; attempt++) {
        if (attempt) {
          if (!(request.properties & deviceLocal) || (info.mode & VexaAllocationModes::NoFallback))
            break;
          request.properties &= ~deviceLocal;
        }
        candidate = allocateMemory(range, request);
      }
      if (candidate && candidate->buffer())
        return candidate;
      if (!candidate) {
        // Only a request without any mode bit reports the failure; one with mode bits gets a
        // silent null and has to deal with it itself.
        if (!info.mode) {
          logAllocationError(range);
          logMemoryStats();
        }
        return nullptr;
      }
      // The candidate is kept, not freed: the code below may still bind the new VkBuffer to its
      // memory if it meets that buffer's requirements.
      Logger::err(str::format("Got allocation from memory type ", candidate->memoryType()->index,
                              " without global buffer"));
    }
  }

  const VexaDeviceFunctions& vk = *m_device.vkd;
  VkBuffer buffer = VK_NULL_HANDLE;
  if (VkResult result = vk.vkCreateBuffer(vk.device(), &createInfo, nullptr, &buffer); result != VK_SUCCESS)
    throw VexaError(str::format("Failed to create buffer: ", bufferDetails(result, createInfo)));

  if (sparse) {
    Rc<VexaResourceAllocation> storage = takeSparseStorage(info.resourceCookie);
    // The storage takes over the page map. No memory is attached on this path, and bindBuffer
    // calls vkBindBufferMemory only where m_memory is set.
    storage->m_sparsePageMap = new VexaSparsePageMap(createInfo, buffer, getBufferRequirements(buffer).alignment);
    bindBuffer(storage.ptr(), createInfo, buffer);
    return storage;
  }

  // From here on the requirements are those the driver states for this very buffer, no longer the
  // size and fixed alignment assumed for a range.
  VkMemoryRequirements memory = getBufferRequirements(buffer);
  if (info.mode & VexaAllocationModes::NoDeviceLocal)
    memory.memoryTypeBits &= ~m_memTypesByPropertyFlags[deviceLocal];

  Rc<VexaResourceAllocation> allocation;
  if (createInfo.usage & DescriptorUsage) {
    // A candidate found above was allocated for the generic range requirements; it is let go
    // before descriptor memory is requested.
    candidate = nullptr;
    if (m_device.dedicatedDescriptorMemory) {
      VkMemoryDedicatedAllocateInfo dedicated = {};
      dedicated.sType = VK_STRUCTURE_TYPE_MEMORY_DEDICATED_ALLOCATE_INFO;
      dedicated.buffer = buffer;
      allocation = allocateDedicatedMemory(memory, info, &dedicated);
    }
    // Reached with null both when the device does not ask for dedicated memory and when the
    // dedicated attempt failed, so dedicated memory is a preference here, not a condition.
    if (!allocation)
      allocation = allocateMemory(memory, info);
    // Descriptor memory is referenced by address from recorded commands; it never moves.
    if (allocation)
      allocation->m_flags &= ~VexaResourceAllocation::Relocatable;
  } else if (candidate) {
    // Type, size and offset must all fit. With an alignment of 256, a bind offset of 4096 passes,
    // but 4160 leaves a remainder of 64 and fails. Testing for an alignment of 0 or 1 first also
    // keeps the modulo from dividing by zero.
    const bool compatible = (memory.memoryTypeBits & (1u << candidate->memoryType()->index)) &&
                            candidate->size() >= memory.size &&
                            (memory.alignment <= 1 || candidate->bindOffset() % memory.alignment == 0);
    // A misfit is released at once, so its memory is not held while a replacement is being
    // requested.
    if (compatible)
      allocation = std::move(candidate);
    else
      candidate = nullptr;
  }
  if (!allocation)
    allocation = allocateMemory(memory, info);
  // The same rule as for ranges: device-local is given up only if it was asked for and NoFallback
  // is clear.
  if (!allocation && (info.properties & deviceLocal) && !(info.mode & VexaAllocationModes::NoFallback)) {
    VexaAllocationInfo fallback = info;
    fallback.properties &= ~deviceLocal;
    allocation = allocateMemory(memory, fallback);
  }
  if (!allocation) {
    if (!info.mode) {
      logAllocationError(memory);
      logMemoryStats();
    }
    // No allocation owns the buffer yet, so nothing else would destroy it after this return.
    vk.vkDestroyBuffer(vk.device(), buffer, nullptr);
    return nullptr;
  }

  bindBuffer(allocation.ptr(), createInfo, buffer);
  return allocation;
}

// Hands out an allocation object with only its cookie set and no memory attached; the object is
// taken under m_mutex, and the callers add the page map.
Rc<VexaResourceAllocation> VexaMemoryAllocator::takeSparseStorage(uint64_t cookie) {
  std::lock_guard lock(m_mutex);
  VexaResourceAllocation* storage = takeAllocationObject();
  storage->m_resourceCookie = cookie;
  return Rc<VexaResourceAllocation>(storage);
}

// Allocates memory for the metadata pages alone, or none if the layout has no such pages. On null
// the image is left untouched and the caller has to destroy it.
Rc<VexaResourceAllocation> VexaMemoryAllocator::createSparseImageStorage(const VkImageCreateInfo& createInfo,
                                                                        VkImage image, uint32_t memoryTypeBits,
                                                                        uint64_t cookie) {
  // Held by a unique_ptr until some storage exists, so the early null return frees the map.
  auto pageMap = std::make_unique<VexaSparsePageMap>(*m_device.vkd, image, createInfo);
  Rc<VexaResourceAllocation> storage;
  if (const uint32_t metadataPages = pageMap->layout().metadataPageCount) {
    VkMemoryRequirements metadata = {};
    // Three metadata pages, for example, ask for 3 * VexaSparsePageSize bytes; the product is
    // widened to VkDeviceSize before multiplying, so it cannot wrap at 32 bits.
    metadata.size = VkDeviceSize(metadataPages) * VexaSparsePageSize;
    metadata.alignment = VexaSparsePageSize;
    metadata.memoryTypeBits = memoryTypeBits;
    VexaAllocationInfo request;
    request.properties = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
    storage = allocateMemory(metadata, request);
    if (!storage) {
      // Without required properties, any type in memoryTypeBits will do, so metadata may end up in
      // system memory.
      request.properties = 0;
      storage = allocateMemory(metadata, request);
    }
    if (!storage)
      return nullptr;
  } else {
    storage = takeSparseStorage(cookie);
  }
  storage->m_sparsePageMap = pageMap.release();
  return storage;
}

VkMemoryRequirements VexaMemoryAllocator::getBufferRequirements(VkBuffer buffer) const {
  const VexaDeviceFunctions& vk = *m_device.vkd;
  VkBufferMemoryRequirementsInfo2 info = {};
  info.sType = VK_STRUCTURE_TYPE_BUFFER_MEMORY_REQUIREMENTS_INFO_2;
  info.buffer = buffer;
  VkMemoryRequirements2 requirements = {};
  requirements.sType = VK_STRUCTURE_TYPE_MEMORY_REQUIREMENTS_2;
  vk.vkGetBufferMemoryRequirements2(vk.device(), &info, &requirements);
  return requirements.memoryRequirements;
}

// Makes the allocation the owner of the buffer, then binds it. Ownership passes before the bind,
// so if that throws, the buffer already belongs to the allocation and the caller must not destroy
// it.
void VexaMemoryAllocator::bindBuffer(VexaResourceAllocation* allocation, const VkBufferCreateInfo& createInfo,
                                     VkBuffer buffer) {
  const VexaDeviceFunctions& vk = *m_device.vkd;
  // Dedicated memory comes with a global buffer of its own; the resource's
  // buffer replaces it, so it must go rather than leak.
  if ((allocation->m_flags & VexaResourceAllocation::OwnsBuffer) && allocation->m_buffer)
    vk.vkDestroyBuffer(vk.device(), allocation->m_buffer, nullptr);
  allocation->m_buffer = buffer;
  allocation->m_flags |= VexaResourceAllocation::OwnsBuffer;
  // The resource now starts at byte 0 of its own buffer; its place in the memory is bindOffset(),
  // which matters only for the bind. Clearing the address keeps a buffer without device-address
  // usage from showing that of the buffer it replaced.
  allocation->m_bufferOffset = 0;
  allocation->m_bufferAddress = 0;
  if (allocation->m_memory) {
    const VkResult result =
        vk.vkBindBufferMemory(vk.device(), buffer, allocation->m_memory, allocation->bindOffset());
    if (result != VK_SUCCESS)
      throw VexaError(str::format("Failed to bind buffer memory: ", bufferDetails(result, createInfo)));
  }
  // Must stay behind the bind: Vulkan gives out the address only for buffers with this usage, and
  // a non-sparse one must have its memory bound first.
  if (createInfo.usage & VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT)
    allocation->m_bufferAddress = getBufferDeviceAddress(buffer);
}

// Creates the image first and reads its requirements from it, then finds storage: sparse,
// dedicated or pooled. A null return means no memory was found and the image is gone again;
// unsupported sparse images and failing Vulkan calls throw.
Rc<VexaResourceAllocation> VexaMemoryAllocator::createImageResource(const VkImageCreateInfo& createInfo,
                                                                   const VexaAllocationInfo& info,
                                                                   const void* sharedImageChain) {
  const bool sparse = createInfo.flags & VK_IMAGE_CREATE_SPARSE_BINDING_BIT;
  if (sparse && !m_sparseMemoryTypes)
    refuseUnsupported("createImageResource", "Sparse");

  const VexaDeviceFunctions& vk = *m_device.vkd;
  VkImage image = VK_NULL_HANDLE;
  if (VkResult result = vk.vkCreateImage(vk.device(), &createInfo, nullptr, &image); result != VK_SUCCESS)
    throw VexaError(str::format("Failed to create image: ", imageDetails(result, createInfo)));

  VkImageMemoryRequirementsInfo2 requirementsInfo = {};
  requirementsInfo.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_REQUIREMENTS_INFO_2;
  requirementsInfo.image = image;
  VkMemoryDedicatedRequirements dedicatedRequirements = {};
  dedicatedRequirements.sType = VK_STRUCTURE_TYPE_MEMORY_DEDICATED_REQUIREMENTS;
  VkMemoryRequirements2 requirements = {};
  requirements.sType = VK_STRUCTURE_TYPE_MEMORY_REQUIREMENTS_2;
  requirements.pNext = &dedicatedRequirements;
  vk.vkGetImageMemoryRequirements2(vk.device(), &requirementsInfo, &requirements);
  VkMemoryRequirements& memory = requirements.memoryRequirements;

  // Memory shared with another API belongs to the one image.
  const bool required = sharedImageChain || dedicatedRequirements.requiresDedicatedAllocation;
  bool prefers = required || dedicatedRequirements.prefersDedicatedAllocation;
  // The mode bit can waive a driver's preference but not a requirement, as a required image may
  // not be bound to pooled memory.
  if ((info.mode & VexaAllocationModes::IgnoreDedicatedPreference) && !required)
    prefers = false;
  if (info.mode & VexaAllocationModes::NoDeviceLocal)
    memory.memoryTypeBits &= ~m_memTypesByPropertyFlags[VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT];

  const bool fallback =
      (info.properties & VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT) && !(info.mode & VexaAllocationModes::NoFallback);
  VexaAllocationInfo systemMemory = info;
  systemMemory.properties &= ~VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;

  Rc<VexaResourceAllocation> allocation;
  if (sparse) {
    allocation = createSparseImageStorage(createInfo, image, memory.memoryTypeBits, info.resourceCookie);
  } else {
    // With NoAllocation set, a non-sparse image that requires dedicated memory skips this block
    // and the pooled one below, and so ends in the null return.
    if (prefers && !(info.mode & VexaAllocationModes::NoAllocation)) {
      VkMemoryDedicatedAllocateInfo dedicated = {};
      dedicated.sType = VK_STRUCTURE_TYPE_MEMORY_DEDICATED_ALLOCATE_INFO;
      dedicated.image = image;
      // Structures for sharing travel behind the dedicated one, so they reach the same memory
      // allocation.
      dedicated.pNext = sharedImageChain;
      allocation = allocateDedicatedMemory(memory, info, &dedicated);
      // Only a required image tries dedicated system memory. One that merely prefers dedicated
      // memory goes on to pooled memory, where device-local is tried again first.
      if (!allocation && required && fallback)
        allocation = allocateDedicatedMemory(memory, systemMemory, &dedicated);
    }
    if (!allocation && !required) {
      // Pooled memory may hold linear resources next to an optimal image, and Vulkan demands
      // bufferImageGranularity between the two kinds. An alignment of 256 with a granularity of
      // 1024 is raised to 1024.
      if (createInfo.tiling == VK_IMAGE_TILING_OPTIMAL)
        memory.alignment = std::max(memory.alignment, m_device.limits.bufferImageGranularity);
      allocation = allocateMemory(memory, info);
      if (!allocation && fallback)
        allocation = allocateMemory(memory, systemMemory);
    }
  }
  // Every failed path, sparse included, meets here while the image still has no owner, so it is
  // destroyed by hand.
  if (!allocation) {
    vk.vkDestroyImage(vk.device(), image, nullptr);
    if (!info.mode) {
      logAllocationError(memory);
      logMemoryStats();
    }
    return nullptr;
  }

  // Set before the bind, so an image whose bind throws already belongs to the allocation.
  allocation->m_flags |= VexaResourceAllocation::OwnsImage;
  allocation->m_image = image;
  // Vulkan binds no memory to a sparse image this way: its metadata memory
  // reaches it as opaque sparse binds when the image is first initialised.
  if (allocation->m_memory && !sparse) {
    const VkResult result = vk.vkBindImageMemory(vk.device(), image, allocation->m_memory, allocation->bindOffset());
    if (result != VK_SUCCESS)
      throw VexaError(str::format("Failed to bind image memory: ", imageDetails(result, createInfo)));
  }
  // Comes last, when the allocation already owns the image and its memory has been bound.
  if (info.exportHandleType != VexaNoExportHandle)
    openSharedImageMemory(*allocation, info.exportHandleType);
  return allocation;
}

}  // namespace vexa
