/*
 * Creates and caches the Vulkan views of one VkImage, together with the descriptor bytes shaders
 * read. getView looks the key up under the mutex and, for a new key, builds one create info that
 * feeds both the Vulkan view and the raw descriptor. Which of the two are made depends on the
 * key's usage and on the descriptor model the device offers. A record stays in the map only if
 * each step it needed went through.
 */
#include "backend/memory/image_view_map.h"

#include <mutex>

#include "backend/memory/descriptor_size_info.h"
#include "backend/memory/image.h"
#include "util/error.h"
#include "util/format.h"
#include "util/log.h"

namespace vexa {

namespace {

constexpr VkImageUsageFlags ShaderUsage =
    VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_STORAGE_BIT | VK_IMAGE_USAGE_INPUT_ATTACHMENT_BIT;

// Storage wins over input attachment, which wins over sampled. An attachment view that gained both
// SAMPLED and INPUT_ATTACHMENT is therefore described as an input attachment.
VkDescriptorType descriptorType(VkImageUsageFlags usage) {
  if (usage & VK_IMAGE_USAGE_STORAGE_BIT)
    return VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;
  if (usage & VK_IMAGE_USAGE_INPUT_ATTACHMENT_BIT)
    return VK_DESCRIPTOR_TYPE_INPUT_ATTACHMENT;
  return VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
}

}  // namespace

VexaImageViewMap::VexaImageViewMap(const VexaMemoryDeviceInfo& device, VkImage image)
    : m_device(device), m_vkd(device.vkd), m_image(image) {}

VexaImageViewMap::~VexaImageViewMap() {
  for (auto& [key, record] : m_views)
    m_vkd->vkDestroyImageView(m_vkd->device(), record.image.imageView, nullptr);
}

const VexaDescriptor* VexaImageViewMap::getView(const VexaImageViewKey& key) {
  // Held through creation as well, so a second thread asking for the same key waits and never sees
  // a half-filled record.
  std::lock_guard lock(m_mutex);
  auto [entry, inserted] = m_views.try_emplace(key);
  VexaDescriptor& record = entry->second;
  if (!inserted)
    return &record;

  // Narrows the view to the key's usage; without it the view would inherit the image's usage,
  // which its format may not support.
  VkImageViewUsageCreateInfo usage = {};
  usage.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_USAGE_CREATE_INFO;
  usage.usage = key.usage;

  VkImageViewCreateInfo info = {};
  info.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
  info.pNext = &usage;
  info.image = m_image;
  info.viewType = key.viewType;
  info.format = key.format;
  // 0x6543 unpacks to R, G, B, A (3, 4, 5, 6), and 0 to IDENTITY four times.
  info.components.r = VkComponentSwizzle(key.packedSwizzle & 0xf);
  info.components.g = VkComponentSwizzle((key.packedSwizzle >> 4) & 0xf);
  info.components.b = VkComponentSwizzle((key.packedSwizzle >> 8) & 0xf);
  info.components.a = VkComponentSwizzle((key.packedSwizzle >> 12) & 0xf);
  info.subresourceRange = {key.aspects, key.mipIndex, key.mipCount, key.layerIndex, key.layerCount};

  try {
    // The view comes first because the descriptor buffer path reads its handle and layout from the
    // record.
    if (needsVulkanView(key))
      createVulkanView(key, info, record);
    if (key.usage & ShaderUsage)
      writeRawDescriptor(key, info, record);
  } catch (...) {
    // The descriptor write can fail after the view was made, so the view is destroyed here; a null
    // handle is ignored by Vulkan. Erasing the entry matters as much: a later call would otherwise
    // find the key and return the unfinished record as a hit.
    m_vkd->vkDestroyImageView(m_vkd->device(), record.image.imageView, nullptr);
    m_views.erase(entry);
    throw;
  }
  return &record;
}

// Heap descriptors are written from the view's create info, so a shader
// view needs a Vulkan view only where the driver's view handles do.
bool VexaImageViewMap::needsVulkanView(const VexaImageViewKey& key) const {
  return (key.usage & VexaAttachmentUsage) || !m_device.extensions.descriptorHeap || m_device.extensions.imageViewHandle;
}

void VexaImageViewMap::createVulkanView(const VexaImageViewKey& key, const VkImageViewCreateInfo& info,
                                        VexaDescriptor& record) {
  record.image.imageLayout = key.layout;
  const VkResult result = m_vkd->vkCreateImageView(m_vkd->device(), &info, nullptr, &record.image.imageView);
  if (result == VK_SUCCESS)
    return;
  // Without the heap model the descriptor is built from this handle, and an attachment needs it in
  // either model, so these cases cannot go on.
  if ((key.usage & VexaAttachmentUsage) || !m_device.extensions.descriptorHeap)
    throw VexaError(str::format("Failed to create image view: ", result));
  Logger::warn(str::format("Failed to create legacy image view: ", result));
}

// Fills the raw bytes for the heap or the buffer model, the heap taking precedence. With neither,
// nothing is written and the record carries just the view handle and layout.
void VexaImageViewMap::writeRawDescriptor(const VexaImageViewKey& key, const VkImageViewCreateInfo& info,
                                          VexaDescriptor& record) {
  const VkDescriptorType type = descriptorType(key.usage);
  if (m_device.extensions.descriptorHeap) {
    VkImageDescriptorInfoEXT image = {};
    image.sType = VK_STRUCTURE_TYPE_IMAGE_DESCRIPTOR_INFO_EXT;
    // The heap descriptor is made from the create info itself, so it does not depend on the Vulkan
    // view's handle.
    image.pView = &info;
    image.layout = key.layout;
    VkResourceDescriptorInfoEXT resource = {};
    resource.sType = VK_STRUCTURE_TYPE_RESOURCE_DESCRIPTOR_INFO_EXT;
    resource.type = type;
    resource.data.pImage = &image;
    const VkHostAddressRangeEXT destination = {record.raw.data(), record.raw.size()};
    const VkResult result = m_vkd->vkWriteResourceDescriptorsEXT(m_vkd->device(), 1, &resource, &destination);
    if (result != VK_SUCCESS)
      throw VexaError(str::format("Failed to write Vulkan image view descriptor: ", result));
  } else if (m_device.extensions.descriptorBuffer) {
    VkDescriptorGetInfoEXT get = {};
    get.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_GET_INFO_EXT;
    get.type = type;
    // The members of this union are pointers, and storage and input attachment images use the same
    // VkDescriptorImageInfo type, so this one assignment serves all three types.
    get.data.pSampledImage = &record.image;
    m_vkd->vkGetDescriptorEXT(m_vkd->device(), &get, m_device.descriptorSizes->size(type), record.raw.data());
  }
}

}  // namespace vexa
