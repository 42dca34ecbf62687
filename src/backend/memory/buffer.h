#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>

#include <vulkan/vulkan.h>

#include "backend/memory/buffer_view.h"
#include "backend/memory/memory_allocator.h"
#include "backend/memory/paged_resource.h"
#include "backend/memory/resource_device_info.h"
#include "util/rc.h"
#include "util/thread.h"

namespace vexa {

struct VexaBufferCreateInfo {
  VkDeviceSize size = 0;
  VkBufferUsageFlags usage = 0;
  VkPipelineStageFlags stages = 0;
  VkAccessFlags access = 0;
  VkBufferCreateFlags flags = 0;
  // May be null.
  const char* debugName = nullptr;
};

// What a descriptor needs of a buffer range.
struct VexaBufferSliceInfo {
  VkBuffer buffer = VK_NULL_HANDLE;
  VkDeviceSize offset = 0;
  VkDeviceSize length = 0;
  void* mapAddress = nullptr;
  VkDeviceAddress gpuAddress = 0;
};

// A buffer whose storage can be replaced (discard, relocation) while the
// object and every reference to it stay: the parts of the current storage
// that draws need are cached here, and `version` tells views when to fetch
// their records again.
class VexaBuffer final : public VexaPagedResource {
public:
  // Own storage. Throws VexaError when no memory is found or the Vulkan
  // buffer cannot be made.
  VexaBuffer(const VexaResourceDeviceInfo& device, const VexaBufferCreateInfo& info, VexaMemoryAllocator& allocator,
             VkMemoryPropertyFlags memoryFlags);
  // Wraps a Vulkan buffer the caller made and keeps owning.
  VexaBuffer(const VexaResourceDeviceInfo& device, const VexaBufferCreateInfo& info,
             const VexaBufferImportInfo& import, VexaMemoryAllocator& allocator, VkMemoryPropertyFlags memoryFlags);
  ~VexaBuffer() override;

  VexaSparsePageMap* getPageMap() const override { return m_storage ? m_storage->sparsePageMap() : nullptr; }
  Rc<VexaResourceAllocation> allocateRelocationStorage(uint32_t mode) override;
  void setDebugName(const char* name) override;
  const char* getDebugName() const override { return m_debugName.c_str(); }

  const VexaBufferCreateInfo& info() const noexcept { return m_info; }
  uint32_t version() const noexcept { return m_version; }
  bool isImported() const noexcept { return m_imported; }
  VkBuffer handle() const noexcept { return m_bufferHandle; }
  VkDeviceSize bufferOffset() const noexcept { return m_bufferOffset; }
  VkDeviceSize length() const noexcept { return m_length; }
  void* mapAddress() const noexcept { return m_mapAddress; }
  VkDeviceAddress gpuAddress() const noexcept { return m_gpuAddress; }
  const Rc<VexaResourceAllocation>& storage() const noexcept { return m_storage; }

  VexaBufferSliceInfo sliceInfo() const noexcept {
    return {m_bufferHandle, m_bufferOffset, m_length, m_mapAddress, m_gpuAddress};
  }

  // Fresh storage of the buffer's own kind for a buffer whose contents are
  // replaced whole, mapped or not; installed later with assignStorage. Null
  // when no memory was found.
  Rc<VexaResourceAllocation> allocateStorage();

  // Mapped, imported, pinned and sparse buffers never move.
  bool isRelocatable() const noexcept;
  // Command-stream thread.
  void pin() noexcept { m_pinned = true; }

  // New storage from the buffer's own create info, moving or not (a
  // discarded buffer gets one even when mapped).
  Rc<VexaResourceAllocation> createStorage(uint32_t mode);

  // Installs new storage and returns the old one. Command-stream thread.
  Rc<VexaResourceAllocation> assignStorage(Rc<VexaResourceAllocation> storage);

  // Names the current Vulkan buffer when the storage owns it.
  void applyDebugName();

  // The cached view of the key; the returned Rc holds the buffer.
  Rc<VexaBufferView> getOrCreateView(const VexaBufferViewKey& key);

private:
  VkBufferCreateInfo vkCreateInfo() const;
  VexaAllocationInfo storageRequest(uint32_t mode) const;
  void installFirstStorage(Rc<VexaResourceAllocation> storage, const char* givenName);

  std::array<uint32_t, 2> m_queueFamilies;
  VexaBufferCreateInfo m_info;
  uint32_t m_version = 0;
  bool m_imported = false;
  bool m_pinned = false;
  VkBuffer m_bufferHandle = VK_NULL_HANDLE;
  VkDeviceSize m_bufferOffset = 0;
  VkDeviceSize m_length = 0;
  void* m_mapAddress = nullptr;
  VkDeviceAddress m_gpuAddress = 0;
  Rc<VexaResourceAllocation> m_storage;
  mutex m_viewLock;
  std::unordered_map<VexaBufferViewKey, VexaBufferView, VexaKeyHash> m_views;
  std::string m_debugName;
};

inline void VexaBufferView::incRef() noexcept {
  m_buffer->incRef();
}

inline uint64_t VexaBufferView::decRef() noexcept {
  return m_buffer->decRef();
}

inline void VexaBufferView::operator delete(VexaBufferView* view, std::destroying_delete_t) {
  delete view->m_buffer;
}

inline void VexaBufferView::refreshIfStale() {
  if (m_version < m_buffer->version())
    refreshViews();
}

inline const VexaDescriptor* VexaBufferView::typedView() {
  refreshIfStale();
  return m_typedView;
}

inline const VexaDescriptor* VexaBufferView::rawView() {
  refreshIfStale();
  return m_rawView;
}

}  // namespace vexa
