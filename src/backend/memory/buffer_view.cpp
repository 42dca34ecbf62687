/*
 * Fetches a view's descriptor records again from the buffer's current storage.
 */
#include "backend/memory/buffer_view.h"

#include "backend/memory/buffer.h"

namespace vexa {

void VexaBufferView::refreshViews() {
  VexaResourceAllocation& storage = *m_buffer->storage();
  m_typedView = m_key.format != VK_FORMAT_UNDEFINED ? storage.getBufferView(m_key) : nullptr;
  m_rawView = nullptr;
  if (m_buffer->info().usage & VK_BUFFER_USAGE_STORAGE_BUFFER_BIT) {
    VexaBufferViewKey raw = m_key;
    raw.format = VK_FORMAT_UNDEFINED;
    raw.usage = VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
    m_rawView = storage.getBufferView(raw);
  }
  // Set last: if a fetch above throws, the view stays stale and the next access tries again.
  m_version = m_buffer->version();
}

}  // namespace vexa
