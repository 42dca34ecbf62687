/*
 * Condenses a set of bound attachments into a format key and into the region, sample count and
 * attachment order of a render pass. The constructor shrinks the region to what every attachment
 * covers and lists the bound slots without gaps; the later queries work on that list, by position
 * rather than by colour slot. Which aspects count as writable follows from each view's layout,
 * both in the key and in the queries.
 */
#include "backend/memory/render_target_info.h"

#include <algorithm>
#include <cassert>

#include "backend/memory/image.h"
#include "util/format.h"
#include "util/log.h"

namespace vexa {

namespace {

// Core formats up to 123 keep their value; the four extension formats a
// render target may have take the codes above them.
uint64_t colorFormatCode(VkFormat format) {
  switch (format) {
    case VK_FORMAT_A4R4G4B4_UNORM_PACK16:
      // The values from 124 to 127 belong to depth and stencil formats in Vulkan, so no colour
      // format that keeps its own value collides with these codes.
      return 124;
    case VK_FORMAT_A4B4G4R4_UNORM_PACK16:
      return 125;
    case VK_FORMAT_A1B5G5R5_UNORM_PACK16_KHR:
      return 126;
    case VK_FORMAT_A8_UNORM_KHR:
      return 127;
    default:
      assert(uint32_t(format) <= 123 && "colour attachment format without a 7-bit code");
      return uint32_t(format) <= 123 ? uint64_t(format) : 0;
  }
}

// The view's mip extent; a plane view counts in elements of its plane.
VkExtent2D viewMipExtent(const VexaImageView* view) {
  const VexaImage* image = view->image();
  VkExtent2D extent = {image->info().extent.width, image->info().extent.height};
  if (!(view->aspects() & VexaColorDepthStencilAspects) && image->formatInfo()) {
    // The plane aspect bits start at bit 4, so plane 1 (0x20) gives index 1. With a 2x2 block, a
    // 1920x1080 image counts 960x540 elements, and mip 1 of the view is 480x270.
    const uint32_t plane = std::countr_zero(uint32_t(view->aspects())) - 4;
    const VkExtent2D block = image->formatInfo()->planes[plane].blockSize;
    extent = {extent.width / block.width, extent.height / block.height};
  }
  return {std::max(extent.width >> view->mipIndex(), 1u), std::max(extent.height >> view->mipIndex(), 1u)};
}

}  // namespace

VkImageAspectFlags writableAspects(VkImageLayout layout) {
  switch (layout) {
    case VK_IMAGE_LAYOUT_GENERAL:
    case VK_IMAGE_LAYOUT_ATTACHMENT_FEEDBACK_LOOP_OPTIMAL_EXT:
      // Not narrowed to the aspects the image has; callers mask the result with the aspects they
      // ask about.
      return VexaColorDepthStencilAspects;
    case VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL:
      return VK_IMAGE_ASPECT_COLOR_BIT;
    case VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL:
      return VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT;
    case VK_IMAGE_LAYOUT_DEPTH_READ_ONLY_STENCIL_ATTACHMENT_OPTIMAL:
      return VK_IMAGE_ASPECT_STENCIL_BIT;
    case VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_STENCIL_READ_ONLY_OPTIMAL:
      return VK_IMAGE_ASPECT_DEPTH_BIT;
    case VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL:
    case VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL:
      return 0;
    default:
      Logger::err(str::format("Unhandled image layout ", layout));
      return 0;
  }
}

uint64_t VexaRenderTargets::packAttachmentFormats() const {
  uint64_t key = 0;
  for (uint32_t i = 0; i < color.size(); i++) {
    if (color[i].view)
      key |= colorFormatCode(color[i].view->format()) << (7 * i);
  }
  if (const VexaImageView* view = depth.view.ptr()) {
    // Depth and stencil formats run from 124 to 130, so the difference is 1 to 7 and fits three
    // bits; 0 is left for no depth attachment.
    key |= uint64_t(view->format() - 123) << 56;
    const VexaFormatInfo* format = findFormatInfo(view->format());
    const VkImageAspectFlags aspects = format ? format->aspectMask & VexaColorDepthStencilAspects : 0;
    // The colour, depth and stencil aspect bits are 1, 2 and 4, so the shift puts them at bits 61,
    // 62 and 63. A depth-stencil format in a fully read-only layout sets 62 and 63.
    key |= uint64_t(aspects & ~writableAspects(view->layout())) << 61;
  }
  return key;
}

VexaRenderTargetInfo::VexaRenderTargetInfo(const VexaRenderTargets& targets, VkExtent3D defaultExtent)
    : m_targets(targets), m_extent(defaultExtent) {
  // Each call can only shrink the region, so the order of calls does not matter; without
  // attachments defaultExtent stays. The depth of the extent counts layers.
  auto clip = [this](const VexaImageView* view) {
    const VkExtent2D mip = viewMipExtent(view);
    m_extent.width = std::min(m_extent.width, mip.width);
    m_extent.height = std::min(m_extent.height, mip.height);
    m_extent.depth = std::min(m_extent.depth, view->layerCount());
  };
  if (m_targets.depth.view)
    clip(m_targets.depth.view.ptr());
  for (uint32_t i = 0; i < m_targets.color.size(); i++) {
    if (const VexaImageView* view = m_targets.color[i].view.ptr()) {
      clip(view);
      m_attachmentIndices[m_attachmentCount++] = int32_t(i);
      m_sampleCount = view->image()->info().sampleCount;
    }
  }
  // Added after the colours to keep depth last: colours 0 and 2 with depth give {0, 2, -1}. Its
  // sample count replaces the one from the colours.
  if (m_targets.depth.view) {
    m_attachmentIndices[m_attachmentCount++] = -1;
    m_sampleCount = m_targets.depth.view->image()->info().sampleCount;
  }
}

int32_t VexaRenderTargetInfo::findAttachmentIndex(const VexaImageView* view) const {
  for (uint32_t i = 0; i < m_attachmentCount; i++) {
    // Never null, since the constructor lists only slots with a view. With colours 0 and 2 bound,
    // the view of colour 2 is found at position 1.
    const VexaImageView* bound = attachment(m_attachmentIndices[i]).view.ptr();
    if (bound == view)
      return int32_t(i);
    if (bound->image() == view->image() && bound->viewType() == view->viewType() &&
        bound->format() == view->format() && bound->aspects() == view->aspects() &&
        bound->mipIndex() == view->mipIndex() && bound->mipCount() == view->mipCount() &&
        bound->layerIndex() == view->layerIndex() && bound->layerCount() == view->layerCount())
      return int32_t(i);
  }
  return -1;
}

bool VexaRenderTargetInfo::matchesViewExtent(const VexaImageView* view) const {
  const VkExtent2D mip = viewMipExtent(view);
  // An attachment larger than another one fails this: beside a 1024x512 depth view, a 1024x1024
  // colour view does not match the 1024x512 region.
  return mip.width == m_extent.width && mip.height == m_extent.height && view->layerCount() == m_extent.depth;
}

bool VexaRenderTargetInfo::attachmentWritableAspects(uint32_t position, VkImageAspectFlags requested,
                                                     VkImageAspectFlags& writable) const {
  const VexaImageView* view = attachment(m_attachmentIndices[position]).view.ptr();
  // Set on failure too, so a caller can go on with the part that is allowed: depth and stencil
  // requested in a layout with read-only depth give stencil and false.
  writable = view ? requested & writableAspects(view->layout()) : 0;
  return view && writable == requested;
}

}  // namespace vexa
