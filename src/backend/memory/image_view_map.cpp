#include "backend/memory/image_view_map.h"

#include <mutex>

#include "util/error.h"
#include "util/format.h"

namespace vexa {

VexaImageViewMap::VexaImageViewMap(Rc<VexaDeviceFunctions> vkd, VkImage image) : m_vkd(std::move(vkd)), m_image(image) {}

VexaImageViewMap::~VexaImageViewMap() {
  for (auto& [key, record] : m_views)
    m_vkd->vkDestroyImageView(m_vkd->device(), record.image.imageView, nullptr);
}

const VexaDescriptor* VexaImageViewMap::getView(const VexaImageViewKey& key) {
  std::lock_guard lock(m_mutex);
  auto [entry, inserted] = m_views.try_emplace(key);
  VexaDescriptor& record = entry->second;
  if (!inserted)
    return &record;

  VkImageViewUsageCreateInfo usage = {};
  usage.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_USAGE_CREATE_INFO;
  usage.usage = key.usage;

  VkImageViewCreateInfo info = {};
  info.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
  info.pNext = &usage;
  info.image = m_image;
  info.viewType = key.viewType;
  info.format = key.format;
  info.components.r = VkComponentSwizzle(key.packedSwizzle & 0xf);
  info.components.g = VkComponentSwizzle((key.packedSwizzle >> 4) & 0xf);
  info.components.b = VkComponentSwizzle((key.packedSwizzle >> 8) & 0xf);
  info.components.a = VkComponentSwizzle((key.packedSwizzle >> 12) & 0xf);
  info.subresourceRange = {key.aspects, key.mipIndex, key.mipCount, key.layerIndex, key.layerCount};

  record.image.imageLayout = key.layout;
  const VkResult result = m_vkd->vkCreateImageView(m_vkd->device(), &info, nullptr, &record.image.imageView);
  if (result != VK_SUCCESS) {
    m_views.erase(entry);
    throw VexaError(str::format("Failed to create image view: ", result));
  }
  return &record;
}

}  // namespace vexa
