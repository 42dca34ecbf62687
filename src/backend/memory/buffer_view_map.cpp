#include "backend/memory/buffer_view_map.h"

#include <mutex>

#include "util/error.h"
#include "util/format.h"

namespace vexa {

VexaBufferViewMap::VexaBufferViewMap(Rc<VexaDeviceFunctions> vkd, VkBuffer buffer)
    : m_vkd(std::move(vkd)), m_buffer(buffer) {}

VexaBufferViewMap::~VexaBufferViewMap() {
  for (auto& [key, record] : m_views)
    m_vkd->vkDestroyBufferView(m_vkd->device(), record.bufferView, nullptr);
}

const VexaDescriptor* VexaBufferViewMap::getView(const VexaBufferViewKey& key, VkDeviceSize baseOffset) {
  std::lock_guard lock(m_mutex);
  auto [entry, inserted] = m_views.try_emplace(key);
  VexaDescriptor& record = entry->second;
  if (!inserted)
    return &record;

  if (key.format != VK_FORMAT_UNDEFINED) {
    // The view takes the buffer's usage: choosing a narrower one needs
    // maintenance5, which the legacy model does not rely on.
    VkBufferViewCreateInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_BUFFER_VIEW_CREATE_INFO;
    info.buffer = m_buffer;
    info.format = key.format;
    info.offset = baseOffset + key.offset;
    info.range = key.size;
    const VkResult result = m_vkd->vkCreateBufferView(m_vkd->device(), &info, nullptr, &record.bufferView);
    if (result != VK_SUCCESS) {
      m_views.erase(entry);
      throw VexaError(str::format("Failed to create Vulkan buffer view: ", result, "\n   usage:  0x", std::hex,
                                  key.usage, std::dec, "\n   format: ", key.format, "\n   offset: ", key.offset,
                                  "\n   size:   ", key.size));
    }
  } else {
    record.buffer.buffer = m_buffer;
    record.buffer.offset = baseOffset + key.offset;
    record.buffer.range = key.size;
  }
  return &record;
}

}  // namespace vexa
