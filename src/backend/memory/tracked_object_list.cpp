/*
 * Keeps entries in a chain of fixed chunks that clearing rewinds and only the destructor frees;
 * m_count alone tells which slots hold live entries.
 */
#include "backend/memory/tracked_object_list.h"

namespace vexa {

namespace {

// Zero-filled, so a fresh chunk has no next link.
template <typename Chunk>
Chunk* newChunk() {
  return new Chunk{};
}

}  // namespace

VexaTrackedObjectList::VexaTrackedObjectList() : m_firstChunk(newChunk<Chunk>()), m_currentChunk(m_firstChunk) {}

VexaTrackedObjectList::~VexaTrackedObjectList() {
  releaseEntries();
  for (Chunk* chunk = m_firstChunk; chunk;)
    delete std::exchange(chunk, chunk->next);
}

void VexaTrackedObjectList::clear() {
  // Must come before the count is zeroed, which would leave nothing to release.
  releaseEntries();
  m_count = 0;
  m_currentChunk = m_firstChunk;
}

uint32_t VexaTrackedObjectList::chunkCount() const {
  uint32_t count = 0;
  for (const Chunk* chunk = m_firstChunk; chunk; chunk = chunk->next)
    count++;
  return count;
}

void VexaTrackedObjectList::advanceChunk() {
  // A chunk left from before a clear is used again.
  if (!m_currentChunk->next)
    m_currentChunk->next = newChunk<Chunk>();
  m_currentChunk = m_currentChunk->next;
}

void VexaTrackedObjectList::releaseEntries() {
  Chunk* chunk = m_firstChunk;
  for (uint32_t i = 0; i < m_count; i++) {
    // Entry 1024 is slot 0 of the second chunk; entry 0 must not step.
    if (i && i % EntriesPerChunk == 0)
      chunk = chunk->next;
    std::launder(reinterpret_cast<VexaTrackingRef*>(&chunk->slots[i % EntriesPerChunk]))->~VexaTrackingRef();
  }
}

}  // namespace vexa
