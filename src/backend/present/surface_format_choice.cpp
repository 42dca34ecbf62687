/*
 * Chooses a swap chain's colour space and storage format from the pairs a surface offers. The
 * colour space is settled first and then passed to pickSurfaceFormat, which looks only at pairs of
 * that space and walks an ordered compatibility table. Both functions keep no state, and their
 * spans view the caller's array only during the call.
 */
#include "backend/present/surface_format_choice.h"

#include <span>

#include "util/format.h"

namespace vexa {

namespace {

struct ColorSpaceFallback {
  VkColorSpaceKHR desired;
  VkColorSpaceKHR fallback;
};

// scRGB and HDR10 stand in for each other: the blitter converts between them.
constexpr ColorSpaceFallback ColorSpaceFallbacks[] = {
  {VK_COLOR_SPACE_EXTENDED_SRGB_LINEAR_EXT, VK_COLOR_SPACE_HDR10_ST2084_EXT},
  {VK_COLOR_SPACE_HDR10_ST2084_EXT, VK_COLOR_SPACE_EXTENDED_SRGB_LINEAR_EXT},
};

// The order of these lists is part of the logic, as pickSurfaceFormat searches onward from the
// desired entry before it settles for an earlier one. Moving an entry changes which substitute is
// picked.
constexpr VkFormat SrgbCompatible[] = {
  VK_FORMAT_B5G5R5A1_UNORM_PACK16, VK_FORMAT_R5G5B5A1_UNORM_PACK16, VK_FORMAT_A1B5G5R5_UNORM_PACK16,
  VK_FORMAT_R5G6B5_UNORM_PACK16, VK_FORMAT_B5G6R5_UNORM_PACK16, VK_FORMAT_R8G8B8A8_UNORM,
  VK_FORMAT_B8G8R8A8_UNORM, VK_FORMAT_A8B8G8R8_UNORM_PACK32, VK_FORMAT_A2R10G10B10_UNORM_PACK32,
  VK_FORMAT_A2B10G10R10_UNORM_PACK32, VK_FORMAT_E5B9G9R9_UFLOAT_PACK32, VK_FORMAT_R16G16B16A16_UNORM,
  VK_FORMAT_R16G16B16A16_SFLOAT,
};

constexpr VkFormat Hdr10Compatible[] = {
  VK_FORMAT_A2R10G10B10_UNORM_PACK32, VK_FORMAT_A2B10G10R10_UNORM_PACK32, VK_FORMAT_E5B9G9R9_UFLOAT_PACK32,
  VK_FORMAT_R16G16B16A16_UNORM, VK_FORMAT_R16G16B16A16_SFLOAT,
};

constexpr VkFormat ScRgbCompatible[] = {VK_FORMAT_R16G16B16A16_SFLOAT};

// Views one of the constant arrays above without owning it. A colour space with no entry here gets
// the surface's first format in that space, with no warning.
struct CompatibilityList {
  VkColorSpaceKHR colorSpace;
  std::span<const VkFormat> formats;
};

constexpr CompatibilityList CompatibilityLists[] = {
  {VK_COLOR_SPACE_SRGB_NONLINEAR_KHR, SrgbCompatible},
  {VK_COLOR_SPACE_HDR10_ST2084_EXT, Hdr10Compatible},
  {VK_COLOR_SPACE_EXTENDED_SRGB_LINEAR_EXT, ScRgbCompatible},
};

// The swap chain's views may still be sRGB; the choice is about storage.
VkFormat canonicalFormat(VkFormat format) {
  switch (format) {
    case VK_FORMAT_R8G8B8A8_SRGB: return VK_FORMAT_R8G8B8A8_UNORM;
    case VK_FORMAT_B8G8R8A8_SRGB: return VK_FORMAT_B8G8R8A8_UNORM;
    case VK_FORMAT_A8B8G8R8_SRGB_PACK32: return VK_FORMAT_A8B8G8R8_UNORM_PACK32;
    default: return format;
  }
}

bool hasColorSpace(std::span<const VkSurfaceFormatKHR> formats, VkColorSpaceKHR colorSpace) {
  for (const VkSurfaceFormatKHR& format : formats) {
    if (format.colorSpace == colorSpace)
      return true;
  }
  return false;
}

bool isSupported(std::span<const VkSurfaceFormatKHR> formats, VkColorSpaceKHR colorSpace, VkFormat format) {
  for (const VkSurfaceFormatKHR& entry : formats) {
    if (entry.colorSpace == colorSpace && entry.format == format)
      return true;
  }
  return false;
}

}  // namespace

VkColorSpaceKHR pickSurfaceColorSpace(uint32_t count, const VkSurfaceFormatKHR* formats, VkColorSpaceKHR desired,
                                      std::string& warning) {
  std::span<const VkSurfaceFormatKHR> supported(formats, count);
  // Needs at least one pair, since front() on an empty span is undefined.
  VkColorSpaceKHR result = supported.front().colorSpace;
  for (const VkSurfaceFormatKHR& format : supported) {
    if (format.colorSpace == desired)
      return desired;
    if (format.colorSpace == VK_COLOR_SPACE_SRGB_NONLINEAR_KHR)
      result = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
  }
  // The partner is tried before sRGB. For a desired HDR10, a surface with sRGB and scRGB yields
  // scRGB with no warning; one with sRGB alone yields sRGB and a warning.
  for (const ColorSpaceFallback& pair : ColorSpaceFallbacks) {
    if (pair.desired == desired && hasColorSpace(supported, pair.fallback))
      return pair.fallback;
  }
  warning = str::format("No fallback color space found for ", desired, ", using ", result);
  return result;
}

VkFormat pickSurfaceFormat(uint32_t count, const VkSurfaceFormatKHR* formats, VkColorSpaceKHR colorSpace,
                           VkFormat desired, std::string& warning) {
  std::span<const VkSurfaceFormatKHR> supported(formats, count);
  const VkFormat canonical = canonicalFormat(desired);
  VkFormat result = VK_FORMAT_UNDEFINED;
  for (const VkSurfaceFormatKHR& format : supported) {
    if (format.colorSpace != colorSpace)
      continue;
    if (format.format == canonical)
      return canonical;
    // Keeps the first format of this colour space as the last resort. It stays VK_FORMAT_UNDEFINED
    // if the surface has no pair in that space.
    if (result == VK_FORMAT_UNDEFINED)
      result = format.format;
  }
  const CompatibilityList* list = nullptr;
  for (const CompatibilityList& entry : CompatibilityLists) {
    if (entry.colorSpace == colorSpace)
      list = &entry;
  }
  if (!list)
    return result;
  bool reached = false;
  for (VkFormat format : list->formats) {
    // Turns true at the desired entry and stays so. For R5G6B5 on a surface with only R8G8B8A8 and
    // B8G8R8A8 UNORM, the walk passes B5G6R5 and returns R8G8B8A8.
    reached = reached || format == canonical;
    if (!isSupported(supported, colorSpace, format))
      continue;
    if (reached)
      return format;
    // Before the desired entry each supported one replaces the last. If R16G16B16A16_UNORM is
    // wanted but only B8G8R8A8_UNORM and A2B10G10R10 exist, the result is A2B10G10R10.
    result = format;
  }
  // VK_FORMAT_UNDEFINED is in none of the lists, so it never counts as reached; it is excluded
  // here because that request is deliberate.
  if (canonical != VK_FORMAT_UNDEFINED && !reached)
    warning = str::format("Desired format ", canonical, " not in compatibility list for ", colorSpace, ", using ",
                          result);
  return result;
}

}  // namespace vexa
