#pragma once

#include <cstdint>
#include <string>

#include <vulkan/vulkan.h>

namespace vexa {

// The formats through which an image copy by drawing renders into the
// destination and reads the source; UNDEFINED twice when the pair cannot
// be copied that way.
struct VexaMetaCopyViewFormats {
  VkFormat dstFormat = VK_FORMAT_UNDEFINED;
  VkFormat srcFormat = VK_FORMAT_UNDEFINED;
};

// Block formats are copied a block per texel through unsigned integer
// views; equal aspects share the destination's format; depth and colour
// meet only through the colour format of the same bits.
VexaMetaCopyViewFormats getCopyViewFormats(VkFormat dstFormat, VkImageAspectFlags dstAspects, VkFormat srcFormat,
                                           VkImageAspectFlags srcAspects);

// The format of the texel-buffer view through which a shader copy reads or
// writes a buffer holding data of `format`: formats that texel buffers
// cannot hold are seen as unsigned integers or an equal layout of bits.
VkFormat selectCopyBufferViewFormat(VkFormat format);

// Byte pitches of a shader copy's buffer side.
struct VexaCopyPitches {
  uint64_t row = 0;
  uint64_t slice = 0;
};

// Rows of `width` elements, slices of `height` rows, each raised to its
// alignment when that is larger than an element.
VexaCopyPitches computeCopyPitches(uint64_t elementSize, uint32_t width, uint32_t height, uint64_t rowAlignment,
                                   uint64_t sliceAlignment);

// Empty when both pitches hold whole elements, else the line the context
// logs before it skips the copy.
std::string checkCopyPitches(const VexaCopyPitches& pitches, uint64_t elementSize, VkFormat bufferFormat);

}  // namespace vexa
