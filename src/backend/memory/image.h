#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include <vulkan/vulkan.h>

#include "backend/memory/format_info.h"
#include "backend/memory/image_view.h"
#include "backend/memory/memory_allocator.h"
#include "backend/memory/paged_resource.h"
#include "backend/memory/resource_device_info.h"
#include "util/rc.h"
#include "util/small_vector.h"
#include "util/thread.h"

namespace vexa {

// Memory shared with other APIs. Mode: 0 none, 1 import, 2 export.
struct VexaImageSharing {
  uint32_t mode = 0;
  VkExternalMemoryHandleTypeFlagBits type = VexaNoExportHandle;
  // A Windows handle; -1 for none.
  intptr_t handle = -1;
};

// Marks a colour space that nobody set.
inline constexpr uint32_t VexaNoColorSpace = 0x7fffffff;

// Usages that make an image a render target of some pass.
inline constexpr VkImageUsageFlags VexaAttachmentUsage =
    VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;

inline constexpr VkImageAspectFlags VexaColorDepthStencilAspects =
    VK_IMAGE_ASPECT_COLOR_BIT | VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT;

struct VexaImageCreateInfo {
  VkImageType type = VK_IMAGE_TYPE_2D;
  VkFormat format = VK_FORMAT_UNDEFINED;
  VkImageCreateFlags flags = 0;
  VkSampleCountFlagBits sampleCount = VK_SAMPLE_COUNT_1_BIT;
  VkExtent3D extent = {};
  uint32_t numLayers = 1;
  uint32_t mipLevels = 1;
  VkImageUsageFlags usage = 0;
  VkPipelineStageFlags stages = 0;
  VkAccessFlags access = 0;
  VkImageTiling tiling = VK_IMAGE_TILING_OPTIMAL;
  // The layout the image rests in between uses.
  VkImageLayout layout = VK_IMAGE_LAYOUT_GENERAL;
  VkImageLayout initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  // The presenter's and blitter's colour space; carried, not read here.
  uint32_t colorSpace = VexaNoColorSpace;
  // Non-zero for the Glide colour, depth and auxiliary buffers.
  uint32_t glideBuffer = 0;
  uint32_t ignoreDedicatedPreference = 0;
  uint32_t viewFormatCount = 0;
  const VkFormat* viewFormats = nullptr;
  VexaImageSharing sharing;
  // May be null.
  const char* debugName = nullptr;
};

// The Vulkan image an image of this description is made as, before the
// image adds usage of its own; no chained structures.
VkImageCreateInfo getVkImageCreateInfo(const VexaImageCreateInfo& info);

// A request to widen an existing image. All zero with colorSpace unset
// adds nothing.
struct VexaImageUsageInfo {
  VkImageCreateFlags flags = 0;
  VkImageUsageFlags usage = 0;
  VkPipelineStageFlags stages = 0;
  VkAccessFlags access = 0;
  // New resting layout; UNDEFINED keeps the current one.
  VkImageLayout layout = VK_IMAGE_LAYOUT_UNDEFINED;
  uint32_t colorSpace = VexaNoColorSpace;
  uint32_t viewFormatCount = 0;
  const VkFormat* viewFormats = nullptr;
  // The image never moves from now on.
  bool pin = false;
};

// An image whose storage can be replaced (widened usage, relocation) while
// the object stays. It decides once whether it rests in GENERAL, tracks the
// layout of every subresource, and caches its views.
class VexaImage final : public VexaPagedResource {
public:
  // Marks a range whose subresources are in different layouts.
  static constexpr VkImageLayout MixedLayout = VkImageLayout(0x7fffffff);

  // Own storage. Throws VexaError when no memory is found or the Vulkan
  // image cannot be made.
  VexaImage(const VexaResourceDeviceInfo& device, const VexaImageCreateInfo& info, VexaMemoryAllocator& allocator,
            VkMemoryPropertyFlags memoryFlags);
  // Wraps an image someone else owns, such as a swap-chain image; never moves.
  VexaImage(const VexaResourceDeviceInfo& device, const VexaImageCreateInfo& info, VkImage image,
            VexaMemoryAllocator& allocator, VkMemoryPropertyFlags memoryFlags);
  ~VexaImage() override;

  VexaSparsePageMap* getPageMap() const override { return m_storage ? m_storage->sparsePageMap() : nullptr; }
  Rc<VexaResourceAllocation> allocateRelocationStorage(uint32_t mode) override;
  void setDebugName(const char* name) override;
  const char* getDebugName() const override { return m_debugName.c_str(); }

  const VexaImageCreateInfo& info() const noexcept { return m_info; }
  const VexaFormatInfo* formatInfo() const noexcept { return m_formatInfo; }
  uint32_t version() const noexcept { return m_version; }
  bool isShared() const noexcept { return m_shared; }
  bool isPinned() const noexcept { return m_pinned; }
  bool hasGeneralLayout() const noexcept { return m_generalLayout; }
  VkImage handle() const noexcept { return m_imageHandle; }
  void* mapAddress() const noexcept { return m_mapAddress; }
  const Rc<VexaResourceAllocation>& storage() const noexcept { return m_storage; }

  // Width, height and depth of a mip level, each at least 1.
  VkExtent3D mipLevelExtent(uint32_t mip) const noexcept;

  // Mapped, shared, pinned and sparse images never move.
  bool isRelocatable() const noexcept;

  // New storage for the image widened by the request; the image itself is
  // not changed. Null when no memory was found.
  Rc<VexaResourceAllocation> createStorageForUsage(const VexaImageUsageInfo& request, uint32_t mode);
  // Installs the storage, merges the request, returns the old storage.
  // Command-stream thread.
  Rc<VexaResourceAllocation> swapStorageAndUsage(Rc<VexaResourceAllocation> storage,
                                                 const VexaImageUsageInfo& request);

  // The layout a view in `layout` is really used in: GENERAL for images
  // that rest there or are not optimally tiled, the feedback-loop layout
  // for images resting in it.
  VkImageLayout pickLayout(VkImageLayout layout) const noexcept;

  // A Win32 handle of the storage's memory, -1 unless the image is shared.
  intptr_t getSharedHandle() const;

  // The cached view of the key; the returned Rc holds the image.
  Rc<VexaImageView> getOrCreateView(const VexaImageViewKey& key);

  // --- Subresource layouts, command-stream thread only.
  bool isSubresourceInitialized(const VkImageSubresource& subresource) const noexcept;
  bool isRangeInitialized(const VkImageSubresourceRange& range) const noexcept;
  // MixedLayout when the range's subresources differ.
  VkImageLayout getRangeLayout(const VkImageSubresourceRange& range) const noexcept;
  void setRangeLayout(const VkImageSubresourceRange& range, VkImageLayout layout);
  // Entries of the per-subresource table; 0 while the layout is uniform.
  size_t layoutTableSize() const noexcept { return m_uniformLayout == MixedLayout ? m_subresourceLayouts.size() : 0; }

  // Nearby texels get nearby keys (Morton order), the layer and mip in the
  // top 16 bits, so the barrier tracker finds overlapping accesses.
  uint64_t computeHazardKey(uint32_t mip, uint32_t layer, uint32_t x, uint32_t y, uint32_t z) const noexcept;

private:
  VkImageCreateInfo vkCreateInfo(const VexaImageUsageInfo& request) const;
  bool checkSharing(const VexaResourceDeviceInfo& device) const;
  void copyViewFormats(const VexaImageCreateInfo& info);
  void addViewFormats(uint32_t count, const VkFormat* formats);
  uint32_t planeCount() const noexcept;
  uint32_t layoutIndex(uint32_t aspectIndex, uint32_t mip, uint32_t layer) const noexcept;
  template <typename Fn>
  bool forEachEntry(const VkImageSubresourceRange& range, Fn&& fn) const;

  VexaImageCreateInfo m_info;
  const VexaFormatInfo* m_formatInfo;
  uint32_t m_version = 0;
  bool m_shared = false;
  bool m_pinned = false;
  bool m_generalLayout = false;
  bool m_unifiedLayouts = false;
  VkImage m_imageHandle = VK_NULL_HANDLE;
  void* m_mapAddress = nullptr;
  Rc<VexaResourceAllocation> m_storage;
  small_vector<VkFormat, 4> m_viewFormats;
  VkImageLayout m_uniformLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  small_vector<VkImageLayout, 16> m_subresourceLayouts;
  mutex m_viewLock;
  std::unordered_map<VexaImageViewKey, VexaImageView, VexaKeyHash> m_views;
  std::string m_debugName;
};

inline void VexaImageView::incRef() noexcept {
  m_image->incRef();
}

inline uint64_t VexaImageView::decRef() noexcept {
  return m_image->decRef();
}

inline void VexaImageView::operator delete(VexaImageView* view, std::destroying_delete_t) {
  delete view->m_image;
}

}  // namespace vexa
