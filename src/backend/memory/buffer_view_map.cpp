/*
 * Caches the descriptor records for views of one VkBuffer, one per key. getView returns a present
 * record or fills a new one under the lock: as raw descriptor bytes when descriptor heaps or
 * descriptor buffers are enabled, otherwise as a Vulkan buffer view for typed keys. Raw keys get a
 * plain buffer, offset and range in either case.
 */
#include "backend/memory/buffer_view_map.h"

#include <mutex>

#include "backend/memory/descriptor_raw_writes.h"
#include "backend/memory/descriptor_size_info.h"
#include "util/error.h"
#include "util/format.h"

namespace vexa {

namespace {

VkDescriptorType descriptorType(const VexaBufferViewKey& key) {
  if (key.format == VK_FORMAT_UNDEFINED)
    return VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
  // Compares the whole usage value, so a key that combines storage texel usage with another bit
  // counts as a uniform texel buffer.
  return key.usage == VK_BUFFER_USAGE_STORAGE_TEXEL_BUFFER_BIT ? VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER
                                                               : VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER;
}

}  // namespace

VexaBufferViewMap::VexaBufferViewMap(const VexaMemoryDeviceInfo& device, VkBuffer buffer,
                                     VkDeviceAddress bufferAddress)
    : m_device(device), m_vkd(device.vkd), m_buffer(buffer), m_bufferAddress(bufferAddress) {}

VexaBufferViewMap::~VexaBufferViewMap() {
  for (auto& [key, record] : m_views)
    m_vkd->vkDestroyBufferView(m_vkd->device(), record.bufferView, nullptr);
}

const VexaDescriptor* VexaBufferViewMap::getView(const VexaBufferViewKey& key, VkDeviceSize baseOffset) {
  // Held while the record is filled, so a second thread asking for the same key never sees it half
  // written. Callers such as VexaBufferView keep the returned pointer, so a record must not move
  // or be erased afterwards.
  std::lock_guard lock(m_mutex);
  auto [entry, inserted] = m_views.try_emplace(key);
  VexaDescriptor& record = entry->second;
  if (!inserted)
    return &record;

  try {
    if (m_device.extensions.descriptorHeap || m_device.extensions.descriptorBuffer) {
      writeRawDescriptor(key, record);
    } else if (key.format != VK_FORMAT_UNDEFINED) {
      createTypedView(key, baseOffset, record);
    }
  } catch (...) {
    // Without this the blank record would stay in the map and the next call would return it as if
    // it were complete.
    m_views.erase(entry);
    throw;
  }
  if (key.format == VK_FORMAT_UNDEFINED) {
    record.buffer.buffer = m_buffer;
    // The key's offset counts from the start of the storage, the descriptor's from the start of
    // the VkBuffer: base 4096 and key offset 256 give 4352.
    record.buffer.offset = baseOffset + key.offset;
    record.buffer.range = key.size;
  }
  return &record;
}

void VexaBufferViewMap::createTypedView(const VexaBufferViewKey& key, VkDeviceSize baseOffset,
                                        VexaDescriptor& record) {
  // The view takes the buffer's usage: choosing a narrower one needs
  // maintenance5, which the legacy model does not rely on.
  VkBufferViewCreateInfo info = {};
  info.sType = VK_STRUCTURE_TYPE_BUFFER_VIEW_CREATE_INFO;
  info.buffer = m_buffer;
  info.format = key.format;
  info.offset = baseOffset + key.offset;
  info.range = key.size;
  // The handle goes straight into the cached record; on failure the exception makes getView drop
  // that record.
  const VkResult result = m_vkd->vkCreateBufferView(m_vkd->device(), &info, nullptr, &record.bufferView);
  if (result != VK_SUCCESS) {
    throw VexaError(str::format("Failed to create Vulkan buffer view: ", result, "\n   usage:  0x", std::hex,
                                key.usage, std::dec, "\n   format: ", key.format, "\n   offset: ", key.offset,
                                "\n   size:   ", key.size));
  }
}

void VexaBufferViewMap::writeRawDescriptor(const VexaBufferViewKey& key, VexaDescriptor& record) {
  const VkDescriptorType type = descriptorType(key);
  const VkDeviceAddress address = m_bufferAddress + key.offset;
  // Descriptor heaps take precedence when both extensions are enabled.
  if (!m_device.extensions.descriptorHeap) {
    getBufferDescriptor(*m_vkd, type, address, key.size, key.format, m_device.descriptorSizes->size(type),
                        record.raw.data());
    return;
  }

  const VkDeviceAddressRangeEXT range = {address, key.size};
  VkTexelBufferDescriptorInfoEXT texel = {};
  texel.sType = VK_STRUCTURE_TYPE_TEXEL_BUFFER_DESCRIPTOR_INFO_EXT;
  texel.format = key.format;
  texel.addressRange = range;
  VkResourceDescriptorInfoEXT info = bufferResourceInfo(type, range);
  // A typed key needs its format as well as the range, so the texel info replaces the plain range.
  // info only points at it, so texel and range must live until the write call returns.
  if (key.format != VK_FORMAT_UNDEFINED)
    info.data.pTexelBuffer = &texel;
  const VkHostAddressRangeEXT destination = {record.raw.data(), record.raw.size()};
  const VkResult result = m_vkd->vkWriteResourceDescriptorsEXT(m_vkd->device(), 1, &info, &destination);
  if (result != VK_SUCCESS) {
    throw VexaError(str::format(key.format != VK_FORMAT_UNDEFINED ? "Failed to write Vulkan buffer view descriptor: "
                                                                  : "Failed to write Vulkan buffer descriptor: ",
                                result));
  }
}

}  // namespace vexa
