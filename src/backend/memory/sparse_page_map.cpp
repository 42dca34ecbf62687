// Page tables of sparse buffers and images: the layout comes from the
// buffer size or the driver's sparse requirements, bindings start empty.

#include "backend/memory/sparse_page_map.h"

#include <algorithm>

#include "backend/memory/format_info.h"
#include "util/format.h"
#include "util/log.h"
#include "vulkan/vulkan_device_functions.h"
#include "vulkan/vulkan_print.h"

namespace vexa {

namespace {

// Clamped to 1 because the shorter sides of a long mip chain reach zero first: a height of 16 at
// level 5 gives 16 >> 5 = 0, yet the level is still one texel high.
uint32_t sparseMipSize(uint32_t size, uint32_t mip) { return std::max(size >> mip, 1u); }

// Rounds up so that a partly covered edge gets a tile of its own: width 300 at level 1 is 150, and
// with 128-wide tiles (150 + 127) / 128 gives 2. The granularity must not be zero.
uint32_t sparseTilesAlong(uint32_t size, uint32_t mip, uint32_t granularity) {
  return (sparseMipSize(size, mip) + granularity - 1) / granularity;
}

}  // namespace

std::vector<VkSparseImageMemoryRequirements> getSparseImageRequirements(const VexaDeviceFunctions& vkd,
                                                                        VkImage image) {
  uint32_t count = 0;
  vkd.vkGetImageSparseMemoryRequirements(vkd.device(), image, &count, nullptr);
  std::vector<VkSparseImageMemoryRequirements> requirements(count);
  vkd.vkGetImageSparseMemoryRequirements(vkd.device(), image, &count, requirements.data());
  // The second call writes back how many records it filled, so the vector is cut to that.
  requirements.resize(count);
  return requirements;
}

// A buffer is one subresource whose pages lie in a row, so a page's index is its byte offset
// divided by 65536. The alignment is raised to at least 1 because bufferBindSize divides by it.
VexaSparsePageMap::VexaSparsePageMap(const VkBufferCreateInfo& info, VkBuffer buffer, VkDeviceSize memoryAlignment)
    : m_buffer(buffer), m_bufferAlignment(std::max<VkDeviceSize>(memoryAlignment, 1)) {
  m_layout.pageRegionExtent = {uint32_t(VexaSparsePageSize), 1, 1};
  // Rounded up to cover the tail of the buffer: 100000 bytes give 2 pages, the second at offset
  // 65536 with a length of 34464.
  const uint32_t count = uint32_t((info.size + VexaSparsePageSize - 1) >> 16);
  VexaSparseSubresourcePages record;
  record.pageCount = {count, 1, 1};
  m_subresources.push_back(record);
  m_pages.resize(count);
  for (uint32_t i = 0; i < count; i++) {
    VexaSparsePage& page = m_pages[i];
    page.type = VexaSparsePage::Type::Buffer;
    page.offset = VkDeviceSize(i) * VexaSparsePageSize;
    page.length = std::min(VexaSparsePageSize, info.size - page.offset);
  }
  m_mappings.resize(count);
}

// Works in three steps that depend on each other: the driver's requirements fill the layout, the
// layout gives each subresource its page count and first index, and the pages are then appended in
// that same order.
VexaSparsePageMap::VexaSparsePageMap(const VexaDeviceFunctions& vkd, VkImage image, const VkImageCreateInfo& info)
    : m_image(image) {
  bool haveColour = false;
  for (const VkSparseImageMemoryRequirements& r : getSparseImageRequirements(vkd, image)) {
    if (r.formatProperties.aspectMask & VK_IMAGE_ASPECT_METADATA_BIT) {
      // A single mip tail is shared by all layers; otherwise each layer has its own, so 6 layers
      // with 65536 bytes each add 6 pages.
      const VkDeviceSize regions =
          (r.formatProperties.flags & VK_SPARSE_IMAGE_FORMAT_SINGLE_MIPTAIL_BIT) ? 1 : info.arrayLayers;
      // Rounded up: a mip tail only needs to be a multiple of the sparse
      // block size, and the metadata binds take all of it.
      m_layout.metadataPageCount += uint32_t((r.imageMipTailSize * regions + VexaSparsePageSize - 1) >> 16);
      continue;
    }
    if (haveColour) {
      reportExtraAspect(info);
      continue;
    }
    haveColour = true;
    m_layout.flags = r.formatProperties.flags;
    m_layout.pageRegionExtent = r.formatProperties.imageGranularity;
    // A tail counts only if it starts inside the mip chain and has a size. With 10 levels and a
    // first tail level of 7, levels 0 to 6 are paged and 7 to 9 are tail. Otherwise every level is
    // paged and the tail fields stay 0, which turns off the tail steps below.
    if (r.imageMipTailFirstLod < info.mipLevels && r.imageMipTailSize) {
      m_layout.pagedMipCount = r.imageMipTailFirstLod;
      m_layout.mipTailOffset = r.imageMipTailOffset;
      m_layout.mipTailSize = r.imageMipTailSize;
      m_layout.mipTailStride = r.imageMipTailStride;
    } else {
      m_layout.pagedMipCount = info.mipLevels;
    }
  }

  // Without a colour requirement nothing is paged: every level counts as
  // mip tail, and there is no tail to page either.
  const VkExtent3D granularity = m_layout.pageRegionExtent;
  uint32_t total = 0;
  for (uint32_t layer = 0; layer < info.arrayLayers; layer++) {
    for (uint32_t mip = 0; mip < info.mipLevels; mip++) {
      VexaSparseSubresourcePages record;
      if (mip < m_layout.pagedMipCount) {
        // The divisions are reached only once a colour requirement has set the granularity, since
        // pagedMipCount is 0 until then.
        record.pageCount = {sparseTilesAlong(info.extent.width, mip, granularity.width),
                            sparseTilesAlong(info.extent.height, mip, granularity.height),
                            sparseTilesAlong(info.extent.depth, mip, granularity.depth)};
        // Taken before the total grows, so it is the subresource's first page. A 512 x 512 image
        // with 128 x 128 tiles has 16 pages from index 0, then 4 from 16, then 1 at 20.
        record.pageIndex = total;
        total += record.pageCount.width * record.pageCount.height * record.pageCount.depth;
      } else {
        // Page count and index stay 0 here; computePageIndex finds tail pages through the layout
        // instead.
        record.isMipTail = 1;
      }
      m_subresources.push_back(record);
    }
  }
  const bool singleMipTail = m_layout.flags & VK_SPARSE_IMAGE_FORMAT_SINGLE_MIPTAIL_BIT;
  const uint32_t tailRegions = singleMipTail ? 1 : info.arrayLayers;
  const uint32_t pagesPerTail = uint32_t(m_layout.mipTailSize >> 16);
  // Tail pages follow the tiles of all layers, so adding them moves no tile index.
  if (m_layout.mipTailSize) {
    m_layout.mipTailPageIndex = total;
    total += pagesPerTail * tailRegions;
  }

  m_pages.reserve(total);
  const VexaFormatInfo* format = findFormatInfo(info.format);
  const VkImageAspectFlags aspect = format ? format->aspectMask : VkImageAspectFlags(VK_IMAGE_ASPECT_COLOR_BIT);
  // Must visit layers, levels and tiles in the order the indices were given out above, x fastest,
  // then y, then z. A page's place in m_pages is its index, and computePageIndex relies on it.
  for (uint32_t layer = 0; layer < info.arrayLayers; layer++) {
    for (uint32_t mip = 0; mip < m_layout.pagedMipCount; mip++) {
      const VexaSparseSubresourcePages& record = m_subresources[layer * info.mipLevels + mip];
      const VkExtent3D size = {sparseMipSize(info.extent.width, mip), sparseMipSize(info.extent.height, mip),
                               sparseMipSize(info.extent.depth, mip)};
      for (uint32_t z = 0; z < record.pageCount.depth; z++) {
        for (uint32_t y = 0; y < record.pageCount.height; y++) {
          for (uint32_t x = 0; x < record.pageCount.width; x++) {
            VexaSparsePage page;
            page.type = VexaSparsePage::Type::Image;
            page.aspectMask = aspect;
            page.mipLevel = mip;
            page.arrayLayer = layer;
            page.imageOffset = {int32_t(x * granularity.width), int32_t(y * granularity.height),
                                int32_t(z * granularity.depth)};
            // Tiles at the far edge are cut to the level's size: at width 150, tile 1 starts at
            // 128 and is 22 wide. The subtraction cannot wrap, as the rounded-up count keeps every
            // tile's start inside the level.
            page.imageExtent = {std::min(granularity.width, size.width - x * granularity.width),
                                std::min(granularity.height, size.height - y * granularity.height),
                                std::min(granularity.depth, size.depth - z * granularity.depth)};
            m_pages.push_back(page);
          }
        }
      }
    }
  }
  for (uint32_t region = 0; region < tailRegions && m_layout.mipTailSize; region++) {
    for (uint32_t p = 0; p < pagesPerTail; p++) {
      VexaSparsePage page;
      page.type = VexaSparsePage::Type::MipTail;
      // Regions lie one stride apart: with a stride of 262144, page 1 of region 1 sits 327680
      // bytes past the tail offset.
      page.offset = m_layout.mipTailOffset + region * m_layout.mipTailStride + VkDeviceSize(p) * VexaSparsePageSize;
      page.length = VexaSparsePageSize;
      m_pages.push_back(page);
    }
  }
  // One empty reference per page, so the table has its final size and the whole image starts
  // unbound.
  m_mappings.resize(m_pages.size());
}

// Only logs; the constructor carries on with the first aspect's layout.
void VexaSparsePageMap::reportExtraAspect(const VkImageCreateInfo& info) const {
  Logger::err(str::format("Found multiple aspects for sparse image:",
                          "\n  Type:            ", info.imageType,
                          "\n  Format:          ", info.format,
                          "\n  Flags:           ", info.flags,
                          "\n  Extent:          ", "(", info.extent.width, ",", info.extent.height, ",",
                          info.extent.depth, ")",
                          "\n  Mip levels:      ", info.mipLevels,
                          "\n  Array layers:    ", info.arrayLayers,
                          "\n  Samples:         ", uint32_t(info.samples),
                          "\n  Usage:           ", info.usage,
                          "\n  Tiling:          ", info.tiling));
}

VexaSparsePageRef VexaSparsePageMap::getMapping(uint32_t index) const {
  // Reading past the table is allowed, unlike updateMapping, whose at() throws.
  if (index >= m_mappings.size())
    return VexaSparsePageRef();
  return m_mappings[index];
}

// The result is not checked against the page count; getMapping and updateMapping do that with the
// index they are given.
uint32_t VexaSparsePageMap::computePageIndex(uint32_t subresource, VkOffset3D regionOffset, VkExtent3D regionExtent,
                                             bool regionIsLinear, uint32_t pageInRegion) const {
  const VexaSparseSubresourcePages record =
      subresource < m_subresources.size() ? m_subresources[subresource] : VexaSparseSubresourcePages();
  // Offset and extent play no part for tail levels: pageInRegion counts straight from the image's
  // first tail page.
  if (record.isMipTail)
    return m_layout.mipTailPageIndex + pageInRegion;
  const uint32_t x = uint32_t(regionOffset.x);
  const uint32_t y = uint32_t(regionOffset.y);
  const uint32_t z = uint32_t(regionOffset.z);
  const uint32_t w = record.pageCount.width;
  const uint32_t h = record.pageCount.height;
  // A linear region ignores its extent and runs on across row ends: in a level 4 pages wide, page
  // 2 from x = 3, y = 0 is index 5, the second page of the next row.
  if (regionIsLinear)
    return record.pageIndex + x + pageInRegion + w * (y + h * z);
  // An empty region has no pages; the guard keeps a caller's slip from
  // dividing by zero.
  const uint32_t ew = std::max(regionExtent.width, 1u);
  const uint32_t eh = std::max(regionExtent.height, 1u);
  // A box region wraps at its own width and height: in a level 4 pages wide, page 3 of a 2 x 2 box
  // at (1, 1) lands on (2, 2), which is 2 + 4 * 2 = 10 past the level's first page.
  return record.pageIndex + (x + pageInRegion % ew) +
         w * ((y + (pageInRegion / ew) % eh) + h * (z + pageInRegion / ew / eh));
}

}  // namespace vexa
