/*
 * Makes the pairs of single-level views that a mip generation reads and writes. The constructor
 * picks the view types from the image type, then creates one pair per pass, and computePassExtent
 * gives the matching destination size. Levels are counted from the image's level 0, so the view's
 * own first level is added each time.
 */
#include "backend/builtin/meta_mip_generator_views.h"

#include <algorithm>
#include <stdexcept>

#include "backend/memory/format_info.h"

namespace vexa {

VexaMetaMipGenViews::VexaMetaMipGenViews(const Rc<VexaImageView>& view, VexaMetaMipGenMode mode)
    : m_view(view), m_mode(mode) {
  switch (view->image()->info().type) {
    case VK_IMAGE_TYPE_1D:
      m_srcViewType = m_dstViewType = VK_IMAGE_VIEW_TYPE_1D_ARRAY;
      break;
    case VK_IMAGE_TYPE_2D:
      m_srcViewType = m_dstViewType = VK_IMAGE_VIEW_TYPE_2D_ARRAY;
      break;
    case VK_IMAGE_TYPE_3D:
      // A 3D level is sampled whole and written slice by slice.
      m_srcViewType = VK_IMAGE_VIEW_TYPE_3D;
      m_dstViewType = VK_IMAGE_VIEW_TYPE_2D_ARRAY;
      break;
    default:
      throw std::out_of_range("VexaMetaMipGenViews: Unknown image type");
  }
  // A view of five levels has four passes. The test keeps a count of zero from wrapping around.
  const uint32_t passes = view->mipCount() > 1 ? view->mipCount() - 1 : 0;
  for (uint32_t pass = 0; pass < passes; pass++)
    m_passes.push_back(createPassViews(pass));
}

VexaMetaMipGenPassViews VexaMetaMipGenViews::createPassViews(uint32_t pass) {
  VexaImage& image = *m_view->image();
  const uint32_t level = m_view->mipIndex() + pass;

  VexaImageViewKey key;
  key.viewType = m_srcViewType;
  key.usage = VK_IMAGE_USAGE_SAMPLED_BIT;
  key.format = m_view->format();
  key.aspects = m_view->aspects();
  key.allowOtherTypes = 1;
  key.mipIndex = uint8_t(level);
  key.mipCount = 1;
  key.layerIndex = uint16_t(m_view->layerIndex());
  key.layerCount = uint16_t(m_view->layerCount());
  // A 3D image has a single array layer, whatever range the view names; its depth is covered by
  // the 3D view type.
  if (image.info().type == VK_IMAGE_TYPE_3D) {
    key.layerIndex = 0;
    key.layerCount = 1;
  }
  VexaMetaMipGenPassViews views;
  views.src = image.getOrCreateView(key);

  // The key is reused, so format, aspects, level count and, except for 3D images, the layer range
  // carry over to the destination.
  key.viewType = m_dstViewType;
  key.mipIndex = uint8_t(level + 1);
  if (m_mode == VexaMetaMipGenMode::Draw) {
    key.usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    key.layout = VK_IMAGE_LAYOUT_UNDEFINED;
  } else {
    key.usage = VK_IMAGE_USAGE_STORAGE_BIT;
    key.layout = VK_IMAGE_LAYOUT_GENERAL;
  }
  if (image.info().type == VK_IMAGE_TYPE_3D) {
    key.layerIndex = 0;
    // Slices shrink with the level: a depth of 16 written at level 2 gives 4 layers, and never
    // fewer than one.
    key.layerCount = uint16_t(std::max(1u, image.info().extent.depth >> (level + 1)));
  }
  views.dst = image.getOrCreateView(key);
  return views;
}

VkExtent3D VexaMetaMipGenViews::computePassExtent(uint32_t pass) const {
  const VexaImage& image = *m_view->image();
  const uint32_t level = m_view->mipIndex() + pass + 1;
  VkExtent3D extent = image.info().extent;
  constexpr VkImageAspectFlags Planar =
      VK_IMAGE_ASPECT_COLOR_BIT | VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT;
  // Plane aspects are 0x10, 0x20 and 0x40, which the shift turns into plane index 0, 1 and 2. A
  // subsampled plane is smaller than the image: width 1920 with a block width of 2 gives 960
  // before the level shift.
  if (!(m_view->aspects() & Planar)) {
    const VexaPlaneFormatInfo& plane = image.formatInfo()->planes[m_view->aspects() >> 5];
    extent.width /= plane.blockSize.width;
    extent.height /= plane.blockSize.height;
  }
  const bool volume = image.info().type == VK_IMAGE_TYPE_3D;
  return {std::max(1u, extent.width >> level), std::max(1u, extent.height >> level),
          volume ? std::max(1u, extent.depth >> level) : m_view->layerCount()};
}

}  // namespace vexa
