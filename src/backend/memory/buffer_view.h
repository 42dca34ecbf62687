#pragma once

#include <cstdint>
#include <new>

#include "backend/memory/buffer_view_map.h"

namespace vexa {

class VexaBuffer;

// A typed or raw view of a range of a buffer, cached by the buffer. It
// fetches its records from the buffer's current storage on first use and
// again after the storage changed. A reference to a view is a reference to
// its buffer: the view lives as long as the buffer.
class VexaBufferView {
public:
  VexaBufferView(VexaBuffer* buffer, const VexaBufferViewKey& key) noexcept : m_buffer(buffer), m_key(key) {}

  VexaBufferView(const VexaBufferView&) = delete;
  VexaBufferView& operator=(const VexaBufferView&) = delete;

  void incRef() noexcept;
  uint64_t decRef() noexcept;
  // What the last Rc runs: the buffer goes, and the view with it.
  void operator delete(VexaBufferView* view, std::destroying_delete_t);

  VexaBuffer* buffer() const noexcept { return m_buffer; }
  const VexaBufferViewKey& key() const noexcept { return m_key; }

  // The texel-buffer view; null for a raw key.
  const VexaDescriptor* typedView();
  // The storage-buffer range; null unless the buffer has STORAGE_BUFFER usage.
  const VexaDescriptor* rawView();

  // Re-fetches both records from the buffer's current storage.
  void refreshViews();

private:
  void refreshIfStale();

  VexaBuffer* m_buffer;
  VexaBufferViewKey m_key;
  uint32_t m_version = 0;
  const VexaDescriptor* m_rawView = nullptr;
  const VexaDescriptor* m_typedView = nullptr;
};

}  // namespace vexa
