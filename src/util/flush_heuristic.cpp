#include "util/flush_heuristic.h"

#include <algorithm>

namespace vexa {

FlushTracker::FlushTracker(uint32_t maxHint)
: m_maxHint(maxHint) { }

bool FlushTracker::considerFlush(uint32_t hint, uint64_t chunkId, uint32_t completed, uint64_t elapsed) {
  // Ids are compared by their low 32 bits so the rules survive wrap-around.
  uint32_t chunks = uint32_t(chunkId) - uint32_t(m_lastFlushChunkId);
  if (!chunks)
    return false;

  if (hint > m_maxHint)
    return elapsed >= 1500;

  uint32_t effective = std::min(hint, m_lastHint);
  if (effective == 1)
    return testPending(chunks, completed);

  // The strongest hint since the last flush keeps applying, so a hint 2
  // that did not flush yet still counts for later, weaker calls. A hint 1
  // depends on the GPU's progress alone and is not remembered.
  m_lastHint = effective;

  switch (effective) {
    case 0: return true;
    case 2: return chunks > 2;
    case 3: return chunks > 5 && testPending(chunks, completed);
    default: return false;
  }
}

void FlushTracker::notifyFlush(uint64_t chunkId, uint64_t submissionId) {
  m_lastHint = UINT32_MAX;
  m_lastFlushChunkId = chunkId;
  m_lastFlushSubmissionId = submissionId;
}

bool FlushTracker::testPending(uint32_t chunks, uint32_t completed) const {
  // With the GPU nearly idle flush at once; the further behind it is, the
  // more work is batched before adding another submission.
  uint32_t pending = uint32_t(m_lastFlushSubmissionId) - completed;
  if (pending <= 1)
    return true;
  return chunks >= std::min<uint64_t>(3ull * pending, 20u);
}

}  // namespace vexa
