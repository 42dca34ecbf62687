#include "backend/memory/image_data.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>

namespace vexa::util {

namespace {

constexpr VkImageAspectFlags WholeImageAspects =
  VK_IMAGE_ASPECT_COLOR_BIT | VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT;

// A mask with colour, depth or stencil bits is one pass over the whole
// element; plane bits alone are one pass each.
template<typename Fn>
void forEachAspectPass(VkImageAspectFlags aspectMask, Fn&& fn) {
  if (aspectMask & WholeImageAspects) {
    fn(aspectMask);
    return;
  }
  while (aspectMask) {
    fn(aspectMask & -aspectMask);
    aspectMask &= aspectMask - 1;
  }
}

// Block counts and element size of one aspect pass.
struct PassLayout {
  VkExtent3D blocks = { 0, 0, 0 };
  uint64_t elementSize = 0;
};

uint32_t ceilDiv(uint32_t value, uint32_t divisor) {
  return value / divisor + (value % divisor != 0);
}

PassLayout getPassLayout(const VexaFormatInfo& format, VkExtent3D extent, VkImageAspectFlags aspect) {
  uint64_t elementSize = format.elementSize;
  VkExtent2D divisor = { 1, 1 };

  if (format.hasFlag(VexaFormatFlag::MultiPlanar)) {
    // Plane bits 0x10, 0x20 and 0x40 select planes 0, 1 and 2. A mask that
    // names no single plane this way counts nothing instead of reading
    // past the three plane records.
    const uint32_t plane = aspect / 32;
    if (plane >= std::size(format.planes))
      return PassLayout();
    elementSize = format.planes[plane].elementSize;
    divisor = format.planes[plane].blockSize;
  }

  PassLayout layout;
  layout.blocks.width = ceilDiv(extent.width / divisor.width, format.blockSize.width);
  layout.blocks.height = ceilDiv(extent.height / divisor.height, format.blockSize.height);
  layout.blocks.depth = ceilDiv(extent.depth, format.blockSize.depth);
  layout.elementSize = elementSize;
  return layout;
}

std::array<VkComponentSwizzle, 4> toArray(const VkComponentMapping& mapping) {
  return { mapping.r, mapping.g, mapping.b, mapping.a };
}

// Index of the image component that view component i reads, or -1 for ZERO and ONE.
int32_t readComponent(VkComponentSwizzle swizzle, uint32_t i) {
  if (swizzle == VK_COMPONENT_SWIZZLE_IDENTITY)
    return int32_t(i);
  if (swizzle >= VK_COMPONENT_SWIZZLE_R && swizzle <= VK_COMPONENT_SWIZZLE_A)
    return int32_t(swizzle - VK_COMPONENT_SWIZZLE_R);
  return -1;
}

// Entry 0 is unused; the positions of n samples are entries n to 2n - 1,
// and entries 32 to 47 hold sixteen pixel centres.
constexpr VkSampleLocationEXT samplePositions[48] = {
  { 0.5f, 0.5f },
  // 1 sample
  { 0.5f, 0.5f },
  // 2 samples
  { 0.75f, 0.75f }, { 0.25f, 0.25f },
  // 4 samples
  { 0.375f, 0.125f }, { 0.875f, 0.375f }, { 0.125f, 0.625f }, { 0.625f, 0.875f },
  // 8 samples
  { 0.5625f, 0.3125f }, { 0.4375f, 0.6875f }, { 0.8125f, 0.5625f }, { 0.3125f, 0.1875f },
  { 0.1875f, 0.8125f }, { 0.0625f, 0.4375f }, { 0.6875f, 0.9375f }, { 0.9375f, 0.0625f },
  // 16 samples
  { 0.5625f, 0.5625f }, { 0.4375f, 0.3125f }, { 0.3125f, 0.625f }, { 0.75f, 0.4375f },
  { 0.1875f, 0.375f }, { 0.625f, 0.8125f }, { 0.8125f, 0.6875f }, { 0.6875f, 0.1875f },
  { 0.375f, 0.875f }, { 0.5f, 0.0625f }, { 0.25f, 0.125f }, { 0.125f, 0.75f },
  { 0.0f, 0.5f }, { 0.9375f, 0.25f }, { 0.875f, 0.9375f }, { 0.0625f, 0.0f },
  // pixel centres
  { 0.5f, 0.5f }, { 0.5f, 0.5f }, { 0.5f, 0.5f }, { 0.5f, 0.5f },
  { 0.5f, 0.5f }, { 0.5f, 0.5f }, { 0.5f, 0.5f }, { 0.5f, 0.5f },
  { 0.5f, 0.5f }, { 0.5f, 0.5f }, { 0.5f, 0.5f }, { 0.5f, 0.5f },
  { 0.5f, 0.5f }, { 0.5f, 0.5f }, { 0.5f, 0.5f }, { 0.5f, 0.5f },
};

constexpr uint32_t CentreEntry = 32;

}  // namespace

uint32_t computeMipLevelCount(uint32_t width, uint32_t height, uint32_t depth) {
  return uint32_t(std::bit_width(std::max({ width, height, depth })));
}

void copyPackedImageData(void* dst, const void* src, uint32_t blocksPerRow, uint32_t rows, uint32_t layers,
    uint64_t elementSize, uint64_t srcRowPitch, uint64_t srcLayerPitch) {
  const uint64_t rowSize = uint64_t(blocksPerRow) * elementSize;
  const uint64_t layerSize = rowSize * rows;
  if (layerSize == 0 || layers == 0)
    return;

  auto dstBytes = static_cast<uint8_t*>(dst);
  auto srcBytes = static_cast<const uint8_t*>(src);

  if ((srcRowPitch == rowSize || rows == 1) && (layers == 1 || srcLayerPitch == layerSize)) {
    std::memcpy(dstBytes, srcBytes, layerSize * layers);
    return;
  }

  for (uint32_t layer = 0; layer < layers; layer++) {
    for (uint32_t row = 0; row < rows; row++) {
      std::memcpy(dstBytes + layer * layerSize + row * rowSize,
        srcBytes + layer * srcLayerPitch + row * srcRowPitch, rowSize);
    }
  }
}

uint64_t imageByteSize(VkFormat format, VkExtent3D extent, VkImageAspectFlags aspectMask) {
  const VexaFormatInfo* info = findFormatInfo(format);
  if (!info)
    return 0;

  uint64_t size = 0;
  forEachAspectPass(aspectMask, [&](VkImageAspectFlags aspect) {
    const PassLayout layout = getPassLayout(*info, extent, aspect);
    size += uint64_t(layout.blocks.width) * layout.blocks.height * layout.blocks.depth * layout.elementSize;
  });
  return size;
}

uint64_t imageByteSizeForFormat(VkFormat format, VkExtent3D extent) {
  const VexaFormatInfo* info = findFormatInfo(format);
  return info ? imageByteSize(format, extent, info->aspectMask) : 0;
}

void copyImageRegionData(void* dst, const void* src, uint64_t srcRowPitch, uint64_t srcLayerPitch,
    uint64_t dstRowPitch, uint64_t dstLayerPitch, VkImageType imageType, VkExtent3D extent, uint32_t layerCount,
    const VexaFormatInfo& format, VkImageAspectFlags aspectMask) {
  auto dstBytes = static_cast<uint8_t*>(dst);
  auto srcBytes = static_cast<const uint8_t*>(src);

  for (uint32_t layer = 0; layer < layerCount; layer++) {
    forEachAspectPass(aspectMask, [&](VkImageAspectFlags aspect) {
      const PassLayout layout = getPassLayout(format, extent, aspect);
      const uint64_t rowSize = layout.blocks.width * layout.elementSize;
      const uint64_t sliceSize = rowSize * layout.blocks.height;
      const uint64_t dstRow = dstRowPitch ? dstRowPitch : rowSize;
      const uint64_t dstSlice = dstLayerPitch ? dstLayerPitch : dstRow * layout.blocks.height;

      const bool rowsPacked = layout.blocks.height == 1 || (srcRowPitch == rowSize && dstRow == rowSize);
      const bool slicesPacked = layout.blocks.depth == 1 || (srcLayerPitch == sliceSize && dstSlice == sliceSize);

      if (sliceSize != 0 && rowsPacked && slicesPacked) {
        std::memcpy(dstBytes, srcBytes, sliceSize * layout.blocks.depth);
      } else if (rowSize != 0) {
        for (uint32_t z = 0; z < layout.blocks.depth; z++) {
          for (uint32_t y = 0; y < layout.blocks.height; y++) {
            std::memcpy(dstBytes + z * dstSlice + y * dstRow, srcBytes + z * srcLayerPitch + y * srcRowPitch, rowSize);
          }
        }
      }

      switch (imageType) {
        case VK_IMAGE_TYPE_1D:
          srcBytes += srcRowPitch;
          dstBytes += dstRow;
          break;
        case VK_IMAGE_TYPE_3D:
          srcBytes += srcLayerPitch * layout.blocks.depth;
          dstBytes += dstSlice * layout.blocks.depth;
          break;
        default:
          srcBytes += srcLayerPitch;
          dstBytes += dstSlice;
          break;
      }
    });
  }
}

bool isIdentityMapping(const VkComponentMapping& mapping) {
  const std::array<VkComponentSwizzle, 4> swizzles = toArray(mapping);
  for (uint32_t i = 0; i < 4; i++) {
    if (swizzles[i] != VK_COMPONENT_SWIZZLE_IDENTITY && swizzles[i] != VkComponentSwizzle(VK_COMPONENT_SWIZZLE_R + i))
      return false;
  }
  return true;
}

uint32_t getComponentIndex(VkComponentSwizzle swizzle, uint32_t defaultIndex) {
  if (swizzle >= VK_COMPONENT_SWIZZLE_R && swizzle <= VK_COMPONENT_SWIZZLE_A)
    return uint32_t(swizzle - VK_COMPONENT_SWIZZLE_R);
  return defaultIndex;
}

ComponentValues swizzleComponents(const ComponentValues& values, const VkComponentMapping& mapping) {
  const std::array<VkComponentSwizzle, 4> swizzles = toArray(mapping);
  ComponentValues result;
  for (uint32_t i = 0; i < 4; i++)
    result[i] = values[getComponentIndex(swizzles[i], i)];
  return result;
}

VkColorComponentFlags swizzleComponentMask(VkColorComponentFlags mask, const VkComponentMapping& mapping) {
  const std::array<VkComponentSwizzle, 4> swizzles = toArray(mapping);
  VkColorComponentFlags result = 0;
  for (uint32_t i = 0; i < 4; i++) {
    const int32_t component = readComponent(swizzles[i], i);
    if (component >= 0 && (mask & (1u << component)))
      result |= 1u << i;
  }
  return result;
}

VkComponentMapping reverseComponentMapping(const VkComponentMapping& mapping) {
  const std::array<VkComponentSwizzle, 4> swizzles = toArray(mapping);
  std::array<VkComponentSwizzle, 4> result;

  for (uint32_t c = 0; c < 4; c++) {
    if (swizzles[c] == VK_COMPONENT_SWIZZLE_IDENTITY) {
      result[c] = VK_COMPONENT_SWIZZLE_IDENTITY;
      continue;
    }
    result[c] = VK_COMPONENT_SWIZZLE_ZERO;
    for (uint32_t i = 0; i < 4; i++) {
      if (swizzles[i] == VkComponentSwizzle(VK_COMPONENT_SWIZZLE_R + c)) {
        result[c] = VkComponentSwizzle(VK_COMPONENT_SWIZZLE_R + i);
        break;
      }
    }
  }
  return { result[0], result[1], result[2], result[3] };
}

ComponentValues swizzleClearValue(const VkComponentMapping& mapping, const ComponentValues& values) {
  const std::array<VkComponentSwizzle, 4> swizzles = toArray(mapping);
  ComponentValues result = { };
  // A later view component reading the same image component wins.
  for (uint32_t i = 0; i < 4; i++) {
    const int32_t component = readComponent(swizzles[i], i);
    if (component >= 0)
      result[component] = values[i];
  }
  return result;
}

VkBlendFactor normalizeAlphaBlendFactor(VkBlendFactor factor) {
  switch (factor) {
    case VK_BLEND_FACTOR_SRC_ALPHA: return VK_BLEND_FACTOR_SRC_COLOR;
    case VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA: return VK_BLEND_FACTOR_ONE_MINUS_SRC_COLOR;
    case VK_BLEND_FACTOR_DST_ALPHA: return VK_BLEND_FACTOR_DST_COLOR;
    case VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA: return VK_BLEND_FACTOR_ONE_MINUS_DST_COLOR;
    case VK_BLEND_FACTOR_CONSTANT_COLOR: return VK_BLEND_FACTOR_CONSTANT_ALPHA;
    case VK_BLEND_FACTOR_ONE_MINUS_CONSTANT_COLOR: return VK_BLEND_FACTOR_ONE_MINUS_CONSTANT_ALPHA;
    case VK_BLEND_FACTOR_SRC_ALPHA_SATURATE: return VK_BLEND_FACTOR_ONE;
    case VK_BLEND_FACTOR_SRC1_ALPHA: return VK_BLEND_FACTOR_SRC1_COLOR;
    case VK_BLEND_FACTOR_ONE_MINUS_SRC1_ALPHA: return VK_BLEND_FACTOR_ONE_MINUS_SRC1_COLOR;
    default: return factor;
  }
}

bool isBlendConstantFactor(VkBlendFactor factor) {
  return factor >= VK_BLEND_FACTOR_CONSTANT_COLOR && factor <= VK_BLEND_FACTOR_ONE_MINUS_CONSTANT_ALPHA;
}

bool isDualSourceBlendFactor(VkBlendFactor factor) {
  return factor >= VK_BLEND_FACTOR_SRC1_COLOR && factor <= VK_BLEND_FACTOR_ONE_MINUS_SRC1_ALPHA;
}

VkSampleLocationsInfoEXT makeSampleLocationsInfo(VkSampleCountFlagBits sampleCount, bool centre) {
  // Entries n to 2n - 1 exist only for these counts.
  assert(std::has_single_bit(uint32_t(sampleCount)) && sampleCount <= VK_SAMPLE_COUNT_16_BIT);
  const uint32_t count = uint32_t(sampleCount);

  return {
    .sType = VK_STRUCTURE_TYPE_SAMPLE_LOCATIONS_INFO_EXT,
    .pNext = nullptr,
    .sampleLocationsPerPixel = sampleCount,
    .sampleLocationGridSize = { 1, 1 },
    .sampleLocationsCount = count,
    .pSampleLocations = &samplePositions[centre ? CentreEntry : count],
  };
}

}  // namespace vexa::util
