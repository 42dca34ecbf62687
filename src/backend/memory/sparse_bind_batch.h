#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include <vulkan/vulkan.h>

namespace vexa {

class VexaDeviceFunctions;

struct VexaSparseBufferPageKey {
  VkBuffer buffer = VK_NULL_HANDLE;
  VkDeviceSize offset = 0;
  VkDeviceSize size = 0;

  bool operator<(const VexaSparseBufferPageKey& other) const {
    return std::tuple(uint64_t(buffer), offset, size) < std::tuple(uint64_t(other.buffer), other.offset, other.size);
  }
};

struct VexaSparseImageTileKey {
  VkImage image = VK_NULL_HANDLE;
  VkImageSubresource subresource = {};
  VkOffset3D offset = {};
  VkExtent3D extent = {};

  // Image, aspect, layer, mip, z, y, x, depth, height, width, packed into
  // four words the way the tiles of a row and the rows of a block follow
  // each other.
  bool operator<(const VexaSparseImageTileKey& other) const { return words() < other.words(); }

  std::tuple<uint64_t, uint64_t, uint64_t, uint64_t> words() const {
    return {uint64_t(image),
            uint64_t(subresource.aspectMask) << 48 | uint64_t(subresource.arrayLayer) << 24 | subresource.mipLevel,
            uint64_t(int64_t(offset.z)) << 48 | uint64_t(int64_t(offset.y)) << 24 | uint64_t(int64_t(offset.x)),
            uint64_t(extent.depth) << 48 | uint64_t(extent.height) << 24 | extent.width};
  }
};

// Flags take no part in the order: a range bound again keeps its flags.
struct VexaSparseOpaquePageKey {
  VkImage image = VK_NULL_HANDLE;
  VkDeviceSize offset = 0;
  VkDeviceSize size = 0;
  VkSparseMemoryBindFlags flags = 0;

  bool operator<(const VexaSparseOpaquePageKey& other) const {
    return std::tuple(uint64_t(image), offset, size) < std::tuple(uint64_t(other.image), other.offset, other.size);
  }
};

// The memory behind a range; null memory unbinds it.
struct VexaSparseMemorySlice {
  VkDeviceMemory memory = VK_NULL_HANDLE;
  VkDeviceSize offset = 0;
  VkDeviceSize length = 0;
};

// The sparse binds of one point of a submission, turned into one
// vkQueueBindSparse. A range bound twice keeps only its last binding, and
// neighbouring ranges on neighbouring memory merge into one bind.
class VexaSparseBindBatch {
public:
  void addWaitSemaphore(VkSemaphore semaphore, uint64_t value);
  void addSignalSemaphore(VkSemaphore semaphore, uint64_t value);

  void bindBufferPage(const VexaSparseBufferPageKey& key, const VexaSparseMemorySlice& slice);
  void bindImagePage(const VexaSparseImageTileKey& key, const VexaSparseMemorySlice& slice);
  void bindImageOpaquePage(const VexaSparseOpaquePageKey& key, const VexaSparseMemorySlice& slice);

  bool empty() const;

  // Submits on `queue` and empties the batch whatever the result: a
  // failed bind is logged, not retried.
  VkResult submit(const VexaDeviceFunctions& vkd, VkQueue queue);

  void reset();

private:
  std::vector<uint64_t> m_waitValues;
  std::vector<VkSemaphore> m_waitSemaphores;
  std::vector<uint64_t> m_signalValues;
  std::vector<VkSemaphore> m_signalSemaphores;
  std::map<VexaSparseBufferPageKey, VexaSparseMemorySlice> m_bufferBinds;
  std::map<VexaSparseImageTileKey, VexaSparseMemorySlice> m_imageBinds;
  std::map<VexaSparseOpaquePageKey, VexaSparseMemorySlice> m_opaqueBinds;
};

// The failure dump of a bind: the whole VkBindSparseInfo, one line a
// semaphore or bind.
std::string describeBindSparseInfo(const VkBindSparseInfo& info, const VkTimelineSemaphoreSubmitInfo* values);

}  // namespace vexa
