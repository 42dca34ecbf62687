/*
 * Splits a copy between two packed buffer layouts into boxes that both sides can reach through one
 * texel-buffer view each. The planner hands the whole extent to a recursive step, which works out
 * an aligned view per side, keeps the box when both views are short enough, and otherwise halves
 * it and plans the halves in order. The views come from a helper that pulls a start back to an
 * allowed offset and counts the elements this adds. No state is shared; the boxes gather in one
 * vector passed down the recursion.
 */
#include "backend/context/context_texel_windows.h"

#include <algorithm>

namespace vexa {

namespace {

uint64_t linearElement(const VexaPackedBoxSide& side, VkOffset3D start, uint32_t x, uint32_t y, uint32_t z) {
  const uint64_t column = uint64_t(side.offset.x) + uint64_t(start.x) + x;
  const uint64_t row = uint64_t(side.offset.y) + uint64_t(start.y) + y;
  const uint64_t slice = uint64_t(side.offset.z) + uint64_t(start.z) + z;
  return column + uint64_t(side.size.width) * (row + uint64_t(side.size.height) * slice);
}

// The window runs from the box's first to its last element in memory order, gaps between rows
// included: a 4x2 box in rows of 16 spans 16 + 4 = 20 elements, not 8. No dimension may be 0,
// since the `- 1` would wrap.
std::optional<VexaTexelWindow> findTexelWindow(const VexaPackedBoxSide& side, VkOffset3D start, VkExtent3D extent,
                                               uint64_t elementSize, VkDeviceSize alignment) {
  const uint64_t first = linearElement(side, start, 0, 0, 0);
  const uint64_t last = linearElement(side, start, extent.width - 1, extent.height - 1, extent.depth - 1);
  return alignTexelView(side.storageOffset, side.layoutOffset + first * elementSize,
                        (last - first + 1) * elementSize, elementSize, alignment);
}

bool fits(const VexaTexelWindow& window, uint64_t elementSize, const VexaTexelViewLimits& limits) {
  return window.viewSize / elementSize <= limits.maxElements;
}

bool planBox(const VexaPackedBoxSide& dst, const VexaPackedBoxSide& src, VkOffset3D start, VkExtent3D extent,
             uint64_t elementSize, const VexaTexelViewLimits& limits, std::vector<VexaPackedCopyBox>& boxes) {
  const std::optional<VexaTexelWindow> dstWindow =
      findTexelWindow(dst, start, extent, elementSize, limits.offsetAlignment);
  const std::optional<VexaTexelWindow> srcWindow =
      findTexelWindow(src, start, extent, elementSize, limits.offsetAlignment);
  // Halving cannot help here: the first half starts at the same element and would fail the same
  // way.
  if (!dstWindow || !srcWindow)
    return false;
  if (fits(*dstWindow, elementSize, limits) && fits(*srcWindow, elementSize, limits)) {
    boxes.push_back({start, extent, *dstWindow, *srcWindow});
    return true;
  }
  if (extent.width == 1 && extent.height == 1 && extent.depth == 1)
    return false;
  VkOffset3D secondStart = start;
  VkExtent3D first = extent;
  VkExtent3D second = extent;
  // An odd count leaves the larger part second: depth 5 becomes 2 and 3. Neither half is ever
  // empty.
  if (extent.depth > 1) {
    first.depth = extent.depth / 2;
    second.depth = extent.depth - first.depth;
    secondStart.z += int32_t(first.depth);
  } else if (extent.height > 1) {
    first.height = extent.height / 2;
    second.height = extent.height - first.height;
    secondStart.y += int32_t(first.height);
  } else {
    first.width = extent.width / 2;
    second.width = extent.width - first.width;
    secondStart.x += int32_t(first.width);
  }
  // A failure may leave boxes already pushed; planPackedCopyBoxes then drops the whole vector.
  return planBox(dst, src, start, first, elementSize, limits, boxes) &&
         planBox(dst, src, secondStart, second, elementSize, limits, boxes);
}

}  // namespace

std::optional<VexaTexelWindow> alignTexelView(VkDeviceSize storageOffset, VkDeviceSize offset, VkDeviceSize size,
                                              uint64_t elementSize, VkDeviceSize alignment) {
  // Stepping back one element at a time meets every residue the alignment
  // can reach within `alignment` steps.
  for (uint64_t lead = 0; lead < alignment && lead * elementSize <= offset; lead++) {
    // The alignment applies to the place in the Vulkan buffer, the result to the buffer's own
    // start. With storage offset 0, offset 20, size 8, elements of 4 and alignment 16, lead 1
    // fits: view offset 16, size 12.
    if ((storageOffset + offset - lead * elementSize) % alignment)
      continue;
    return VexaTexelWindow{offset - lead * elementSize, size + lead * elementSize, uint32_t(lead)};
  }
  return std::nullopt;
}

VexaTexelViewLimits getTexelViewLimits(const VkPhysicalDeviceLimits& limits,
                                       const VkPhysicalDeviceVulkan13Properties& vk13) {
  VexaTexelViewLimits result;
  result.offsetAlignment = std::max({VkDeviceSize(1), limits.minTexelBufferOffsetAlignment,
                                     vk13.storageTexelBufferOffsetAlignmentBytes,
                                     vk13.uniformTexelBufferOffsetAlignmentBytes});
  result.maxElements = limits.maxTexelBufferElements;
  return result;
}

std::optional<std::vector<VexaPackedCopyBox>> planPackedCopyBoxes(const VexaPackedBoxSide& dst,
                                                                  const VexaPackedBoxSide& src, VkExtent3D extent,
                                                                  uint64_t elementSize,
                                                                  const VexaTexelViewLimits& limits) {
  std::vector<VexaPackedCopyBox> boxes;
  // An empty extent is a valid plan with no boxes, unlike the nullopt of a failed one.
  if (!extent.width || !extent.height || !extent.depth)
    return boxes;
  if (!planBox(dst, src, {}, extent, elementSize, limits, boxes))
    return std::nullopt;
  return boxes;
}

}  // namespace vexa
