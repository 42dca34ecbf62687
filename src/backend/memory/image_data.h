#pragma once

#include <array>
#include <cstdint>

#include <vulkan/vulkan.h>

#include "backend/memory/format_info.h"

// Stateless helpers for image data, component mappings, blend factors and
// sample positions that several parts of the backend share.
namespace vexa::util {

// Length of a full mip chain; 0 for an empty extent.
uint32_t computeMipLevelCount(uint32_t width, uint32_t height, uint32_t depth);

// Copies blocksPerRow x rows x layers elements into a tightly packed
// destination, in one copy when the source is packed too.
void copyPackedImageData(void* dst, const void* src, uint32_t blocksPerRow, uint32_t rows, uint32_t layers,
  uint64_t elementSize, uint64_t srcRowPitch, uint64_t srcLayerPitch);

// Bytes of tightly packed data of the aspects in the mask, extent rounded
// up to whole blocks. 0 for an empty mask or a format outside the table.
uint64_t imageByteSize(VkFormat format, VkExtent3D extent, VkImageAspectFlags aspectMask);
uint64_t imageByteSizeForFormat(VkFormat format, VkExtent3D extent);

// Copies layers of an image region between two pitched layouts, one pass
// per layer and aspect. A destination pitch of 0 means tightly packed.
void copyImageRegionData(void* dst, const void* src, uint64_t srcRowPitch, uint64_t srcLayerPitch,
  uint64_t dstRowPitch, uint64_t dstLayerPitch, VkImageType imageType, VkExtent3D extent, uint32_t layerCount,
  const VexaFormatInfo& format, VkImageAspectFlags aspectMask);

// Four 32-bit values of the components r, g, b and a (clear values are
// handled as raw bits).
using ComponentValues = std::array<uint32_t, 4>;

bool isIdentityMapping(const VkComponentMapping& mapping);

// 0 to 3 for the swizzles R to A; the default for IDENTITY, ZERO and ONE.
uint32_t getComponentIndex(VkComponentSwizzle swizzle, uint32_t defaultIndex);

// Output i is the input that swizzle i names; IDENTITY, ZERO and ONE keep input i.
ComponentValues swizzleComponents(const ComponentValues& values, const VkComponentMapping& mapping);

// A 4-bit RGBA mask seen through a view: bit i of the result is the mask
// bit of the component that view component i reads (ZERO and ONE read none).
VkColorComponentFlags swizzleComponentMask(VkColorComponentFlags mask, const VkComponentMapping& mapping);

// The mapping that undoes the given one where it can; components that no
// view component reads become ZERO.
VkComponentMapping reverseComponentMapping(const VkComponentMapping& mapping);

// Moves values given per view component to the image components they come from.
ComponentValues swizzleClearValue(const VkComponentMapping& mapping, const ComponentValues& values);

// The factor to use on the alpha channel for one written for colour.
VkBlendFactor normalizeAlphaBlendFactor(VkBlendFactor factor);
bool isBlendConstantFactor(VkBlendFactor factor);
bool isDualSourceBlendFactor(VkBlendFactor factor);

// The Vulkan standard sample locations of 1, 2, 4, 8 or 16 samples, or all
// samples at the pixel centre. Points into a static table.
VkSampleLocationsInfoEXT makeSampleLocationsInfo(VkSampleCountFlagBits sampleCount, bool centre);

}  // namespace vexa::util
