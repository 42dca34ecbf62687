#pragma once

// The keys under which the hazard tracker remembers accesses: byte ranges
// of a buffer's storage, and 2^48-wide windows per image subresource
// (index mip * layers + layer) with texel regions inside them in the
// image's Morton order. Storage, not the resource, is the identity: a
// buffer with new storage is a new resource for hazard purposes.

#include <cstdint>

#include "backend/memory/buffer.h"
#include "backend/memory/image.h"
#include "backend/memory/resource_allocation.h"
#include "backend/submit/barrier_tracker.h"

namespace vexa {

inline VexaAddressRange hazardKeyOf(const void* storage, uint16_t group) {
  const uint64_t identity = reinterpret_cast<uintptr_t>(storage) >> 6;
  VexaAddressRange range;
  range.resourceLow = uint32_t(identity);
  range.resourceHigh = uint16_t(identity >> 32);
  range.accessOp = group;
  return range;
}

inline VexaAddressRange bufferRange(const VexaBuffer& buffer, VkDeviceSize offset, VkDeviceSize length,
                                    uint16_t group) {
  VexaAddressRange range = hazardKeyOf(buffer.storage().ptr(), group);
  range.rangeStart = offset;
  range.rangeEnd = offset + length - 1;
  return range;
}

// The view's subresources; a 3D image's view is its one layer.
inline VkImageSubresourceRange viewRange(const VexaImageView& view) {
  const bool volume = view.image()->info().type == VK_IMAGE_TYPE_3D;
  return {view.aspects(), view.mipIndex(), view.mipCount(), volume ? 0u : view.layerIndex(),
          volume ? 1u : view.layerCount()};
}

// Resolves VK_REMAINING_* against the image.
inline VkImageSubresourceRange clampedRange(const VexaImage& image, VkImageSubresourceRange range) {
  if (range.levelCount == VK_REMAINING_MIP_LEVELS)
    range.levelCount = image.info().mipLevels - range.baseMipLevel;
  if (range.layerCount == VK_REMAINING_ARRAY_LAYERS)
    range.layerCount = image.info().numLayers - range.baseArrayLayer;
  return range;
}

inline uint64_t subresourceWindow(const VexaImage& image, uint32_t mip, uint32_t layer) {
  return (uint64_t(mip) * image.info().numLayers + layer) << 48;
}

// Whole subresources: one key when the range is one mip or spans every
// layer (its windows are then contiguous), else one key per mip.
template <typename Fn>
void forEachImageRange(const VexaImage& image, VkImageSubresourceRange range, uint16_t group, Fn&& fn) {
  range = clampedRange(image, range);
  if (!range.levelCount || !range.layerCount)
    return;
  VexaAddressRange key = hazardKeyOf(image.storage().ptr(), group);
  const uint32_t lastLayer = range.baseArrayLayer + range.layerCount - 1;
  const uint32_t lastMip = range.baseMipLevel + range.levelCount - 1;
  if (range.levelCount == 1 || range.layerCount == image.info().numLayers) {
    key.rangeStart = subresourceWindow(image, range.baseMipLevel, range.baseArrayLayer);
    key.rangeEnd = subresourceWindow(image, lastMip, lastLayer) + ((uint64_t(1) << 48) - 1);
    fn(key);
    return;
  }
  for (uint32_t mip = range.baseMipLevel; mip <= lastMip; mip++) {
    key.rangeStart = subresourceWindow(image, mip, range.baseArrayLayer);
    key.rangeEnd = subresourceWindow(image, mip, lastLayer) + ((uint64_t(1) << 48) - 1);
    fn(key);
  }
}

// A region of one mip: the layers' whole windows when it covers the mip,
// else one key per layer between its first and last texel.
template <typename Fn>
void forEachImageRegion(const VexaImage& image, const VkImageSubresourceLayers& layers, VkOffset3D offset,
                        VkExtent3D extent, uint16_t group, Fn&& fn) {
  const VkExtent3D mipExtent = image.mipLevelExtent(layers.mipLevel);
  if (extent.width == mipExtent.width && extent.height == mipExtent.height && extent.depth == mipExtent.depth) {
    forEachImageRange(image, {layers.aspectMask, layers.mipLevel, 1, layers.baseArrayLayer, layers.layerCount},
                      group, fn);
    return;
  }
  if (!extent.width || !extent.height || !extent.depth)
    return;
  VexaAddressRange key = hazardKeyOf(image.storage().ptr(), group);
  uint32_t layerCount = layers.layerCount;
  if (layerCount == VK_REMAINING_ARRAY_LAYERS)
    layerCount = image.info().numLayers - layers.baseArrayLayer;
  for (uint32_t layer = layers.baseArrayLayer; layer < layers.baseArrayLayer + layerCount; layer++) {
    key.rangeStart = image.computeHazardKey(layers.mipLevel, layer, offset.x, offset.y, offset.z);
    key.rangeEnd = image.computeHazardKey(layers.mipLevel, layer, offset.x + extent.width - 1,
                                          offset.y + extent.height - 1, offset.z + extent.depth - 1);
    fn(key);
  }
}

}  // namespace vexa
