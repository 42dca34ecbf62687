#include "backend/device/device.h"

#include <algorithm>
#include <functional>

#include "backend/memory/sparse_page_pool.h"
#include "backend/memory/staging_buffer.h"

namespace vexa {

static_assert(VexaBufferDevice<VexaDevice>, "the staging buffer and the placeholder resources make buffers here");

Rc<VexaBuffer> VexaDevice::createBuffer(const VexaBufferCreateInfo& info, VkMemoryPropertyFlags memoryFlags) {
  return new VexaBuffer(m_resourceInfo, info, m_objects.memoryAllocator, memoryFlags);
}

Rc<VexaBuffer> VexaDevice::importBuffer(const VexaBufferCreateInfo& info, const VexaBufferImportInfo& import,
                                        VkMemoryPropertyFlags memoryFlags) {
  return new VexaBuffer(m_resourceInfo, info, import, m_objects.memoryAllocator, memoryFlags);
}

Rc<VexaImage> VexaDevice::createImage(const VexaImageCreateInfo& info, VkMemoryPropertyFlags memoryFlags) {
  return new VexaImage(m_resourceInfo, info, m_objects.memoryAllocator, memoryFlags);
}

Rc<VexaSparsePagePool> VexaDevice::createSparsePagePool() {
  return new VexaSparsePagePool(&m_objects.memoryAllocator);
}

Rc<VexaImage> VexaDevice::importImage(const VexaImageCreateInfo& info, VkImage image) {
  // Whoever owns the image chose its memory; it never moves, so no memory
  // preference is stated.
  return new VexaImage(m_resourceInfo, info, image, m_objects.memoryAllocator, 0);
}

VkSubresourceLayout VexaDevice::querySubresourceLayout(const VexaImageCreateInfo& info,
                                                       const VkImageSubresource& subresource) const {
  VkImageCreateInfo image = getVkImageCreateInfo(info);

  // The driver may lay out an image whose views reinterpret its format
  // differently, so the list goes along unless it only names the format.
  VkImageFormatListCreateInfo formatList = {};
  const VkFormat* formatsEnd = info.viewFormats + info.viewFormatCount;
  if (std::any_of(info.viewFormats, formatsEnd, [&](VkFormat format) { return format != info.format; })) {
    formatList.sType = VK_STRUCTURE_TYPE_IMAGE_FORMAT_LIST_CREATE_INFO;
    formatList.viewFormatCount = info.viewFormatCount;
    formatList.pViewFormats = info.viewFormats;
    image.pNext = &formatList;
  }

  VkImageSubresource2KHR which = {};
  which.sType = VK_STRUCTURE_TYPE_IMAGE_SUBRESOURCE_2_KHR;
  which.imageSubresource = subresource;

  VkDeviceImageSubresourceInfoKHR query = {};
  query.sType = VK_STRUCTURE_TYPE_DEVICE_IMAGE_SUBRESOURCE_INFO_KHR;
  query.pCreateInfo = &image;
  query.pSubresource = &which;

  VkSubresourceLayout2KHR layout = {};
  layout.sType = VK_STRUCTURE_TYPE_SUBRESOURCE_LAYOUT_2_KHR;
  m_vkd->vkGetDeviceImageSubresourceLayoutKHR(m_vkd->device(), &query, &layout);
  return layout.subresourceLayout;
}

void VexaDevice::waitForResource(const VexaPagedResource& resource, VexaAccess access) {
  const std::function<bool()> idle = [&] { return !resource.isInUse(access); };
  m_statistics.timedWait(idle, [&] { m_submissionQueue.waitForCompletion(idle); });
}

}  // namespace vexa
