#pragma once

#include <cstdint>

namespace vexa {

// Decides when recorded front-end work should be flushed to the GPU, from
// how strongly the caller asks (a lower hint asks more), the chunks recorded
// since the last flush and the submissions the GPU has not finished.
class FlushTracker {
public:
  explicit FlushTracker(uint32_t maxHint);

  // chunkId: the chunk a flush would reach; completed: submissions the GPU
  // has finished; elapsed is only read for hints above the maximum.
  bool considerFlush(uint32_t hint, uint64_t chunkId, uint32_t completed, uint64_t elapsed);

  // Records a flush the caller performed and forgets any hint.
  void notifyFlush(uint64_t chunkId, uint64_t submissionId);

private:
  bool testPending(uint32_t chunks, uint32_t completed) const;

  uint32_t m_maxHint;
  uint32_t m_lastHint = UINT32_MAX;
  uint64_t m_lastFlushChunkId = 0;
  uint64_t m_lastFlushSubmissionId = 0;
};

}  // namespace vexa
