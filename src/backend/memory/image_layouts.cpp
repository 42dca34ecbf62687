// Layout tracking of VexaImage: one value while every subresource shares
// it (most images, always), a table with one entry per plane, mip and
// layer once a part changes alone; and the hazard keys of texels.

#include <bit>

#include "backend/memory/image.h"

namespace vexa {

namespace {

constexpr VkImageAspectFlags PlaneAspects =
    VK_IMAGE_ASPECT_PLANE_0_BIT | VK_IMAGE_ASPECT_PLANE_1_BIT | VK_IMAGE_ASPECT_PLANE_2_BIT;
bool isInitialized(VkImageLayout layout) {
  return layout != VK_IMAGE_LAYOUT_UNDEFINED && layout != VK_IMAGE_LAYOUT_PREINITIALIZED;
}

// PLANE_0 is aspect bit 0x10, so the plane index is the bit over 32.
uint32_t aspectIndexOf(VkImageAspectFlags aspects) {
  return (aspects & VexaColorDepthStencilAspects) ? 0 : std::countr_zero(uint32_t(aspects)) - 4;
}

// Spreads the low 16 bits of v to every second (stride 2) or third bit.
uint64_t spread(uint32_t v, uint32_t stride) {
  uint64_t result = 0;
  for (uint32_t i = 0; i < 16; i++)
    result |= uint64_t((v >> i) & 1) << (stride * i);
  return result;
}

}  // namespace

uint32_t VexaImage::planeCount() const noexcept {
  const uint32_t planes = m_formatInfo ? std::popcount(m_formatInfo->aspectMask & PlaneAspects) : 0;
  return planes ? planes : 1;
}

uint32_t VexaImage::layoutIndex(uint32_t aspectIndex, uint32_t mip, uint32_t layer) const noexcept {
  return (aspectIndex * m_info.mipLevels + mip) * m_info.numLayers + layer;
}

// Calls fn(index) for every table entry of the range, plane by plane, mip
// by mip, layer by layer; stops and returns false when fn does.
template <typename Fn>
bool VexaImage::forEachEntry(const VkImageSubresourceRange& range, Fn&& fn) const {
  const uint32_t mipCount =
      range.levelCount == VK_REMAINING_MIP_LEVELS ? m_info.mipLevels - range.baseMipLevel : range.levelCount;
  const uint32_t layerCount = range.layerCount == VK_REMAINING_ARRAY_LAYERS ? m_info.numLayers - range.baseArrayLayer
                                                                            : range.layerCount;
  uint32_t planes = (range.aspectMask & VexaColorDepthStencilAspects) ? 1u : uint32_t(range.aspectMask & PlaneAspects);
  while (planes) {
    const uint32_t aspectIndex = (range.aspectMask & VexaColorDepthStencilAspects) ? 0 : aspectIndexOf(planes & -planes);
    planes &= planes - 1;
    for (uint32_t mip = range.baseMipLevel; mip < range.baseMipLevel + mipCount; mip++) {
      for (uint32_t layer = range.baseArrayLayer; layer < range.baseArrayLayer + layerCount; layer++) {
        if (!fn(layoutIndex(aspectIndex, mip, layer)))
          return false;
      }
    }
  }
  return true;
}

bool VexaImage::isSubresourceInitialized(const VkImageSubresource& subresource) const noexcept {
  if (m_uniformLayout != MixedLayout)
    return isInitialized(m_uniformLayout);
  const uint32_t index = layoutIndex(aspectIndexOf(subresource.aspectMask), subresource.mipLevel, subresource.arrayLayer);
  return isInitialized(m_subresourceLayouts[index]);
}

bool VexaImage::isRangeInitialized(const VkImageSubresourceRange& range) const noexcept {
  if (m_uniformLayout != MixedLayout)
    return isInitialized(m_uniformLayout);
  return forEachEntry(range, [this](uint32_t index) { return isInitialized(m_subresourceLayouts[index]); });
}

VkImageLayout VexaImage::getRangeLayout(const VkImageSubresourceRange& range) const noexcept {
  if (m_uniformLayout != MixedLayout)
    return m_uniformLayout;
  VkImageLayout first = MixedLayout;
  const bool same = forEachEntry(range, [&](uint32_t index) {
    if (first == MixedLayout)
      first = m_subresourceLayouts[index];
    return m_subresourceLayouts[index] == first;
  });
  return same ? first : MixedLayout;
}

void VexaImage::setRangeLayout(const VkImageSubresourceRange& range, VkImageLayout layout) {
  if (m_uniformLayout == layout)
    return;
  const VkImageAspectFlags imageAspects = m_formatInfo ? m_formatInfo->aspectMask : range.aspectMask;
  const bool wholeImage = range.aspectMask == imageAspects && range.baseMipLevel == 0 &&
                          (range.levelCount == m_info.mipLevels || range.levelCount == VK_REMAINING_MIP_LEVELS) &&
                          range.baseArrayLayer == 0 &&
                          (range.layerCount == m_info.numLayers || range.layerCount == VK_REMAINING_ARRAY_LAYERS);
  if (wholeImage) {
    m_uniformLayout = layout;
    return;
  }
  if (m_uniformLayout != MixedLayout) {
    const size_t entries = size_t(planeCount()) * m_info.mipLevels * m_info.numLayers;
    if (m_subresourceLayouts.empty()) {
      m_subresourceLayouts.reserve(entries);
      for (size_t i = 0; i < entries; i++)
        m_subresourceLayouts.push_back(m_uniformLayout);
    } else {
      for (VkImageLayout& entry : m_subresourceLayouts)
        entry = m_uniformLayout;
    }
    m_uniformLayout = MixedLayout;
  }
  forEachEntry(range, [&](uint32_t index) {
    m_subresourceLayouts[index] = layout;
    return true;
  });
}

uint64_t VexaImage::computeHazardKey(uint32_t mip, uint32_t layer, uint32_t x, uint32_t y, uint32_t z) const noexcept {
  const uint64_t top = uint64_t(uint16_t(layer + mip * m_info.numLayers)) << 48;
  switch (m_info.type) {
    case VK_IMAGE_TYPE_1D:
      // x goes in as a signed 32-bit value, as the barrier tracker gives it.
      return top + uint64_t(int64_t(int32_t(x)));
    case VK_IMAGE_TYPE_3D:
      if (m_formatInfo && m_formatInfo->hasFlag(VexaFormatFlag::Compressed))
        return top | spread(x, 2) | (spread(y, 2) << 1) | (uint64_t(uint16_t(z)) << 32);
      return top | spread(x, 3) | (spread(y, 3) << 1) | (spread(z, 3) << 2);
    default:
      return top | spread(x, 2) | (spread(y, 2) << 1);
  }
}

}  // namespace vexa
