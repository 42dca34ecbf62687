/*
 * Implements buffers whose storage can be swapped while the object stays. Both constructors obtain
 * a first storage and pass it through installFirstStorage to assignStorage, the one place that
 * refreshes the cached handle, offset and addresses and raises the version. Views compare that
 * version with their own to notice a swap.
 */
#include "backend/memory/buffer.h"

#include <mutex>

#include "util/error.h"
#include "util/format.h"

namespace vexa {

VexaBuffer::VexaBuffer(const VexaResourceDeviceInfo& device, const VexaBufferCreateInfo& info,
                       VexaMemoryAllocator& allocator, VkMemoryPropertyFlags memoryFlags)
    : VexaPagedResource(allocator, device.vkd, memoryFlags, info.stages),
      m_queueFamilies{device.graphicsQueueFamily, device.transferQueueFamily},
      m_info(info) {
  if (device.objectNaming) {
    // The name is copied into the buffer, since the caller's string may not outlive it. A null
    // m_info.debugName turns off later naming in assignStorage and setDebugName.
    m_debugName = formatDebugName(info.debugName, "Buffer");
    m_info.debugName = m_debugName.c_str();
  } else {
    m_info.debugName = nullptr;
  }
  // Has to precede vkCreateInfo, which takes its usage from m_info.
  m_info.usage |= VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT;

  Rc<VexaResourceAllocation> storage = allocator.createBufferResource(vkCreateInfo(), storageRequest(0));
  // Passes the caller's name because m_info.debugName may have just been cleared, and the error
  // text should still identify the buffer.
  installFirstStorage(std::move(storage), info.debugName);
}

VexaBuffer::VexaBuffer(const VexaResourceDeviceInfo& device, const VexaBufferCreateInfo& info,
                       const VexaBufferImportInfo& import, VexaMemoryAllocator& allocator,
                       VkMemoryPropertyFlags memoryFlags)
    : VexaPagedResource(allocator, device.vkd, memoryFlags, info.stages),
      m_queueFamilies{device.graphicsQueueFamily, device.transferQueueFamily},
      m_info(info),
      m_imported(true) {
  Rc<VexaResourceAllocation> storage = allocator.createImportedBufferAllocation(vkCreateInfo(), import, cookie());
  installFirstStorage(std::move(storage), info.debugName);
}

VexaBuffer::~VexaBuffer() {
  unregister();
}

void VexaBuffer::installFirstStorage(Rc<VexaResourceAllocation> storage, const char* givenName) {
  // Running out of memory is no reason to hand out a buffer without storage.
  if (!storage) {
    throw VexaError(str::format("VexaBuffer: Failed to allocate memory for ", formatDebugName(givenName, "Buffer"),
                                ", ", m_info.size, " bytes"));
  }
  assignStorage(std::move(storage));
}

VkBufferCreateInfo VexaBuffer::vkCreateInfo() const {
  VkBufferCreateInfo info = {};
  info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
  info.flags = m_info.flags;
  info.size = m_info.size;
  info.usage = m_info.usage;
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  // Concurrent sharing requires distinct family indices, so it is chosen only when the two differ.
  // The index pointer refers to a member and stays valid as long as the buffer.
  if (m_queueFamilies[0] != m_queueFamilies[1]) {
    info.sharingMode = VK_SHARING_MODE_CONCURRENT;
    info.queueFamilyIndexCount = uint32_t(m_queueFamilies.size());
    info.pQueueFamilyIndices = m_queueFamilies.data();
  }
  return info;
}

VexaAllocationInfo VexaBuffer::storageRequest(uint32_t mode) const {
  VexaAllocationInfo request;
  request.resourceCookie = cookie();
  request.properties = memoryFlags();
  request.mode = mode;
  return request;
}

bool VexaBuffer::isRelocatable() const noexcept {
  // A mapped pointer may already be in use outside, and an imported VkBuffer belongs to the
  // caller, so neither can be exchanged for new storage.
  return !m_mapAddress && !m_imported && !m_pinned && !(m_info.flags & VK_BUFFER_CREATE_SPARSE_BINDING_BIT);
}

Rc<VexaResourceAllocation> VexaBuffer::allocateRelocationStorage(uint32_t mode) {
  // Null thus means either that the buffer must stay where it is or that the allocator found no
  // memory.
  if (!isRelocatable())
    return nullptr;
  return createStorage(mode);
}

Rc<VexaResourceAllocation> VexaBuffer::createStorage(uint32_t mode) {
  return allocator()->createBufferResource(vkCreateInfo(), storageRequest(mode));
}

Rc<VexaResourceAllocation> VexaBuffer::allocateStorage() {
  return allocator()->createBufferResource(vkCreateInfo(), storageRequest(0));
}

Rc<VexaResourceAllocation> VexaBuffer::assignStorage(Rc<VexaResourceAllocation> storage) {
  // The new storage must not be null, as it is dereferenced at once. The old one goes back to the
  // caller, who decides when to release it; on the first call it is null.
  Rc<VexaResourceAllocation> old = std::exchange(m_storage, std::move(storage));
  const VexaResourceAllocation& s = *m_storage;
  m_bufferHandle = s.buffer();
  m_bufferOffset = s.bufferOffset();
  // The buffer's own size: a sub-allocated range may be rounded up, and
  // descriptors must not reach past the Vulkan buffer.
  m_length = m_info.size;
  m_mapAddress = s.mapAddress();
  m_gpuAddress = s.bufferAddress();
  if (m_info.debugName)
    applyDebugName();
  updateRelocationState(m_storage.ptr());
  // Goes from 0 to 1 with the first storage, so a new view, which starts at version 0, fetches its
  // records on first use.
  m_version++;
  return old;
}

void VexaBuffer::applyDebugName() {
  // Storage that does not own its VkBuffer may share it with other resources, whose name this
  // would overwrite.
  if (m_storage->flags() & VexaResourceAllocation::OwnsBuffer)
    nameObject(VK_OBJECT_TYPE_BUFFER, uint64_t(m_bufferHandle), m_info.debugName);
}

void VexaBuffer::setDebugName(const char* name) {
  if (!m_info.debugName)
    return;
  m_debugName = formatDebugName(name, "Buffer");
  // Taken again because assigning the string may have moved its characters.
  m_info.debugName = m_debugName.c_str();
  applyDebugName();
}

Rc<VexaBufferView> VexaBuffer::getOrCreateView(const VexaBufferViewKey& key) {
  std::lock_guard lock(m_viewLock);
  // Map nodes keep their address when the table grows, so the view can be handed out by pointer.
  // It holds only a plain pointer back, which avoids a reference cycle with the buffer.
  auto entry = m_views.try_emplace(key, this, key).first;
  return Rc<VexaBufferView>(&entry->second);
}

}  // namespace vexa
