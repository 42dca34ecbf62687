/*
 * Turns an image view key into the Vulkan views a shader or attachment needs, one per view type.
 * getHandle fills a small array of record pointers on demand, and getViewForType works out whether
 * a type is possible and derives the exact key that the image's storage is asked for. The records
 * belong to that storage, so the image's version is compared before a cached pointer is handed
 * out, and refreshViews fetches them again when it has moved on.
 */
#include "backend/memory/image_view.h"

#include <algorithm>

#include "backend/memory/image.h"

namespace vexa {

namespace {

constexpr VkImageUsageFlags ViewUsages = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_STORAGE_BIT |
                                         VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT |
                                         VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT |
                                         VK_IMAGE_USAGE_INPUT_ATTACHMENT_BIT;
constexpr VkImageUsageFlags AttachmentUsages =
    VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
// Matches one single usage after the feedback loop bit is masked off. A combination such as
// SAMPLED | STORAGE equals no case and gives UNDEFINED.
VkImageLayout layoutForUsage(VkImageUsageFlags usage, const VexaFormatInfo* format) {
  switch (usage & ~VK_IMAGE_USAGE_ATTACHMENT_FEEDBACK_LOOP_BIT_EXT) {
    case VK_IMAGE_USAGE_SAMPLED_BIT:
      return format && (format->aspectMask & (VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT))
                 ? VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL
                 : VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    case VK_IMAGE_USAGE_STORAGE_BIT:
      return VK_IMAGE_LAYOUT_GENERAL;
    case VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT:
      return VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    case VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT:
      return VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    default:
      return VK_IMAGE_LAYOUT_UNDEFINED;
  }
}

}  // namespace

VexaImageView::VexaImageView(VexaImage* image, const VexaImageViewKey& key) : m_image(image), m_key(key) {
  if (m_key.layout == VK_IMAGE_LAYOUT_UNDEFINED)
    m_key.layout = layoutForUsage(m_key.usage, findFormatInfo(m_key.format));
  copyImageInfo();
}

void VexaImageView::copyImageInfo() noexcept {
  m_imageSampleCount = m_image->info().sampleCount;
  m_imageAccess = m_image->info().access;
}

// Null means the type is out of range or refused. A refusal is not remembered: its slot stays
// null, so the next request runs getViewForType again.
const VexaDescriptor* VexaImageView::getHandle(VkImageViewType type) {
  if (type == OwnType)
    type = m_key.viewType;
  if (uint32_t(type) >= m_handles.size())
    return nullptr;
  // Has to come before the lookup, since the cached pointers refer to records of the storage that
  // was current at the last refresh.
  if (m_version < m_image->version())
    refreshViews();
  const VexaDescriptor*& handle = m_handles[type];
  if (!handle)
    handle = getViewForType(type);
  return handle;
}

void VexaImageView::refreshViews() {
  copyImageInfo();
  for (uint32_t type = 0; type < m_handles.size(); type++) {
    // Types nobody has asked for stay null and are still made lazily.
    if (m_handles[type])
      m_handles[type] = getViewForType(VkImageViewType(type));
  }
  // Written last, so if fetching a view throws, the old version stays and the next getHandle
  // refreshes again.
  m_version = m_image->version();
}

const VexaDescriptor* VexaImageView::getViewForType(VkImageViewType type) const {
  if (!m_key.allowOtherTypes && type != m_key.viewType)
    return nullptr;

  const VexaImageCreateInfo& image = m_image->info();
  VexaImageViewKey key = m_key;
  key.viewType = type;
  key.layout = m_image->pickLayout(m_key.layout);
  // Cleared so that image views differing only in this flag share one record, as the view map
  // expects.
  key.allowOtherTypes = 0;

  if (!(key.usage & ViewUsages))
    return nullptr;
  // An attachment view also takes on the feedback loop and input attachment usages its image was
  // created with. The loop brings SAMPLED along, because the shader reads the attachment it
  // renders to.
  if (key.usage & AttachmentUsages) {
    if (image.usage & VK_IMAGE_USAGE_ATTACHMENT_FEEDBACK_LOOP_BIT_EXT)
      key.usage |= VK_IMAGE_USAGE_ATTACHMENT_FEEDBACK_LOOP_BIT_EXT | VK_IMAGE_USAGE_SAMPLED_BIT;
    if (image.usage & VK_IMAGE_USAGE_INPUT_ATTACHMENT_BIT)
      key.usage |= VK_IMAGE_USAGE_INPUT_ATTACHMENT_BIT;
  }

  // A 2D (array) view of a 3D image sees the depth slices of one mip as layers.
  auto slicesOf3D = [&](bool array) {
    if (!(image.flags & VK_IMAGE_CREATE_2D_ARRAY_COMPATIBLE_BIT))
      return false;
    // Only a 3D key has its layers replaced; a 2D or 2D array key already names its slices. If the
    // chosen mip is 4 deep, the array view gets layers 0 to 3 and the plain 2D view slice 0 alone.
    // Several mips are refused, as each has its own depth.
    if (m_key.viewType == VK_IMAGE_VIEW_TYPE_3D) {
      if (m_key.mipCount != 1)
        return false;
      key.layerIndex = 0;
      key.layerCount = array ? uint16_t(m_image->mipLevelExtent(m_key.mipIndex).depth) : 1;
    }
    return true;
  };

  bool allowed = false;
  switch (type) {
    case VK_IMAGE_VIEW_TYPE_1D:
      key.layerCount = 1;
      allowed = image.type == VK_IMAGE_TYPE_1D;
      break;
    case VK_IMAGE_VIEW_TYPE_2D:
      key.layerCount = 1;
      allowed = image.type == VK_IMAGE_TYPE_2D || (image.type == VK_IMAGE_TYPE_3D && slicesOf3D(false));
      break;
    case VK_IMAGE_VIEW_TYPE_CUBE:
    case VK_IMAGE_VIEW_TYPE_CUBE_ARRAY:
      // Tested before the count is trimmed below. With 14 layers a cube takes 6 and a cube array
      // 12, the largest multiple of 6; with 5 both are refused.
      allowed = image.type == VK_IMAGE_TYPE_2D && key.layerCount >= 6 &&
                (image.flags & VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT);
      key.layerCount = type == VK_IMAGE_VIEW_TYPE_CUBE ? 6 : uint16_t(key.layerCount - key.layerCount % 6);
      break;
    case VK_IMAGE_VIEW_TYPE_2D_ARRAY:
      allowed = image.type == VK_IMAGE_TYPE_2D || (image.type == VK_IMAGE_TYPE_3D && slicesOf3D(true));
      break;
    case VK_IMAGE_VIEW_TYPE_3D:
      allowed = image.type == VK_IMAGE_TYPE_3D;
      break;
    case VK_IMAGE_VIEW_TYPE_1D_ARRAY:
      allowed = image.type == VK_IMAGE_TYPE_1D;
      break;
    default:
      break;
  }
  if (!allowed)
    return nullptr;

  // Only sampled views may swizzle; storage and attachment views must not.
  if (key.usage != VK_IMAGE_USAGE_SAMPLED_BIT && key.usage != (VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_ATTACHMENT_FEEDBACK_LOOP_BIT_EXT))
    key.packedSwizzle = 0;
  return m_image->storage()->getImageView(key);
}

}  // namespace vexa
