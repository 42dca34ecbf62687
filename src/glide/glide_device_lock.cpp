#include "glide/glide_device_lock.h"

#include <windows.h>

#include <immintrin.h>

#include "util/sent_messages.h"

namespace vexa {

namespace {

// Whether this thread runs a message that another thread sent and still
// waits on: that sender may be the lock's holder, inside a lend.
bool AnsweringSentMessage() {
  return (InSendMessageEx(nullptr) & (ISMEX_SEND | ISMEX_REPLIED)) == ISMEX_SEND;
}

}  // namespace

void GlideDeviceLock::Acquire(std::atomic<uint32_t>& owner) {
  const uint32_t self = GetCurrentThreadId();
  // Held by this thread already, as by the export a draw runs in: the outer
  // guard releases it. Only this thread stores its own id, so a plain load
  // tells, and a nested guard costs no locked instruction.
  if (owner.load(std::memory_order_relaxed) == self)
    return;
  uint32_t expected = 0;
  if (!owner.compare_exchange_strong(expected, self, std::memory_order_acquire)) {
    // Asked once: the answer holds for as long as this call waits. Messages
    // run while it waits are answered in frames of their own.
    int answering = -1;
    m_released = TakeWhenFree(owner, self, [&](uint32_t seen) {
      if (seen == 0)
        return true;
      if (!(seen & kLending))
        return false;
      // This thread's own lend: a window procedure that its own call ran
      // directly, on a window of this thread.
      if (seen == (self | kLending))
        return true;
      if (answering < 0)
        answering = AnsweringSentMessage() ? 1 : 0;
      return answering == 1;
    });
  }
  m_owner = &owner;
}

template <typename Accept>
uint32_t GlideDeviceLock::TakeWhenFree(std::atomic<uint32_t>& owner, uint32_t threadId, Accept&& accept) {
  // Rounds of spinning with a pause; between rounds the processor goes to
  // another thread for a moment, and the messages sent to this thread's
  // windows meanwhile run: the holder may be waiting on one.
  constexpr int kSpinsPerRound = 1999;
  while (true) {
    for (int i = 0; i < kSpinsPerRound; i++) {
      _mm_pause();
      uint32_t seen = owner.load(std::memory_order_relaxed);
      if (accept(seen) && owner.compare_exchange_strong(seen, threadId, std::memory_order_acquire))
        return seen;
    }
    SwitchToThread();
    takeSentMessages();
  }
}

void GlideDeviceLend::Open(std::atomic<uint32_t>& owner) {
  const uint32_t self = GetCurrentThreadId();
  if (owner.load(std::memory_order_relaxed) != self)
    return;
  owner.store(self | GlideDeviceLock::kLending, std::memory_order_release);
  m_owner = &owner;
  m_self = self;
}

void GlideDeviceLend::Close() {
  // An entry lent the device gives back the lending value when it leaves;
  // one that lends it on in turn gives back its own value first.
  const uint32_t lending = m_self | GlideDeviceLock::kLending;
  uint32_t expected = lending;
  if (m_owner->compare_exchange_strong(expected, m_self, std::memory_order_acquire))
    return;
  GlideDeviceLock::TakeWhenFree(*m_owner, m_self, [&](uint32_t seen) { return seen == lending; });
}

}  // namespace vexa
