// The view maps a storage owns: created on first request, destroyed with
// the storage before its buffer or image.

#include "backend/memory/buffer_view_map.h"
#include "backend/memory/image_view_map.h"
#include "backend/memory/memory_allocator.h"
#include "backend/memory/resource_allocation.h"

namespace vexa {

const VexaDescriptor* VexaResourceAllocation::getBufferView(const VexaBufferViewKey& key) {
  if (!m_bufferViews)
    m_bufferViews = new VexaBufferViewMap(m_allocator->device(), m_buffer, m_bufferAddress);
  return m_bufferViews->getView(key, m_bufferOffset);
}

const VexaDescriptor* VexaResourceAllocation::getImageView(const VexaImageViewKey& key) {
  if (!m_imageViews)
    m_imageViews = new VexaImageViewMap(m_allocator->device(), m_image);
  return m_imageViews->getView(key);
}

void VexaResourceAllocation::destroyViewMaps() noexcept {
  delete std::exchange(m_bufferViews, nullptr);
  delete std::exchange(m_imageViews, nullptr);
}

}  // namespace vexa
