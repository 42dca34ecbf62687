#pragma once

#include <cstdint>
#include <vector>

#include <vulkan/vulkan.h>

#include "backend/memory/sparse_page.h"
#include "backend/memory/sparse_page_pool.h"

namespace vexa {

class VexaDeviceFunctions;

// The driver's sparse requirements of an image, one record an aspect.
std::vector<VkSparseImageMemoryRequirements> getSparseImageRequirements(const VexaDeviceFunctions& vkd,
                                                                        VkImage image);

// The page layout of a sparse resource.
struct VexaSparseImageLayout {
  // Of the colour aspect; 0 for buffers.
  VkSparseImageFormatFlags flags = 0;
  // What one page covers: 65536 x 1 x 1 bytes for buffers, a tile for images.
  VkExtent3D pageRegionExtent = {};
  // Levels from this one on live in the mip tail; 0 for buffers.
  uint32_t pagedMipCount = 0;
  // Set aside by storage creation; metadata pages get no page index.
  uint32_t metadataPageCount = 0;
  uint32_t mipTailPageIndex = 0;
  VkDeviceSize mipTailOffset = 0;
  VkDeviceSize mipTailSize = 0;
  VkDeviceSize mipTailStride = 0;
};

// The pages of one subresource (layer x mip count + mip); a buffer has one.
struct VexaSparseSubresourcePages {
  uint32_t isMipTail = 0;
  VkExtent3D pageCount = {};
  uint32_t pageIndex = 0;
};

// The page table of one sparse buffer or image: which page index covers
// which part of the resource, and the page bound there. Built with the
// storage and changed only by the command stream's page-table updates.
class VexaSparsePageMap {
public:
  VexaSparsePageMap() = default;
  // `memoryAlignment`: of the buffer's memory requirements; binds of the
  // short last page are rounded up to it.
  VexaSparsePageMap(const VkBufferCreateInfo& info, VkBuffer buffer, VkDeviceSize memoryAlignment);
  VexaSparsePageMap(const VexaDeviceFunctions& vkd, VkImage image, const VkImageCreateInfo& info);

  VexaSparsePageMap(const VexaSparsePageMap&) = delete;
  VexaSparsePageMap& operator=(const VexaSparsePageMap&) = delete;

  VkBuffer getBufferHandle() const { return m_buffer; }
  VkImage getImageHandle() const { return m_image; }
  // Bytes a bind of the buffer page takes: its length, rounded up to the
  // memory alignment, which Vulkan asks of every sparse buffer bind.
  VkDeviceSize bufferBindSize(const VexaSparsePage& page) const {
    return (page.length + m_bufferAlignment - 1) / m_bufferAlignment * m_bufferAlignment;
  }
  const VexaSparseImageLayout& layout() const { return m_layout; }
  const std::vector<VexaSparseSubresourcePages>& subresources() const { return m_subresources; }
  const std::vector<VexaSparsePage>& pages() const { return m_pages; }
  uint32_t pageCount() const { return uint32_t(m_pages.size()); }

  // A copy of the reference bound at `index`; empty past the page count.
  VexaSparsePageRef getMapping(uint32_t index) const;

  // Stores `ref` at `index`, leaving it empty. The page it replaces stays
  // alive in `list` (anything with trackObject, the command list) until
  // the GPU is done with the work that still reads it. The same page again
  // changes nothing and leaves `ref` with the caller.
  template <typename List>
  void updateMapping(List& list, uint32_t index, VexaSparsePageRef&& ref) {
    VexaSparsePageRef& slot = m_mappings.at(index);
    if (slot.page() == ref.page())
      return;
    if (VexaResourceAllocation* old = slot.page())
      list.trackObject(Rc<VexaResourceAllocation>(old));
    slot = std::move(ref);
  }

  // The page index of page `pageInRegion` of a region, offset and extent in
  // pages, of a subresource.
  uint32_t computePageIndex(uint32_t subresource, VkOffset3D regionOffset, VkExtent3D regionExtent,
                            bool regionIsLinear, uint32_t pageInRegion) const;

private:
  void reportExtraAspect(const VkImageCreateInfo& info) const;

  VkBuffer m_buffer = VK_NULL_HANDLE;
  VkImage m_image = VK_NULL_HANDLE;
  VkDeviceSize m_bufferAlignment = 1;
  VexaSparseImageLayout m_layout;
  std::vector<VexaSparseSubresourcePages> m_subresources;
  std::vector<VexaSparsePage> m_pages;
  std::vector<VexaSparsePageRef> m_mappings;
};

}  // namespace vexa
