// The formats the shader copies view images and buffers through, and the
// pitch rule of their buffer side.

#include <gtest/gtest.h>

#include "backend/builtin/meta_copy_formats.h"

namespace vexa {
namespace {

constexpr VkImageAspectFlags Color = VK_IMAGE_ASPECT_COLOR_BIT;
constexpr VkImageAspectFlags Depth = VK_IMAGE_ASPECT_DEPTH_BIT;
constexpr VkImageAspectFlags Stencil = VK_IMAGE_ASPECT_STENCIL_BIT;

// The expected views depend on both formats and both aspect masks. VK_FORMAT_UNDEFINED on both
// sides is the answer for pairs without a usable view, here D24 depth or S8 stencil against a
// colour image, in either direction.
TEST(MetaCopyFormats, ViewFormatsOfImageCopies) {
  // A view format may differ from the image's own. A BC1 block takes 8 bytes, so the image is
  // viewed as R32G32_UINT with one texel per block, and a 16-byte BC3 block becomes one
  // R32G32B32A32_UINT texel.
  struct Case {
    VkFormat dst;
    VkImageAspectFlags dstAspects;
    VkFormat src;
    VkImageAspectFlags srcAspects;
    VkFormat dstView;
    VkFormat srcView;
  };
  // In the B8G8R8A8 to R8G8B8A8 row both sides are viewed as R8G8B8A8, so the bytes move unchanged
  // and no channels are swapped.
  const Case cases[] = {
      // Blocks by the destination's block size.
      {VK_FORMAT_BC1_RGBA_UNORM_BLOCK, Color, VK_FORMAT_BC1_RGBA_UNORM_BLOCK, Color, VK_FORMAT_R32G32_UINT,
       VK_FORMAT_R32G32_UINT},
      {VK_FORMAT_BC3_UNORM_BLOCK, Color, VK_FORMAT_BC3_UNORM_BLOCK, Color, VK_FORMAT_R32G32B32A32_UINT,
       VK_FORMAT_R32G32B32A32_UINT},
      {VK_FORMAT_R32G32_UINT, Color, VK_FORMAT_BC1_RGBA_UNORM_BLOCK, Color, VK_FORMAT_R32G32_UINT,
       VK_FORMAT_R32G32_UINT},
      // Equal aspects: the destination's format on both sides.
      {VK_FORMAT_R8G8B8A8_UNORM, Color, VK_FORMAT_B8G8R8A8_UNORM, Color, VK_FORMAT_R8G8B8A8_UNORM,
       VK_FORMAT_R8G8B8A8_UNORM},
      // Depth and colour only through the colour format of the depth bits.
      {VK_FORMAT_R8G8B8A8_UNORM, Color, VK_FORMAT_D32_SFLOAT, Depth, VK_FORMAT_R32_SFLOAT, VK_FORMAT_D32_SFLOAT},
      {VK_FORMAT_R16_UNORM, Color, VK_FORMAT_D16_UNORM, Depth, VK_FORMAT_R16_UNORM, VK_FORMAT_D16_UNORM},
      {VK_FORMAT_D32_SFLOAT, Depth, VK_FORMAT_R32_SFLOAT, Color, VK_FORMAT_D32_SFLOAT, VK_FORMAT_R32_SFLOAT},
      {VK_FORMAT_D16_UNORM, Depth, VK_FORMAT_R16_UNORM, Color, VK_FORMAT_D16_UNORM, VK_FORMAT_R16_UNORM},
      {VK_FORMAT_R32_UINT, Color, VK_FORMAT_D24_UNORM_S8_UINT, Depth, VK_FORMAT_UNDEFINED, VK_FORMAT_UNDEFINED},
      {VK_FORMAT_D24_UNORM_S8_UINT, Depth, VK_FORMAT_R32_UINT, Color, VK_FORMAT_UNDEFINED, VK_FORMAT_UNDEFINED},
      {VK_FORMAT_R8_UINT, Color, VK_FORMAT_S8_UINT, Stencil, VK_FORMAT_UNDEFINED, VK_FORMAT_UNDEFINED},
      {VK_FORMAT_S8_UINT, Stencil, VK_FORMAT_R8_UINT, Color, VK_FORMAT_UNDEFINED, VK_FORMAT_UNDEFINED},
  };
  for (const Case& c : cases) {
    // The destination comes first. The order decides the result, since a pair with equal aspects
    // takes the destination's format for both views.
    const VexaMetaCopyViewFormats formats = getCopyViewFormats(c.dst, c.dstAspects, c.src, c.srcAspects);
    EXPECT_EQ(c.dstView, formats.dstFormat) << c.dst << " from " << c.src;
    EXPECT_EQ(c.srcView, formats.srcFormat) << c.dst << " from " << c.src;
  }
}

// Packed 16-bit, depth and stencil formats are viewed as unsigned integers, which hand the shader
// raw bits. The two 8-bit sRGB colour formats become UNORM so that buffer access applies no
// transfer curve, and formats such as R16G16_SFLOAT stay as they are.
TEST(MetaCopyFormats, BufferViewFormatsOfShaderCopies) {
  // Depth with stencil takes two components where one word is not enough: D32_SFLOAT_S8_UINT needs
  // R32G32_UINT, while D24_UNORM_S8_UINT fits a single R32_UINT.
  const std::pair<VkFormat, VkFormat> cases[] = {
      {VK_FORMAT_R5G6B5_UNORM_PACK16, VK_FORMAT_R16_UINT},
      {VK_FORMAT_A1B5G5R5_UNORM_PACK16, VK_FORMAT_R16_UINT},
      {VK_FORMAT_D16_UNORM, VK_FORMAT_R16_UINT},
      {VK_FORMAT_B8G8R8A8_SRGB, VK_FORMAT_R8G8B8A8_UNORM},
      {VK_FORMAT_A2R10G10B10_UNORM_PACK32, VK_FORMAT_A2B10G10R10_UNORM_PACK32},
      {VK_FORMAT_A2R10G10B10_SNORM_PACK32, VK_FORMAT_A2B10G10R10_SNORM_PACK32},
      {VK_FORMAT_X8_D24_UNORM_PACK32, VK_FORMAT_R32_UINT},
      {VK_FORMAT_D24_UNORM_S8_UINT, VK_FORMAT_R32_UINT},
      {VK_FORMAT_D32_SFLOAT, VK_FORMAT_R32_UINT},
      {VK_FORMAT_S8_UINT, VK_FORMAT_R8_UINT},
      {VK_FORMAT_D16_UNORM_S8_UINT, VK_FORMAT_R16G16_UINT},
      {VK_FORMAT_D32_SFLOAT_S8_UINT, VK_FORMAT_R32G32_UINT},
      {VK_FORMAT_A8_UNORM, VK_FORMAT_R8_UNORM},
      {VK_FORMAT_BC1_RGB_UNORM_BLOCK, VK_FORMAT_R32G32_UINT},
      {VK_FORMAT_BC7_SRGB_BLOCK, VK_FORMAT_R32G32B32A32_UINT},
      {VK_FORMAT_R8G8B8A8_SRGB, VK_FORMAT_R8G8B8A8_UNORM},
      {VK_FORMAT_R16G16_SFLOAT, VK_FORMAT_R16G16_SFLOAT},
  };
  for (const auto& [format, view] : cases)
    EXPECT_EQ(view, selectCopyBufferViewFormat(format)) << format;
}

// The row pitch is width times element size, raised to the row alignment. The slice pitch is that
// raised row times the height, raised in turn to the slice alignment, where 0 leaves it alone.
// Five 1-byte elements at alignment 4 give a row of 8, and five rows give 40, which a slice
// alignment of 64 raises to 64.
TEST(MetaCopyFormats, PitchesRaisedToTheirAlignmentsHoldWholeElements) {
  // An empty message means that checkCopyPitches accepts the pitches.
  struct Case {
    uint64_t element;
    uint32_t width, height;
    uint64_t rowAlignment, sliceAlignment;
    uint64_t row, slice;
    const char* message;
  };
  // The last row also has alignment 6 but passes: two 4-byte elements take 8 bytes, raised to 12,
  // which is three whole elements. As 6 is no power of two, rounding by bit mask would not give
  // 12.
  const Case cases[] = {
      // Alignments no larger than an element change nothing.
      {4, 10, 3, 4, 0, 40, 120, ""},
      // A short row takes the alignment itself, a long one rounds up.
      {2, 3, 2, 16, 0, 16, 32, ""},
      {2, 9, 2, 16, 0, 32, 64, ""},
      {1, 5, 5, 4, 64, 8, 64, ""},
      // A row alignment of 6 cannot hold whole 4-byte elements.
      {4, 1, 1, 6, 0, 6, 6, "VexaContext: Pitches 6,6 not a multiple of element size 4 for format VK_FORMAT_R32_UINT"},
      {4, 2, 3, 6, 0, 12, 36, ""},
  };
  for (const Case& c : cases) {
    const VexaCopyPitches pitches = computeCopyPitches(c.element, c.width, c.height, c.rowAlignment, c.sliceAlignment);
    EXPECT_EQ(c.row, pitches.row) << c.width << "x" << c.height;
    EXPECT_EQ(c.slice, pitches.slice) << c.width << "x" << c.height;
    EXPECT_EQ(c.message, checkCopyPitches(pitches, c.element, VK_FORMAT_R32_UINT)) << c.width << "x" << c.height;
  }
}

}  // namespace
}  // namespace vexa
