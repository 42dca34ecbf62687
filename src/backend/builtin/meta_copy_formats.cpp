/*
 * Picks the formats and byte layout that let shaders copy images whose own formats cannot be
 * attached, sampled or stored directly. For image-to-image draws it returns a pair of view
 * formats, and for copies through a buffer it returns a texel-buffer format whose element the
 * shader must then pack itself. Pitches are computed first and checked afterwards, since raising
 * to an alignment can leave a pitch that is not a whole number of elements. The functions hold no
 * state, and report an impossible request through UNDEFINED formats or a non-empty string.
 */
#include "backend/builtin/meta_copy_formats.h"

#include "backend/memory/format_info.h"
#include "util/format.h"

namespace vexa {

namespace {

// A format without an info entry counts as uncompressed.
bool isBlockCompressed(VkFormat format) {
  const VexaFormatInfo* info = findFormatInfo(format);
  return info && info->hasFlag(VexaFormatFlag::Compressed);
}

// One block of a compressed format as the unsigned integer texel of its size.
VkFormat blockTexelFormat(VkFormat format) {
  const VexaFormatInfo* info = findFormatInfo(format);
  // An 8-byte block becomes two 32-bit words and a 16-byte block four; a format without an info
  // entry gets the two-word texel.
  return info && info->elementSize > 8 ? VK_FORMAT_R32G32B32A32_UINT : VK_FORMAT_R32G32_UINT;
}

uint64_t raiseToAlignment(uint64_t pitch, uint64_t alignment, uint64_t elementSize) {
  // An alignment of 0 also leaves here, so the division below never sees a zero divisor.
  if (alignment <= elementSize)
    return pitch;
  // Division instead of a bit mask, so the alignment need not be a power of two. With alignment
  // 256 and 4-byte elements, 100 becomes 256 and 300 becomes 512; a pitch of 0 becomes 256.
  return pitch <= alignment ? alignment : (pitch + alignment - 1) / alignment * alignment;
}

}  // namespace

VexaMetaCopyViewFormats getCopyViewFormats(VkFormat dstFormat, VkImageAspectFlags dstAspects, VkFormat srcFormat,
                                           VkImageAspectFlags srcAspects) {
  if (isBlockCompressed(dstFormat) || isBlockCompressed(srcFormat)) {
    // The destination alone sets the texel size for both views, so a source block or texel has to
    // occupy the same number of bytes.
    const VkFormat block = blockTexelFormat(dstFormat);
    return {block, block};
  }
  if (dstAspects == srcAspects)
    return {dstFormat, dstFormat};
  // The masks are compared whole, so a depth-stencil mask paired with colour matches neither
  // branch and ends at the UNDEFINED pair.
  if (dstAspects == VK_IMAGE_ASPECT_COLOR_BIT && srcAspects == VK_IMAGE_ASPECT_DEPTH_BIT) {
    if (srcFormat == VK_FORMAT_D16_UNORM)
      return {VK_FORMAT_R16_UNORM, VK_FORMAT_D16_UNORM};
    if (srcFormat == VK_FORMAT_D32_SFLOAT)
      return {VK_FORMAT_R32_SFLOAT, VK_FORMAT_D32_SFLOAT};
  }
  if (dstAspects == VK_IMAGE_ASPECT_DEPTH_BIT && srcAspects == VK_IMAGE_ASPECT_COLOR_BIT) {
    if (dstFormat == VK_FORMAT_D16_UNORM)
      return {VK_FORMAT_D16_UNORM, VK_FORMAT_R16_UNORM};
    if (dstFormat == VK_FORMAT_D32_SFLOAT)
      return {VK_FORMAT_D32_SFLOAT, VK_FORMAT_R32_SFLOAT};
  }
  return {};
}

VkFormat selectCopyBufferViewFormat(VkFormat format) {
  switch (format) {
    // The shader packs these texels into the low 16 bits of an integer.
    case VK_FORMAT_R5G6B5_UNORM_PACK16:
    case VK_FORMAT_B5G6R5_UNORM_PACK16:
    case VK_FORMAT_A1R5G5B5_UNORM_PACK16:
    case VK_FORMAT_A1B5G5R5_UNORM_PACK16:
    case VK_FORMAT_D16_UNORM:
      return VK_FORMAT_R16_UINT;
    // Red and blue trade places between the data and this view; the shader swaps them back when it
    // builds the element.
    case VK_FORMAT_B8G8R8A8_UNORM:
    case VK_FORMAT_B8G8R8A8_SRGB:
      return VK_FORMAT_R8G8B8A8_UNORM;
    case VK_FORMAT_A2R10G10B10_UNORM_PACK32:
      return VK_FORMAT_A2B10G10R10_UNORM_PACK32;
    case VK_FORMAT_A2R10G10B10_SNORM_PACK32:
      return VK_FORMAT_A2B10G10R10_SNORM_PACK32;
    case VK_FORMAT_X8_D24_UNORM_PACK32:
    case VK_FORMAT_D32_SFLOAT:
    case VK_FORMAT_D24_UNORM_S8_UINT:
      return VK_FORMAT_R32_UINT;
    case VK_FORMAT_S8_UINT:
      return VK_FORMAT_R8_UINT;
    // Depth takes the first 16-bit component and stencil the second, four bytes per texel.
    case VK_FORMAT_D16_UNORM_S8_UINT:
      return VK_FORMAT_R16G16_UINT;
    case VK_FORMAT_D32_SFLOAT_S8_UINT:
      return VK_FORMAT_R32G32_UINT;
    case VK_FORMAT_A8_UNORM:
      return VK_FORMAT_R8_UNORM;
    default:
      return isBlockCompressed(format) ? blockTexelFormat(format) : srgbToLinearFormat(format);
  }
}

VexaCopyPitches computeCopyPitches(uint64_t elementSize, uint32_t width, uint32_t height, uint64_t rowAlignment,
                                   uint64_t sliceAlignment) {
  VexaCopyPitches pitches;
  pitches.row = raiseToAlignment(elementSize * width, rowAlignment, elementSize);
  // Built from the raised row, so slices include row padding: 100 x 10 elements of 4 bytes with
  // alignments 256 and 4096 give a row of 512, then 5120 raised to 8192.
  pitches.slice = raiseToAlignment(pitches.row * height, sliceAlignment, elementSize);
  return pitches;
}

std::string checkCopyPitches(const VexaCopyPitches& pitches, uint64_t elementSize, VkFormat bufferFormat) {
  // The size is tested first because a modulo by zero is undefined. A 12-byte element shows how a
  // raised pitch fails: a 120-byte row aligned to 256 becomes 256, which leaves a remainder of 4.
  if (elementSize && pitches.row % elementSize == 0 && pitches.slice % elementSize == 0)
    return {};
  return str::format("VexaContext: Pitches ", pitches.row, ",", pitches.slice, " not a multiple of element size ",
                     elementSize, " for format ", bufferFormat);
}

}  // namespace vexa
