/*
 * Writes Vulkan enumeration values by name, and small coordinate structures as tuples, so that log
 * lines stay readable. Each enumeration operator hands its value, the number its name table starts
 * at and the table itself to one template. That template finds a name by position, then by search
 * among the sparse extension values, and otherwise prints the number. The tables are constant, so
 * the operators share no changing state and need no order of calls. An entry's position in an
 * indexed table is its meaning: dropping one would shift the names of the values after it.
 */
#include "vulkan/vulkan_print.h"

#include <cstdint>
#include <cstring>
#include <iterator>
#include <span>

namespace {

// Pairs one value with its name, for enumerators too far apart to be indexed. Vulkan numbers
// extension enumerators in blocks from 1000000000 upward, negated for errors, so a table indexed
// by value would be almost all gaps. The value is signed so that it holds both kinds and compares
// directly with the bits writeEnum reads.
struct NamedValue {
  int32_t value;
  const char* name;
};

// names[i] names the value first + i; extra names values outside that range.
// A value without a name goes through the stream's int output, so it follows
// the stream's base like any other number. The bits are read as they are:
// drivers and games may hand over values that no enumerator has, even
// negative ones for enumerations whose compiler type is unsigned.
template <typename T>
std::ostream& writeEnum(std::ostream& os, const T& value, int32_t first, std::span<const char* const> names,
                        std::span<const NamedValue> extra = {}) {
  // The copy below moves exactly four bytes, so a type of another size must fail to compile.
  // Vulkan's C enumerations pass because each declares a MAX_ENUM enumerator of 0x7FFFFFFF, which
  // forces 32 bits.
  static_assert(sizeof(T) == sizeof(int32_t));
  int32_t bits;
  std::memcpy(&bits, &value, sizeof(bits));
  // The subtraction is done in 64 bits because its result can leave the int32_t range. For
  // VkResult, where first is -12, the value 2147483647 gives 2147483659; in 32 bits that would be
  // a signed overflow, which is undefined.
  const int64_t index = int64_t(bits) - first;
  // VK_ERROR_DEVICE_LOST is -4, so with first at -12 the index is 8 and the ninth name is written.
  // The value -13 gives -1, fails the first test and goes on to the search. The size is cast so
  // that both sides of the comparison are signed.
  if (index >= 0 && index < int64_t(names.size()))
    return os << names[index];
  // The search is linear, which is cheap because the longest of these tables has fifteen entries.
  // The first match wins, so a second entry for the same value would never be reached. With the
  // default empty span the loop does nothing.
  for (const NamedValue& entry : extra) {
    if (entry.value == bits)
      return os << entry.name;
  }
  // In decimal the VkResult value -13 prints as -13. After std::hex it prints as fffffff3, since
  // the stream then shows the two's complement bits of a negative int.
  return os << bits;
}

// Core results in ascending order, so the errors come first, starting from the most negative.
// VK_ERROR_FRAGMENTED_POOL is -12 and sits at index 0, which puts VK_SUCCESS, value 0, at index 12
// and VK_INCOMPLETE, value 5, at index 17.
constexpr const char* ResultNames[] = {
    "VK_ERROR_FRAGMENTED_POOL",
    "VK_ERROR_FORMAT_NOT_SUPPORTED",
    "VK_ERROR_TOO_MANY_OBJECTS",
    "VK_ERROR_INCOMPATIBLE_DRIVER",
    "VK_ERROR_FEATURE_NOT_PRESENT",
    "VK_ERROR_EXTENSION_NOT_PRESENT",
    "VK_ERROR_LAYER_NOT_PRESENT",
    "VK_ERROR_MEMORY_MAP_FAILED",
    "VK_ERROR_DEVICE_LOST",
    "VK_ERROR_INITIALIZATION_FAILED",
    "VK_ERROR_OUT_OF_DEVICE_MEMORY",
    "VK_ERROR_OUT_OF_HOST_MEMORY",
    "VK_SUCCESS",
    "VK_NOT_READY",
    "VK_TIMEOUT",
    "VK_EVENT_SET",
    "VK_EVENT_RESET",
    "VK_INCOMPLETE",
};
// The required length is 5 - (-12) + 1 = 18. A missing or extra name stops the build, but two
// swapped names do not, so the order has to be compared with vulkan.h whenever a table like this
// changes.
static_assert(std::size(ResultNames) == VK_INCOMPLETE - VK_ERROR_FRAGMENTED_POOL + 1);

// Several extension results were later promoted to core under shorter names;
// logs keep the extension names.
constexpr NamedValue ResultExtensionNames[] = {
    {VK_SUBOPTIMAL_KHR, "VK_SUBOPTIMAL_KHR"},
    {VK_ERROR_SURFACE_LOST_KHR, "VK_ERROR_SURFACE_LOST_KHR"},
    {VK_ERROR_NATIVE_WINDOW_IN_USE_KHR, "VK_ERROR_NATIVE_WINDOW_IN_USE_KHR"},
    {VK_ERROR_OUT_OF_DATE_KHR, "VK_ERROR_OUT_OF_DATE_KHR"},
    {VK_ERROR_INCOMPATIBLE_DISPLAY_KHR, "VK_ERROR_INCOMPATIBLE_DISPLAY_KHR"},
    {VK_ERROR_VALIDATION_FAILED_EXT, "VK_ERROR_VALIDATION_FAILED_EXT"},
    {VK_ERROR_INVALID_SHADER_NV, "VK_ERROR_INVALID_SHADER_NV"},
    {VK_ERROR_OUT_OF_POOL_MEMORY_KHR, "VK_ERROR_OUT_OF_POOL_MEMORY_KHR"},
    {VK_ERROR_INVALID_EXTERNAL_HANDLE_KHR, "VK_ERROR_INVALID_EXTERNAL_HANDLE_KHR"},
};

// The table starts at value 0, so a format's number is its index: VK_FORMAT_B8G8R8A8_UNORM is 44
// and is the 45th entry. The order is that of the Vulkan enumeration and must not be regrouped or
// sorted.
constexpr const char* FormatNames[] = {
    "VK_FORMAT_UNDEFINED",
    "VK_FORMAT_R4G4_UNORM_PACK8",
    "VK_FORMAT_R4G4B4A4_UNORM_PACK16",
    "VK_FORMAT_B4G4R4A4_UNORM_PACK16",
    "VK_FORMAT_R5G6B5_UNORM_PACK16",
    "VK_FORMAT_B5G6R5_UNORM_PACK16",
    "VK_FORMAT_R5G5B5A1_UNORM_PACK16",
    "VK_FORMAT_B5G5R5A1_UNORM_PACK16",
    "VK_FORMAT_A1R5G5B5_UNORM_PACK16",
    "VK_FORMAT_R8_UNORM",
    "VK_FORMAT_R8_SNORM",
    "VK_FORMAT_R8_USCALED",
    "VK_FORMAT_R8_SSCALED",
    "VK_FORMAT_R8_UINT",
    "VK_FORMAT_R8_SINT",
    "VK_FORMAT_R8_SRGB",
    "VK_FORMAT_R8G8_UNORM",
    "VK_FORMAT_R8G8_SNORM",
    "VK_FORMAT_R8G8_USCALED",
    "VK_FORMAT_R8G8_SSCALED",
    "VK_FORMAT_R8G8_UINT",
    "VK_FORMAT_R8G8_SINT",
    "VK_FORMAT_R8G8_SRGB",
    "VK_FORMAT_R8G8B8_UNORM",
    "VK_FORMAT_R8G8B8_SNORM",
    "VK_FORMAT_R8G8B8_USCALED",
    "VK_FORMAT_R8G8B8_SSCALED",
    "VK_FORMAT_R8G8B8_UINT",
    "VK_FORMAT_R8G8B8_SINT",
    "VK_FORMAT_R8G8B8_SRGB",
    "VK_FORMAT_B8G8R8_UNORM",
    "VK_FORMAT_B8G8R8_SNORM",
    "VK_FORMAT_B8G8R8_USCALED",
    "VK_FORMAT_B8G8R8_SSCALED",
    "VK_FORMAT_B8G8R8_UINT",
    "VK_FORMAT_B8G8R8_SINT",
    "VK_FORMAT_B8G8R8_SRGB",
    "VK_FORMAT_R8G8B8A8_UNORM",
    "VK_FORMAT_R8G8B8A8_SNORM",
    "VK_FORMAT_R8G8B8A8_USCALED",
    "VK_FORMAT_R8G8B8A8_SSCALED",
    "VK_FORMAT_R8G8B8A8_UINT",
    "VK_FORMAT_R8G8B8A8_SINT",
    "VK_FORMAT_R8G8B8A8_SRGB",
    "VK_FORMAT_B8G8R8A8_UNORM",
    "VK_FORMAT_B8G8R8A8_SNORM",
    "VK_FORMAT_B8G8R8A8_USCALED",
    "VK_FORMAT_B8G8R8A8_SSCALED",
    "VK_FORMAT_B8G8R8A8_UINT",
    "VK_FORMAT_B8G8R8A8_SINT",
    "VK_FORMAT_B8G8R8A8_SRGB",
    "VK_FORMAT_A8B8G8R8_UNORM_PACK32",
    "VK_FORMAT_A8B8G8R8_SNORM_PACK32",
    "VK_FORMAT_A8B8G8R8_USCALED_PACK32",
    "VK_FORMAT_A8B8G8R8_SSCALED_PACK32",
    "VK_FORMAT_A8B8G8R8_UINT_PACK32",
    "VK_FORMAT_A8B8G8R8_SINT_PACK32",
    "VK_FORMAT_A8B8G8R8_SRGB_PACK32",
    "VK_FORMAT_A2R10G10B10_UNORM_PACK32",
    "VK_FORMAT_A2R10G10B10_SNORM_PACK32",
    "VK_FORMAT_A2R10G10B10_USCALED_PACK32",
    "VK_FORMAT_A2R10G10B10_SSCALED_PACK32",
    "VK_FORMAT_A2R10G10B10_UINT_PACK32",
    "VK_FORMAT_A2R10G10B10_SINT_PACK32",
    "VK_FORMAT_A2B10G10R10_UNORM_PACK32",
    "VK_FORMAT_A2B10G10R10_SNORM_PACK32",
    "VK_FORMAT_A2B10G10R10_USCALED_PACK32",
    "VK_FORMAT_A2B10G10R10_SSCALED_PACK32",
    "VK_FORMAT_A2B10G10R10_UINT_PACK32",
    "VK_FORMAT_A2B10G10R10_SINT_PACK32",
    "VK_FORMAT_R16_UNORM",
    "VK_FORMAT_R16_SNORM",
    "VK_FORMAT_R16_USCALED",
    "VK_FORMAT_R16_SSCALED",
    "VK_FORMAT_R16_UINT",
    "VK_FORMAT_R16_SINT",
    "VK_FORMAT_R16_SFLOAT",
    "VK_FORMAT_R16G16_UNORM",
    "VK_FORMAT_R16G16_SNORM",
    "VK_FORMAT_R16G16_USCALED",
    "VK_FORMAT_R16G16_SSCALED",
    "VK_FORMAT_R16G16_UINT",
    "VK_FORMAT_R16G16_SINT",
    "VK_FORMAT_R16G16_SFLOAT",
    "VK_FORMAT_R16G16B16_UNORM",
    "VK_FORMAT_R16G16B16_SNORM",
    "VK_FORMAT_R16G16B16_USCALED",
    "VK_FORMAT_R16G16B16_SSCALED",
    "VK_FORMAT_R16G16B16_UINT",
    "VK_FORMAT_R16G16B16_SINT",
    "VK_FORMAT_R16G16B16_SFLOAT",
    "VK_FORMAT_R16G16B16A16_UNORM",
    "VK_FORMAT_R16G16B16A16_SNORM",
    "VK_FORMAT_R16G16B16A16_USCALED",
    "VK_FORMAT_R16G16B16A16_SSCALED",
    "VK_FORMAT_R16G16B16A16_UINT",
    "VK_FORMAT_R16G16B16A16_SINT",
    "VK_FORMAT_R16G16B16A16_SFLOAT",
    "VK_FORMAT_R32_UINT",
    "VK_FORMAT_R32_SINT",
    "VK_FORMAT_R32_SFLOAT",
    "VK_FORMAT_R32G32_UINT",
    "VK_FORMAT_R32G32_SINT",
    "VK_FORMAT_R32G32_SFLOAT",
    "VK_FORMAT_R32G32B32_UINT",
    "VK_FORMAT_R32G32B32_SINT",
    "VK_FORMAT_R32G32B32_SFLOAT",
    "VK_FORMAT_R32G32B32A32_UINT",
    "VK_FORMAT_R32G32B32A32_SINT",
    "VK_FORMAT_R32G32B32A32_SFLOAT",
    "VK_FORMAT_R64_UINT",
    "VK_FORMAT_R64_SINT",
    "VK_FORMAT_R64_SFLOAT",
    "VK_FORMAT_R64G64_UINT",
    "VK_FORMAT_R64G64_SINT",
    "VK_FORMAT_R64G64_SFLOAT",
    "VK_FORMAT_R64G64B64_UINT",
    "VK_FORMAT_R64G64B64_SINT",
    "VK_FORMAT_R64G64B64_SFLOAT",
    "VK_FORMAT_R64G64B64A64_UINT",
    "VK_FORMAT_R64G64B64A64_SINT",
    "VK_FORMAT_R64G64B64A64_SFLOAT",
    "VK_FORMAT_B10G11R11_UFLOAT_PACK32",
    "VK_FORMAT_E5B9G9R9_UFLOAT_PACK32",
    "VK_FORMAT_D16_UNORM",
    "VK_FORMAT_X8_D24_UNORM_PACK32",
    "VK_FORMAT_D32_SFLOAT",
    "VK_FORMAT_S8_UINT",
    "VK_FORMAT_D16_UNORM_S8_UINT",
    "VK_FORMAT_D24_UNORM_S8_UINT",
    "VK_FORMAT_D32_SFLOAT_S8_UINT",
    "VK_FORMAT_BC1_RGB_UNORM_BLOCK",
    "VK_FORMAT_BC1_RGB_SRGB_BLOCK",
    "VK_FORMAT_BC1_RGBA_UNORM_BLOCK",
    "VK_FORMAT_BC1_RGBA_SRGB_BLOCK",
    "VK_FORMAT_BC2_UNORM_BLOCK",
    "VK_FORMAT_BC2_SRGB_BLOCK",
    "VK_FORMAT_BC3_UNORM_BLOCK",
    "VK_FORMAT_BC3_SRGB_BLOCK",
    "VK_FORMAT_BC4_UNORM_BLOCK",
    "VK_FORMAT_BC4_SNORM_BLOCK",
    "VK_FORMAT_BC5_UNORM_BLOCK",
    "VK_FORMAT_BC5_SNORM_BLOCK",
    "VK_FORMAT_BC6H_UFLOAT_BLOCK",
    "VK_FORMAT_BC6H_SFLOAT_BLOCK",
    "VK_FORMAT_BC7_UNORM_BLOCK",
    "VK_FORMAT_BC7_SRGB_BLOCK",
    "VK_FORMAT_ETC2_R8G8B8_UNORM_BLOCK",
    "VK_FORMAT_ETC2_R8G8B8_SRGB_BLOCK",
    "VK_FORMAT_ETC2_R8G8B8A1_UNORM_BLOCK",
    "VK_FORMAT_ETC2_R8G8B8A1_SRGB_BLOCK",
    "VK_FORMAT_ETC2_R8G8B8A8_UNORM_BLOCK",
    "VK_FORMAT_ETC2_R8G8B8A8_SRGB_BLOCK",
    "VK_FORMAT_EAC_R11_UNORM_BLOCK",
    "VK_FORMAT_EAC_R11_SNORM_BLOCK",
    "VK_FORMAT_EAC_R11G11_UNORM_BLOCK",
    "VK_FORMAT_EAC_R11G11_SNORM_BLOCK",
    "VK_FORMAT_ASTC_4x4_UNORM_BLOCK",
    "VK_FORMAT_ASTC_4x4_SRGB_BLOCK",
    "VK_FORMAT_ASTC_5x4_UNORM_BLOCK",
    "VK_FORMAT_ASTC_5x4_SRGB_BLOCK",
    "VK_FORMAT_ASTC_5x5_UNORM_BLOCK",
    "VK_FORMAT_ASTC_5x5_SRGB_BLOCK",
    "VK_FORMAT_ASTC_6x5_UNORM_BLOCK",
    "VK_FORMAT_ASTC_6x5_SRGB_BLOCK",
    "VK_FORMAT_ASTC_6x6_UNORM_BLOCK",
    "VK_FORMAT_ASTC_6x6_SRGB_BLOCK",
    "VK_FORMAT_ASTC_8x5_UNORM_BLOCK",
    "VK_FORMAT_ASTC_8x5_SRGB_BLOCK",
    "VK_FORMAT_ASTC_8x6_UNORM_BLOCK",
    "VK_FORMAT_ASTC_8x6_SRGB_BLOCK",
    "VK_FORMAT_ASTC_8x8_UNORM_BLOCK",
    "VK_FORMAT_ASTC_8x8_SRGB_BLOCK",
    "VK_FORMAT_ASTC_10x5_UNORM_BLOCK",
    "VK_FORMAT_ASTC_10x5_SRGB_BLOCK",
    "VK_FORMAT_ASTC_10x6_UNORM_BLOCK",
    "VK_FORMAT_ASTC_10x6_SRGB_BLOCK",
    "VK_FORMAT_ASTC_10x8_UNORM_BLOCK",
    "VK_FORMAT_ASTC_10x8_SRGB_BLOCK",
    "VK_FORMAT_ASTC_10x10_UNORM_BLOCK",
    "VK_FORMAT_ASTC_10x10_SRGB_BLOCK",
    "VK_FORMAT_ASTC_12x10_UNORM_BLOCK",
    "VK_FORMAT_ASTC_12x10_SRGB_BLOCK",
    "VK_FORMAT_ASTC_12x12_UNORM_BLOCK",
    "VK_FORMAT_ASTC_12x12_SRGB_BLOCK",
};
// VK_FORMAT_ASTC_12x12_SRGB_BLOCK is 184, so 185 names are required. Formats added to Vulkan after
// this run have values far above it, so they belong in the searched table and do not lengthen this
// one.
static_assert(std::size(FormatNames) == VK_FORMAT_ASTC_12x12_SRGB_BLOCK + 1);

// VK_FORMAT_A8_UNORM is 1000470001, far past the end of FormatNames. Other extension formats, such
// as the YCbCr ones that start at 1000156000, have no entry and come out as numbers.
constexpr NamedValue FormatExtensionNames[] = {
    {VK_FORMAT_A8_UNORM, "VK_FORMAT_A8_UNORM"},
};

// Indexed by value from 0, so VK_IMAGE_TYPE_3D is 2. A value of 3 or more finds no name and is
// printed as a number.
constexpr const char* ImageTypeNames[] = {
    "VK_IMAGE_TYPE_1D",
    "VK_IMAGE_TYPE_2D",
    "VK_IMAGE_TYPE_3D",
};

// These are the values 0 and 1. The tiling for DRM format modifiers comes from an extension and is
// 1000158000, so it lies outside the table and prints as a number.
constexpr const char* ImageTilingNames[] = {
    "VK_IMAGE_TILING_OPTIMAL",
    "VK_IMAGE_TILING_LINEAR",
};

// Covers the layouts numbered 0 to 8. Later additions such as
// VK_IMAGE_LAYOUT_DEPTH_READ_ONLY_STENCIL_ATTACHMENT_OPTIMAL, which is 1000117000, are in neither
// layout table and print as numbers.
constexpr const char* ImageLayoutNames[] = {
    "VK_IMAGE_LAYOUT_UNDEFINED",
    "VK_IMAGE_LAYOUT_GENERAL",
    "VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL",
    "VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL",
    "VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL",
    "VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL",
    "VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL",
    "VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL",
    "VK_IMAGE_LAYOUT_PREINITIALIZED",
};
static_assert(std::size(ImageLayoutNames) == VK_IMAGE_LAYOUT_PREINITIALIZED + 1);

// The presentation layouts come from extensions. VK_IMAGE_LAYOUT_PRESENT_SRC_KHR is 1000001002, so
// its index falls far beyond the nine core names and writeEnum finds it by this search instead.
constexpr NamedValue ImageLayoutExtensionNames[] = {
    {VK_IMAGE_LAYOUT_PRESENT_SRC_KHR, "VK_IMAGE_LAYOUT_PRESENT_SRC_KHR"},
    {VK_IMAGE_LAYOUT_SHARED_PRESENT_KHR, "VK_IMAGE_LAYOUT_SHARED_PRESENT_KHR"},
};

// The order follows the values, not the dimensions: the cube type is 3 and comes before the array
// types, so VK_IMAGE_VIEW_TYPE_2D_ARRAY is 5. Placing each array type beside its plain type would
// give wrong names while still passing the length check.
constexpr const char* ImageViewTypeNames[] = {
    "VK_IMAGE_VIEW_TYPE_1D",
    "VK_IMAGE_VIEW_TYPE_2D",
    "VK_IMAGE_VIEW_TYPE_3D",
    "VK_IMAGE_VIEW_TYPE_CUBE",
    "VK_IMAGE_VIEW_TYPE_1D_ARRAY",
    "VK_IMAGE_VIEW_TYPE_2D_ARRAY",
    "VK_IMAGE_VIEW_TYPE_CUBE_ARRAY",
};
static_assert(std::size(ImageViewTypeNames) == VK_IMAGE_VIEW_TYPE_CUBE_ARRAY + 1);

// Although these names carry an extension suffix, their values run from 0 to 3 without a gap, so
// they are indexed, not searched. The shared present modes start at 1000111000 and print as
// numbers.
constexpr const char* PresentModeNames[] = {
    "VK_PRESENT_MODE_IMMEDIATE_KHR",
    "VK_PRESENT_MODE_MAILBOX_KHR",
    "VK_PRESENT_MODE_FIFO_KHR",
    "VK_PRESENT_MODE_FIFO_RELAXED_KHR",
};
static_assert(std::size(PresentModeNames) == VK_PRESENT_MODE_FIFO_RELAXED_KHR + 1);

// Only value 0 lies in the dense range, so this table has a single entry. The remaining colour
// spaces known here are searched for in the table below.
constexpr const char* ColorSpaceNames[] = {
    "VK_COLOR_SPACE_SRGB_NONLINEAR_KHR",
};

// The EXT values run from 1000104001 to 1000104014, and the AMD one is 1000213000. Entries are
// matched by value, so their order is free: VK_COLOR_SPACE_HDR10_ST2084_EXT is 1000104008 and is
// found at the eighth comparison.
constexpr NamedValue ColorSpaceExtensionNames[] = {
    {VK_COLOR_SPACE_DISPLAY_P3_NONLINEAR_EXT, "VK_COLOR_SPACE_DISPLAY_P3_NONLINEAR_EXT"},
    {VK_COLOR_SPACE_EXTENDED_SRGB_LINEAR_EXT, "VK_COLOR_SPACE_EXTENDED_SRGB_LINEAR_EXT"},
    {VK_COLOR_SPACE_DISPLAY_P3_LINEAR_EXT, "VK_COLOR_SPACE_DISPLAY_P3_LINEAR_EXT"},
    {VK_COLOR_SPACE_DCI_P3_NONLINEAR_EXT, "VK_COLOR_SPACE_DCI_P3_NONLINEAR_EXT"},
    {VK_COLOR_SPACE_BT709_LINEAR_EXT, "VK_COLOR_SPACE_BT709_LINEAR_EXT"},
    {VK_COLOR_SPACE_BT709_NONLINEAR_EXT, "VK_COLOR_SPACE_BT709_NONLINEAR_EXT"},
    {VK_COLOR_SPACE_BT2020_LINEAR_EXT, "VK_COLOR_SPACE_BT2020_LINEAR_EXT"},
    {VK_COLOR_SPACE_HDR10_ST2084_EXT, "VK_COLOR_SPACE_HDR10_ST2084_EXT"},
    {VK_COLOR_SPACE_DOLBYVISION_EXT, "VK_COLOR_SPACE_DOLBYVISION_EXT"},
    {VK_COLOR_SPACE_HDR10_HLG_EXT, "VK_COLOR_SPACE_HDR10_HLG_EXT"},
    {VK_COLOR_SPACE_ADOBERGB_LINEAR_EXT, "VK_COLOR_SPACE_ADOBERGB_LINEAR_EXT"},
    {VK_COLOR_SPACE_ADOBERGB_NONLINEAR_EXT, "VK_COLOR_SPACE_ADOBERGB_NONLINEAR_EXT"},
    {VK_COLOR_SPACE_PASS_THROUGH_EXT, "VK_COLOR_SPACE_PASS_THROUGH_EXT"},
    {VK_COLOR_SPACE_EXTENDED_SRGB_NONLINEAR_EXT, "VK_COLOR_SPACE_EXTENDED_SRGB_NONLINEAR_EXT"},
    {VK_COLOR_SPACE_DISPLAY_NATIVE_AMD, "VK_COLOR_SPACE_DISPLAY_NATIVE_AMD"},
};

// Counter-clockwise is value 0, so a zero-initialised state is reported as
// VK_FRONT_FACE_COUNTER_CLOCKWISE.
constexpr const char* FrontFaceNames[] = {
    "VK_FRONT_FACE_COUNTER_CLOCKWISE",
    "VK_FRONT_FACE_CLOCKWISE",
};

// Values 0 to 2. VK_POLYGON_MODE_FILL_RECTANGLE_NV, an extension value of 1000153000, has no entry
// and prints as a number.
constexpr const char* PolygonModeNames[] = {
    "VK_POLYGON_MODE_FILL",
    "VK_POLYGON_MODE_LINE",
    "VK_POLYGON_MODE_POINT",
};

// From index 2 on, each factor is followed by its ONE_MINUS partner, so the plain ones sit at even
// indices up to 12. VK_BLEND_FACTOR_SRC_ALPHA_SATURATE has no partner and takes 14, which moves
// the dual-source factors to odd starts: VK_BLEND_FACTOR_SRC1_COLOR is 15 and
// VK_BLEND_FACTOR_SRC1_ALPHA is 17.
constexpr const char* BlendFactorNames[] = {
    "VK_BLEND_FACTOR_ZERO",
    "VK_BLEND_FACTOR_ONE",
    "VK_BLEND_FACTOR_SRC_COLOR",
    "VK_BLEND_FACTOR_ONE_MINUS_SRC_COLOR",
    "VK_BLEND_FACTOR_DST_COLOR",
    "VK_BLEND_FACTOR_ONE_MINUS_DST_COLOR",
    "VK_BLEND_FACTOR_SRC_ALPHA",
    "VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA",
    "VK_BLEND_FACTOR_DST_ALPHA",
    "VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA",
    "VK_BLEND_FACTOR_CONSTANT_COLOR",
    "VK_BLEND_FACTOR_ONE_MINUS_CONSTANT_COLOR",
    "VK_BLEND_FACTOR_CONSTANT_ALPHA",
    "VK_BLEND_FACTOR_ONE_MINUS_CONSTANT_ALPHA",
    "VK_BLEND_FACTOR_SRC_ALPHA_SATURATE",
    "VK_BLEND_FACTOR_SRC1_COLOR",
    "VK_BLEND_FACTOR_ONE_MINUS_SRC1_COLOR",
    "VK_BLEND_FACTOR_SRC1_ALPHA",
    "VK_BLEND_FACTOR_ONE_MINUS_SRC1_ALPHA",
};
static_assert(std::size(BlendFactorNames) == VK_BLEND_FACTOR_ONE_MINUS_SRC1_ALPHA + 1);

// Values 0 to 4. The advanced blend operations of an extension start at 1000148000 and print as
// numbers.
constexpr const char* BlendOpNames[] = {
    "VK_BLEND_OP_ADD",
    "VK_BLEND_OP_SUBTRACT",
    "VK_BLEND_OP_REVERSE_SUBTRACT",
    "VK_BLEND_OP_MIN",
    "VK_BLEND_OP_MAX",
};
static_assert(std::size(BlendOpNames) == VK_BLEND_OP_MAX + 1);

// The values combine like bits, with 1 for less, 2 for equal and 4 for greater, which gives a way
// to check the order. Less or equal is 1 + 2 = 3, not equal is 1 + 4 = 5, and always is 7, the
// last index.
constexpr const char* CompareOpNames[] = {
    "VK_COMPARE_OP_NEVER",
    "VK_COMPARE_OP_LESS",
    "VK_COMPARE_OP_EQUAL",
    "VK_COMPARE_OP_LESS_OR_EQUAL",
    "VK_COMPARE_OP_GREATER",
    "VK_COMPARE_OP_NOT_EQUAL",
    "VK_COMPARE_OP_GREATER_OR_EQUAL",
    "VK_COMPARE_OP_ALWAYS",
};
static_assert(std::size(CompareOpNames) == VK_COMPARE_OP_ALWAYS + 1);

constexpr const char* VertexInputRateNames[] = {
    "VK_VERTEX_INPUT_RATE_VERTEX",
    "VK_VERTEX_INPUT_RATE_INSTANCE",
};

// The adjacency variants come after all the plain lists, strips and fans instead of beside them.
// VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST is 3, its adjacency form is 8, and the patch list at 10
// makes eleven names.
constexpr const char* PrimitiveTopologyNames[] = {
    "VK_PRIMITIVE_TOPOLOGY_POINT_LIST",
    "VK_PRIMITIVE_TOPOLOGY_LINE_LIST",
    "VK_PRIMITIVE_TOPOLOGY_LINE_STRIP",
    "VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST",
    "VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP",
    "VK_PRIMITIVE_TOPOLOGY_TRIANGLE_FAN",
    "VK_PRIMITIVE_TOPOLOGY_LINE_LIST_WITH_ADJACENCY",
    "VK_PRIMITIVE_TOPOLOGY_LINE_STRIP_WITH_ADJACENCY",
    "VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST_WITH_ADJACENCY",
    "VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP_WITH_ADJACENCY",
    "VK_PRIMITIVE_TOPOLOGY_PATCH_LIST",
};
static_assert(std::size(PrimitiveTopologyNames) == VK_PRIMITIVE_TOPOLOGY_PATCH_LIST + 1);

// The single entry stands for value 1, not 0, because Vulkan numbers these versions from one.
constexpr const char* PipelineCacheHeaderVersionNames[] = {
    "VK_PIPELINE_CACHE_HEADER_VERSION_ONE",
};

}  // namespace

// These operators are defined after the unnamed namespace closes, because inside it they would be
// separate functions, not the ones the header declares. Code that forgets the header can still
// compile: the C enumerations convert to integers, and the log then shows a bare number instead of
// a name.
std::ostream& operator<<(std::ostream& os, VkResult value) {
  return writeEnum(os, value, VK_ERROR_FRAGMENTED_POOL, ResultNames, ResultExtensionNames);
}

std::ostream& operator<<(std::ostream& os, VkFormat value) {
  return writeEnum(os, value, VK_FORMAT_UNDEFINED, FormatNames, FormatExtensionNames);
}

std::ostream& operator<<(std::ostream& os, VkImageType value) {
  return writeEnum(os, value, VK_IMAGE_TYPE_1D, ImageTypeNames);
}

std::ostream& operator<<(std::ostream& os, VkImageTiling value) {
  return writeEnum(os, value, VK_IMAGE_TILING_OPTIMAL, ImageTilingNames);
}

std::ostream& operator<<(std::ostream& os, VkImageLayout value) {
  return writeEnum(os, value, VK_IMAGE_LAYOUT_UNDEFINED, ImageLayoutNames, ImageLayoutExtensionNames);
}

std::ostream& operator<<(std::ostream& os, VkImageViewType value) {
  return writeEnum(os, value, VK_IMAGE_VIEW_TYPE_1D, ImageViewTypeNames);
}

std::ostream& operator<<(std::ostream& os, VkPresentModeKHR value) {
  return writeEnum(os, value, VK_PRESENT_MODE_IMMEDIATE_KHR, PresentModeNames);
}

std::ostream& operator<<(std::ostream& os, VkColorSpaceKHR value) {
  return writeEnum(os, value, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR, ColorSpaceNames, ColorSpaceExtensionNames);
}

std::ostream& operator<<(std::ostream& os, VkFrontFace value) {
  return writeEnum(os, value, VK_FRONT_FACE_COUNTER_CLOCKWISE, FrontFaceNames);
}

std::ostream& operator<<(std::ostream& os, VkPolygonMode value) {
  return writeEnum(os, value, VK_POLYGON_MODE_FILL, PolygonModeNames);
}

std::ostream& operator<<(std::ostream& os, VkBlendFactor value) {
  return writeEnum(os, value, VK_BLEND_FACTOR_ZERO, BlendFactorNames);
}

std::ostream& operator<<(std::ostream& os, VkBlendOp value) {
  return writeEnum(os, value, VK_BLEND_OP_ADD, BlendOpNames);
}

std::ostream& operator<<(std::ostream& os, VkCompareOp value) {
  return writeEnum(os, value, VK_COMPARE_OP_NEVER, CompareOpNames);
}

std::ostream& operator<<(std::ostream& os, VkVertexInputRate value) {
  return writeEnum(os, value, VK_VERTEX_INPUT_RATE_VERTEX, VertexInputRateNames);
}

std::ostream& operator<<(std::ostream& os, VkPrimitiveTopology value) {
  return writeEnum(os, value, VK_PRIMITIVE_TOPOLOGY_POINT_LIST, PrimitiveTopologyNames);
}

// The start of the table is 1 here, so version 1 gives index 0 and its name. A header version of 0
// gives index -1 and prints as 0. Passing 0 as the start would put version 1 past the end of the
// table and leave it unnamed.
std::ostream& operator<<(std::ostream& os, VkPipelineCacheHeaderVersion value) {
  return writeEnum(os, value, VK_PIPELINE_CACHE_HEADER_VERSION_ONE, PipelineCacheHeaderVersionNames);
}

// Offsets are signed, so x = -8 and y = 0 print as (-8,0). A field width set on the stream applies
// to the opening bracket only, since each output resets it.
std::ostream& operator<<(std::ostream& os, const VkOffset2D& value) {
  return os << '(' << value.x << ',' << value.y << ')';
}

std::ostream& operator<<(std::ostream& os, const VkOffset3D& value) {
  return os << '(' << value.x << ',' << value.y << ',' << value.z << ')';
}

// Extents are unsigned. A surface whose size is decided by the swapchain reports 0xFFFFFFFF for
// both sides, which prints as (4294967295,4294967295) in decimal and not as -1.
std::ostream& operator<<(std::ostream& os, const VkExtent2D& value) {
  return os << '(' << value.width << ',' << value.height << ')';
}

// The depth is written even when it is 1, so a 256 by 256 two-dimensional image shows as
// (256,256,1).
std::ostream& operator<<(std::ostream& os, const VkExtent3D& value) {
  return os << '(' << value.width << ',' << value.height << ',' << value.depth << ')';
}
