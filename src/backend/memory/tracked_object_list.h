#pragma once

#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

#include "backend/memory/tracking_ref.h"

namespace vexa {

// The objects whose lifetime or GPU use the recorded work of one command
// list depends on. Appending is a few stores into a preallocated chunk;
// chunks are kept across clears, so a list allocates only when one
// submission needs more entries than any before it.
class VexaTrackedObjectList {
public:
  static constexpr uint32_t EntriesPerChunk = 1024;

  VexaTrackedObjectList();
  ~VexaTrackedObjectList();

  VexaTrackedObjectList(const VexaTrackedObjectList&) = delete;
  VexaTrackedObjectList& operator=(const VexaTrackedObjectList&) = delete;

  // Constructs an entry in place; the entry takes over one reference or use
  // that the caller holds or added.
  template <typename Ref, typename... Args>
  void append(Args&&... args) {
    static_assert(std::is_base_of_v<VexaTrackingRef, Ref> && sizeof(Ref) <= sizeof(Slot) &&
                  alignof(Ref) <= alignof(Slot));
    new (&m_currentChunk->slots[m_count % EntriesPerChunk]) Ref(std::forward<Args>(args)...);
    if (++m_count % EntriesPerChunk == 0)
      advanceChunk();
  }

  // Releases every entry in the order of appending and starts over in the
  // first chunk; no chunk is freed.
  void clear();

  uint32_t count() const { return m_count; }

  // Chunks in the chain: the high-water mark of entries, in chunks.
  uint32_t chunkCount() const;

private:
  struct alignas(void*) Slot {
    void* words[2];
  };

  struct Chunk {
    Slot slots[EntriesPerChunk];
    Chunk* next;
  };

  void advanceChunk();
  void releaseEntries();

  Chunk* m_firstChunk;
  Chunk* m_currentChunk;
  uint32_t m_count = 0;
};

}  // namespace vexa
