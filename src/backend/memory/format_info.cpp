#include "backend/memory/format_info.h"

#include <array>
#include <cstddef>

namespace vexa {

namespace {

constexpr VkColorComponentFlags R = VK_COLOR_COMPONENT_R_BIT;
constexpr VkColorComponentFlags A = VK_COLOR_COMPONENT_A_BIT;
constexpr VkColorComponentFlags RG = R | VK_COLOR_COMPONENT_G_BIT;
constexpr VkColorComponentFlags RGB = RG | VK_COLOR_COMPONENT_B_BIT;
constexpr VkColorComponentFlags RGBA = RGB | A;

constexpr VkImageAspectFlags Depth = VK_IMAGE_ASPECT_DEPTH_BIT;
constexpr VkImageAspectFlags Stencil = VK_IMAGE_ASPECT_STENCIL_BIT;
constexpr VkImageAspectFlags Plane0 = VK_IMAGE_ASPECT_PLANE_0_BIT;
constexpr VkImageAspectFlags Plane1 = VK_IMAGE_ASPECT_PLANE_1_BIT;
constexpr VkImageAspectFlags Plane2 = VK_IMAGE_ASPECT_PLANE_2_BIT;

constexpr VexaFormatFlags UInt = VexaFormatFlags(VexaFormatFlag::UInt);
constexpr VexaFormatFlags SInt = VexaFormatFlags(VexaFormatFlag::SInt);
constexpr VexaFormatFlags Srgb = VexaFormatFlags(VexaFormatFlag::Srgb);
constexpr VexaFormatFlags Compressed = VexaFormatFlags(VexaFormatFlag::Compressed);
constexpr VexaFormatFlags MultiPlanar = VexaFormatFlags(VexaFormatFlag::MultiPlanar);

constexpr VexaFormatInfo undefined() {
  return VexaFormatInfo();
}

constexpr VexaFormatInfo color(uint64_t size, VkColorComponentFlags components, VexaFormatFlags flags = 0) {
  return { .elementSize = size, .componentMask = components, .aspectMask = VK_IMAGE_ASPECT_COLOR_BIT, .flags = flags };
}

constexpr VexaFormatInfo depthStencil(uint64_t size, VkImageAspectFlags aspects) {
  return { .elementSize = size, .aspectMask = aspects };
}

// Block-compressed formats: one element covers 4 x 4 texels.
constexpr VexaFormatInfo block(uint64_t size, VkColorComponentFlags components, VexaFormatFlags flags = 0) {
  return {
    .elementSize = size,
    .componentMask = components,
    .aspectMask = VK_IMAGE_ASPECT_COLOR_BIT,
    .flags = Compressed | flags,
    .blockSize = { 4, 4, 1 },
  };
}

// Packed 4:2:2: one 4-byte element holds two texels that share chroma.
constexpr VexaFormatInfo packed422() {
  return {
    .elementSize = 4,
    .componentMask = RGB,
    .aspectMask = VK_IMAGE_ASPECT_COLOR_BIT,
    .flags = Compressed,
    .blockSize = { 2, 1, 1 },
  };
}

constexpr VexaFormatInfo planar(uint64_t size, VkImageAspectFlags aspects,
    VexaPlaneFormatInfo plane0, VexaPlaneFormatInfo plane1, VexaPlaneFormatInfo plane2 = { }) {
  return {
    .elementSize = size,
    .componentMask = RGB,
    .aspectMask = aspects,
    .flags = MultiPlanar,
    .planes = { plane0, plane1, plane2 },
  };
}

struct FormatRow {
  VkFormat format;
  VexaFormatInfo info;
};

// Rows 0 to 146 are the core formats of the same value; the extension
// formats follow in the order of extensionRanges below.
constexpr FormatRow formatRows[] = {
  { VK_FORMAT_UNDEFINED, undefined() },
  { VK_FORMAT_R4G4_UNORM_PACK8, color(1, RG) },
  { VK_FORMAT_R4G4B4A4_UNORM_PACK16, color(2, RGBA) },
  { VK_FORMAT_B4G4R4A4_UNORM_PACK16, color(2, RGBA) },
  { VK_FORMAT_R5G6B5_UNORM_PACK16, color(2, RGB) },
  { VK_FORMAT_B5G6R5_UNORM_PACK16, color(2, RGB) },
  { VK_FORMAT_R5G5B5A1_UNORM_PACK16, color(2, RGBA) },
  { VK_FORMAT_B5G5R5A1_UNORM_PACK16, color(2, RGBA) },
  { VK_FORMAT_A1R5G5B5_UNORM_PACK16, color(2, RGBA) },
  { VK_FORMAT_R8_UNORM, color(1, R) },
  { VK_FORMAT_R8_SNORM, color(1, R) },
  { VK_FORMAT_R8_USCALED, color(1, R) },
  { VK_FORMAT_R8_SSCALED, color(1, R) },
  { VK_FORMAT_R8_UINT, color(1, R, UInt) },
  { VK_FORMAT_R8_SINT, color(1, R, SInt) },
  { VK_FORMAT_R8_SRGB, color(1, R, Srgb) },
  { VK_FORMAT_R8G8_UNORM, color(2, RG) },
  { VK_FORMAT_R8G8_SNORM, color(2, RG) },
  { VK_FORMAT_R8G8_USCALED, color(2, RG) },
  { VK_FORMAT_R8G8_SSCALED, color(2, RG) },
  { VK_FORMAT_R8G8_UINT, color(2, RG, UInt) },
  { VK_FORMAT_R8G8_SINT, color(2, RG, SInt) },
  { VK_FORMAT_R8G8_SRGB, color(2, RG, Srgb) },
  { VK_FORMAT_R8G8B8_UNORM, color(3, RGB) },
  { VK_FORMAT_R8G8B8_SNORM, color(3, RGB) },
  { VK_FORMAT_R8G8B8_USCALED, color(3, RGB) },
  { VK_FORMAT_R8G8B8_SSCALED, color(3, RGB) },
  { VK_FORMAT_R8G8B8_UINT, color(3, RGB, UInt) },
  { VK_FORMAT_R8G8B8_SINT, color(3, RGB, SInt) },
  { VK_FORMAT_R8G8B8_SRGB, color(3, RGB, Srgb) },
  { VK_FORMAT_B8G8R8_UNORM, color(3, RGB) },
  { VK_FORMAT_B8G8R8_SNORM, color(3, RGB) },
  { VK_FORMAT_B8G8R8_USCALED, color(3, RGB) },
  { VK_FORMAT_B8G8R8_SSCALED, color(3, RGB) },
  { VK_FORMAT_B8G8R8_UINT, color(3, RGB, UInt) },
  { VK_FORMAT_B8G8R8_SINT, color(3, RGB, SInt) },
  { VK_FORMAT_B8G8R8_SRGB, color(3, RGB, Srgb) },
  { VK_FORMAT_R8G8B8A8_UNORM, color(4, RGBA) },
  { VK_FORMAT_R8G8B8A8_SNORM, color(4, RGBA) },
  { VK_FORMAT_R8G8B8A8_USCALED, color(4, RGBA) },
  { VK_FORMAT_R8G8B8A8_SSCALED, color(4, RGBA) },
  { VK_FORMAT_R8G8B8A8_UINT, color(4, RGBA, UInt) },
  { VK_FORMAT_R8G8B8A8_SINT, color(4, RGBA, SInt) },
  { VK_FORMAT_R8G8B8A8_SRGB, color(4, RGBA, Srgb) },
  { VK_FORMAT_B8G8R8A8_UNORM, color(4, RGBA) },
  { VK_FORMAT_B8G8R8A8_SNORM, color(4, RGBA) },
  { VK_FORMAT_B8G8R8A8_USCALED, color(4, RGBA) },
  { VK_FORMAT_B8G8R8A8_SSCALED, color(4, RGBA) },
  { VK_FORMAT_B8G8R8A8_UINT, color(4, RGBA, UInt) },
  { VK_FORMAT_B8G8R8A8_SINT, color(4, RGBA, SInt) },
  { VK_FORMAT_B8G8R8A8_SRGB, color(4, RGBA, Srgb) },
  { VK_FORMAT_A8B8G8R8_UNORM_PACK32, color(4, RGBA) },
  { VK_FORMAT_A8B8G8R8_SNORM_PACK32, color(4, RGBA) },
  { VK_FORMAT_A8B8G8R8_USCALED_PACK32, color(4, RGBA) },
  { VK_FORMAT_A8B8G8R8_SSCALED_PACK32, color(4, RGBA) },
  { VK_FORMAT_A8B8G8R8_UINT_PACK32, color(4, RGBA, UInt) },
  { VK_FORMAT_A8B8G8R8_SINT_PACK32, color(4, RGBA, SInt) },
  { VK_FORMAT_A8B8G8R8_SRGB_PACK32, color(4, RGBA, Srgb) },
  { VK_FORMAT_A2R10G10B10_UNORM_PACK32, color(4, RGBA) },
  { VK_FORMAT_A2R10G10B10_SNORM_PACK32, color(4, RGBA) },
  { VK_FORMAT_A2R10G10B10_USCALED_PACK32, color(4, RGBA) },
  { VK_FORMAT_A2R10G10B10_SSCALED_PACK32, color(4, RGBA) },
  { VK_FORMAT_A2R10G10B10_UINT_PACK32, color(4, RGBA, UInt) },
  { VK_FORMAT_A2R10G10B10_SINT_PACK32, color(4, RGBA, SInt) },
  { VK_FORMAT_A2B10G10R10_UNORM_PACK32, color(4, RGBA) },
  { VK_FORMAT_A2B10G10R10_SNORM_PACK32, color(4, RGBA) },
  { VK_FORMAT_A2B10G10R10_USCALED_PACK32, color(4, RGBA) },
  { VK_FORMAT_A2B10G10R10_SSCALED_PACK32, color(4, RGBA) },
  { VK_FORMAT_A2B10G10R10_UINT_PACK32, color(4, RGBA, UInt) },
  { VK_FORMAT_A2B10G10R10_SINT_PACK32, color(4, RGBA, SInt) },
  { VK_FORMAT_R16_UNORM, color(2, R) },
  { VK_FORMAT_R16_SNORM, color(2, R) },
  { VK_FORMAT_R16_USCALED, color(2, R) },
  { VK_FORMAT_R16_SSCALED, color(2, R) },
  { VK_FORMAT_R16_UINT, color(2, R, UInt) },
  { VK_FORMAT_R16_SINT, color(2, R, SInt) },
  { VK_FORMAT_R16_SFLOAT, color(2, R) },
  { VK_FORMAT_R16G16_UNORM, color(4, RG) },
  { VK_FORMAT_R16G16_SNORM, color(4, RG) },
  { VK_FORMAT_R16G16_USCALED, color(4, RG) },
  { VK_FORMAT_R16G16_SSCALED, color(4, RG) },
  { VK_FORMAT_R16G16_UINT, color(4, RG, UInt) },
  { VK_FORMAT_R16G16_SINT, color(4, RG, SInt) },
  { VK_FORMAT_R16G16_SFLOAT, color(4, RG) },
  { VK_FORMAT_R16G16B16_UNORM, color(6, RGB) },
  { VK_FORMAT_R16G16B16_SNORM, color(6, RGB) },
  { VK_FORMAT_R16G16B16_USCALED, color(6, RGB) },
  { VK_FORMAT_R16G16B16_SSCALED, color(6, RGB) },
  { VK_FORMAT_R16G16B16_UINT, color(6, RGB, UInt) },
  { VK_FORMAT_R16G16B16_SINT, color(6, RGB, SInt) },
  { VK_FORMAT_R16G16B16_SFLOAT, color(6, RGB) },
  { VK_FORMAT_R16G16B16A16_UNORM, color(8, RGBA) },
  { VK_FORMAT_R16G16B16A16_SNORM, color(8, RGBA) },
  { VK_FORMAT_R16G16B16A16_USCALED, color(8, RGBA) },
  { VK_FORMAT_R16G16B16A16_SSCALED, color(8, RGBA) },
  { VK_FORMAT_R16G16B16A16_UINT, color(8, RGBA, UInt) },
  { VK_FORMAT_R16G16B16A16_SINT, color(8, RGBA, SInt) },
  { VK_FORMAT_R16G16B16A16_SFLOAT, color(8, RGBA) },
  { VK_FORMAT_R32_UINT, color(4, R, UInt) },
  { VK_FORMAT_R32_SINT, color(4, R, SInt) },
  { VK_FORMAT_R32_SFLOAT, color(4, R) },
  { VK_FORMAT_R32G32_UINT, color(8, RG, UInt) },
  { VK_FORMAT_R32G32_SINT, color(8, RG, SInt) },
  { VK_FORMAT_R32G32_SFLOAT, color(8, RG) },
  { VK_FORMAT_R32G32B32_UINT, color(12, RGB, UInt) },
  { VK_FORMAT_R32G32B32_SINT, color(12, RGB, SInt) },
  { VK_FORMAT_R32G32B32_SFLOAT, color(12, RGB) },
  { VK_FORMAT_R32G32B32A32_UINT, color(16, RGBA, UInt) },
  { VK_FORMAT_R32G32B32A32_SINT, color(16, RGBA, SInt) },
  { VK_FORMAT_R32G32B32A32_SFLOAT, color(16, RGBA) },
  { VK_FORMAT_R64_UINT, color(8, R, UInt) },
  { VK_FORMAT_R64_SINT, color(8, R, SInt) },
  { VK_FORMAT_R64_SFLOAT, color(8, R) },
  { VK_FORMAT_R64G64_UINT, color(16, RG, UInt) },
  { VK_FORMAT_R64G64_SINT, color(16, RG, SInt) },
  { VK_FORMAT_R64G64_SFLOAT, color(16, RG) },
  { VK_FORMAT_R64G64B64_UINT, color(24, RGB, UInt) },
  { VK_FORMAT_R64G64B64_SINT, color(24, RGB, SInt) },
  { VK_FORMAT_R64G64B64_SFLOAT, color(24, RGB) },
  { VK_FORMAT_R64G64B64A64_UINT, color(32, RGBA, UInt) },
  { VK_FORMAT_R64G64B64A64_SINT, color(32, RGBA, SInt) },
  { VK_FORMAT_R64G64B64A64_SFLOAT, color(32, RGBA) },
  { VK_FORMAT_B10G11R11_UFLOAT_PACK32, color(4, RGB) },
  { VK_FORMAT_E5B9G9R9_UFLOAT_PACK32, color(4, RGB) },
  { VK_FORMAT_D16_UNORM, depthStencil(2, Depth) },
  { VK_FORMAT_X8_D24_UNORM_PACK32, depthStencil(4, Depth) },
  { VK_FORMAT_D32_SFLOAT, depthStencil(4, Depth) },
  { VK_FORMAT_S8_UINT, depthStencil(1, Stencil) },
  { VK_FORMAT_D16_UNORM_S8_UINT, depthStencil(4, Depth | Stencil) },
  { VK_FORMAT_D24_UNORM_S8_UINT, depthStencil(4, Depth | Stencil) },
  { VK_FORMAT_D32_SFLOAT_S8_UINT, depthStencil(8, Depth | Stencil) },
  { VK_FORMAT_BC1_RGB_UNORM_BLOCK, block(8, RGB) },
  { VK_FORMAT_BC1_RGB_SRGB_BLOCK, block(8, RGB, Srgb) },
  { VK_FORMAT_BC1_RGBA_UNORM_BLOCK, block(8, RGBA) },
  { VK_FORMAT_BC1_RGBA_SRGB_BLOCK, block(8, RGBA, Srgb) },
  { VK_FORMAT_BC2_UNORM_BLOCK, block(16, RGBA) },
  { VK_FORMAT_BC2_SRGB_BLOCK, block(16, RGBA, Srgb) },
  { VK_FORMAT_BC3_UNORM_BLOCK, block(16, RGBA) },
  { VK_FORMAT_BC3_SRGB_BLOCK, block(16, RGBA, Srgb) },
  { VK_FORMAT_BC4_UNORM_BLOCK, block(8, R) },
  { VK_FORMAT_BC4_SNORM_BLOCK, block(8, R) },
  { VK_FORMAT_BC5_UNORM_BLOCK, block(16, RG) },
  { VK_FORMAT_BC5_SNORM_BLOCK, block(16, RG) },
  { VK_FORMAT_BC6H_UFLOAT_BLOCK, block(16, RGB) },
  { VK_FORMAT_BC6H_SFLOAT_BLOCK, block(16, RGB) },
  { VK_FORMAT_BC7_UNORM_BLOCK, block(16, RGBA) },
  { VK_FORMAT_BC7_SRGB_BLOCK, block(16, RGBA, Srgb) },
  // Formats of extensions, in the order the lookup maps them to rows.
  { VK_FORMAT_G8B8G8R8_422_UNORM, packed422() },
  { VK_FORMAT_B8G8R8G8_422_UNORM, packed422() },
  { VK_FORMAT_A4R4G4B4_UNORM_PACK16, color(2, RGBA) },
  { VK_FORMAT_A4B4G4R4_UNORM_PACK16, color(2, RGBA) },
  { VK_FORMAT_G8_B8_R8_3PLANE_420_UNORM,
    planar(8, Plane0 | Plane1 | Plane2, { 1, { 1, 1 } }, { 1, { 2, 2 } }, { 1, { 2, 2 } }) },
  { VK_FORMAT_G8_B8R8_2PLANE_420_UNORM,
    planar(6, Plane0 | Plane1, { 1, { 1, 1 } }, { 2, { 2, 2 } }) },
  { VK_FORMAT_G10X6_B10X6R10X6_2PLANE_420_UNORM_3PACK16,
    planar(12, Plane0 | Plane1, { 2, { 1, 1 } }, { 4, { 2, 2 } }) },
  { VK_FORMAT_G16_B16R16_2PLANE_420_UNORM,
    planar(12, Plane0 | Plane1, { 2, { 1, 1 } }, { 4, { 2, 2 } }) },
  { VK_FORMAT_A1B5G5R5_UNORM_PACK16, color(2, RGBA) },
  { VK_FORMAT_A8_UNORM, color(1, A) },
};

constexpr uint32_t CoreFormatCount = VK_FORMAT_BC7_SRGB_BLOCK + 1;
constexpr size_t FormatRowCount = std::size(formatRows);

static_assert(FormatRowCount == 157);

// Each run of consecutive extension values maps onto consecutive rows.
struct ExtensionRange {
  uint32_t firstFormat;
  uint32_t count;
  uint32_t firstRow;
};

constexpr ExtensionRange extensionRanges[] = {
  { VK_FORMAT_G8B8G8R8_422_UNORM, 2, 147 },
  { VK_FORMAT_A4R4G4B4_UNORM_PACK16, 2, 149 },
  { VK_FORMAT_G8_B8_R8_3PLANE_420_UNORM, 2, 151 },
  { VK_FORMAT_G10X6_B10X6R10X6_2PLANE_420_UNORM_3PACK16, 1, 153 },
  { VK_FORMAT_G16_B16R16_2PLANE_420_UNORM, 1, 154 },
  { VK_FORMAT_A1B5G5R5_UNORM_PACK16, 2, 155 },
};

// Every row sits where the lookup expects its format: a row left out or
// moved fails the build instead of describing the wrong format.
constexpr bool rowsMatchLookup() {
  for (uint32_t i = 0; i < CoreFormatCount; i++) {
    if (uint32_t(formatRows[i].format) != i)
      return false;
  }
  uint32_t rows = CoreFormatCount;
  for (const ExtensionRange& range : extensionRanges) {
    for (uint32_t i = 0; i < range.count; i++) {
      if (uint32_t(formatRows[range.firstRow + i].format) != range.firstFormat + i)
        return false;
    }
    rows += range.count;
  }
  return rows == FormatRowCount;
}

static_assert(rowsMatchLookup());

constexpr std::array<VexaFormatInfo, FormatRowCount> makeFormatTable() {
  std::array<VexaFormatInfo, FormatRowCount> table = { };
  for (size_t i = 0; i < FormatRowCount; i++)
    table[i] = formatRows[i].info;
  return table;
}

constexpr std::array<VexaFormatInfo, FormatRowCount> formatTable = makeFormatTable();

struct SrgbPair {
  VkFormat srgb;
  VkFormat linear;
};

constexpr SrgbPair srgbPairs[] = {
  { VK_FORMAT_R8G8B8A8_SRGB, VK_FORMAT_R8G8B8A8_UNORM },
  { VK_FORMAT_B8G8R8A8_SRGB, VK_FORMAT_B8G8R8A8_UNORM },
  { VK_FORMAT_A8B8G8R8_SRGB_PACK32, VK_FORMAT_A8B8G8R8_UNORM_PACK32 },
};

}  // namespace

const VexaFormatInfo* findFormatInfo(VkFormat format) {
  const uint32_t value = uint32_t(format);
  if (value < CoreFormatCount)
    return &formatTable[value];

  for (const ExtensionRange& range : extensionRanges) {
    if (value >= range.firstFormat && value < range.firstFormat + range.count)
      return &formatTable[range.firstRow + (value - range.firstFormat)];
  }
  return nullptr;
}

VkFormat srgbToLinearFormat(VkFormat format) {
  for (const SrgbPair& pair : srgbPairs) {
    if (pair.srgb == format)
      return pair.linear;
  }
  return format;
}

}  // namespace vexa
