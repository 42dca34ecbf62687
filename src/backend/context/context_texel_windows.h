#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <vulkan/vulkan.h>

namespace vexa {

// What a texel-buffer view must keep to on a device: an offset that is a
// multiple of `offsetAlignment` bytes in its Vulkan buffer, and at most
// `maxElements` elements.
struct VexaTexelViewLimits {
  VkDeviceSize offsetAlignment = 1;
  uint64_t maxElements = 0;
};

// The strictest of the alignments the device names: a multiple of it
// satisfies whichever rule the driver applies.
VexaTexelViewLimits getTexelViewLimits(const VkPhysicalDeviceLimits& limits,
                                       const VkPhysicalDeviceVulkan13Properties& vk13);

// One side of a copy between packed layouts (row length and rows per
// slice in the size's width and height).
struct VexaPackedBoxSide {
  // Where the buffer's range starts in its Vulkan buffer.
  VkDeviceSize storageOffset = 0;
  // The layout's first element, in bytes from the buffer's start.
  VkDeviceSize layoutOffset = 0;
  VkOffset3D offset = {};
  VkExtent3D size = {};
};

// A view over what one box touches in one layout: its offset and size in
// bytes from the buffer's start, and the elements before the box's first.
struct VexaTexelWindow {
  VkDeviceSize viewOffset = 0;
  VkDeviceSize viewSize = 0;
  uint32_t leadElements = 0;
};

// A view of `size` bytes from `offset` in a buffer whose range starts at
// `storageOffset` in its Vulkan buffer, moved back by the fewest whole
// elements that give it an allowed start inside the buffer. Nothing when
// no such start exists.
std::optional<VexaTexelWindow> alignTexelView(VkDeviceSize storageOffset, VkDeviceSize offset, VkDeviceSize size,
                                              uint64_t elementSize, VkDeviceSize alignment);

// A part of the copy: its place in the whole extent and its size, with
// the view each side reads or writes it through.
struct VexaPackedCopyBox {
  VkOffset3D start = {};
  VkExtent3D extent = {};
  VexaTexelWindow dst;
  VexaTexelWindow src;
};

// Boxes whose views keep to the limits, made by halving the extent,
// slices first, then rows, then runs of a row. Nothing when no aligned
// view can start a whole number of elements before a box's first element
// inside the buffer, or a single element's view is still too long.
std::optional<std::vector<VexaPackedCopyBox>> planPackedCopyBoxes(const VexaPackedBoxSide& dst,
                                                                  const VexaPackedBoxSide& src, VkExtent3D extent,
                                                                  uint64_t elementSize,
                                                                  const VexaTexelViewLimits& limits);

}  // namespace vexa
