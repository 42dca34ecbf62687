#pragma once

#include <array>
#include <cstdint>
#include <new>

#include "backend/memory/image_view_map.h"

namespace vexa {

class VexaImage;

// How an image is seen by a shader or an attachment. The view is cheap and
// cached by its image; its Vulkan views, one per view type, come lazily
// from the image's current storage and are fetched again once the image's
// version says the storage changed. A reference to a view is a reference
// to its image.
class VexaImageView {
public:
  // Asks for the view's own type in getHandle.
  static constexpr VkImageViewType OwnType = VK_IMAGE_VIEW_TYPE_MAX_ENUM;

  // A key without a layout takes the one its usage implies.
  VexaImageView(VexaImage* image, const VexaImageViewKey& key);

  VexaImageView(const VexaImageView&) = delete;
  VexaImageView& operator=(const VexaImageView&) = delete;

  void incRef() noexcept;
  uint64_t decRef() noexcept;
  // What the last Rc runs: the image goes, and the view with it.
  void operator delete(VexaImageView* view, std::destroying_delete_t);

  VexaImage* image() const noexcept { return m_image; }
  const VexaImageViewKey& key() const noexcept { return m_key; }
  VkImageViewType viewType() const noexcept { return m_key.viewType; }
  VkFormat format() const noexcept { return m_key.format; }
  VkImageLayout layout() const noexcept { return m_key.layout; }
  VkImageAspectFlags aspects() const noexcept { return m_key.aspects; }
  uint32_t mipIndex() const noexcept { return m_key.mipIndex; }
  uint32_t mipCount() const noexcept { return m_key.mipCount; }
  uint32_t layerIndex() const noexcept { return m_key.layerIndex; }
  uint32_t layerCount() const noexcept { return m_key.layerCount; }
  VkSampleCountFlagBits imageSampleCount() const noexcept { return m_imageSampleCount; }
  VkAccessFlags imageAccess() const noexcept { return m_imageAccess; }

  // The record of the Vulkan view of that type, made on first request;
  // null when the image does not allow it. Command-stream thread.
  const VexaDescriptor* getHandle(VkImageViewType type = OwnType);

  // Makes every requested type again from the image's current storage.
  void refreshViews();

private:
  const VexaDescriptor* getViewForType(VkImageViewType type) const;
  void copyImageInfo() noexcept;

  VexaImage* m_image;
  VexaImageViewKey m_key;
  uint32_t m_version = 0;
  VkSampleCountFlagBits m_imageSampleCount = VK_SAMPLE_COUNT_1_BIT;
  VkAccessFlags m_imageAccess = 0;
  std::array<const VexaDescriptor*, VK_IMAGE_VIEW_TYPE_CUBE_ARRAY + 1> m_handles = {};
};

}  // namespace vexa
