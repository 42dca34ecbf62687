#include "glide/glide_device_lock.h"

#include <immintrin.h>

#include <algorithm>

#include "util/sent_messages.h"

namespace vexa {

namespace {

// Whether this thread runs a message that another thread sent and still
// waits on: that sender may be the lock's holder, inside a lend.
bool AnsweringSentMessage() {
  return (InSendMessageEx(nullptr) & (ISMEX_SEND | ISMEX_REPLIED)) == ISMEX_SEND;
}

// The threads a lend admits, gathered before it opens.
class LendThreads {
public:
  static constexpr uint32_t kCapacity = GlideDeviceLockState::kThreads;
  // Too many to name.
  static constexpr uint32_t kAny = GlideDeviceLockState::kAnyThread;

  void Add(uint32_t thread) {
    if (!thread || m_count == kAny || std::find(m_threads, m_threads + m_count, thread) != m_threads + m_count)
      return;
    if (m_count == kCapacity) {
      m_count = kAny;
      return;
    }
    m_threads[m_count++] = thread;
  }
  void AddOwner(HWND window) {
    if (window)
      Add(GetWindowThreadProcessId(window, nullptr));
  }
  // Windows of this process only: no other process's thread calls Glide.
  void AddProcessOwner(HWND window) {
    DWORD process = 0;
    const DWORD thread = window ? GetWindowThreadProcessId(window, &process) : 0;
    if (process == GetCurrentProcessId())
      Add(thread);
  }
  void AddTopLevelOwners() { EnumWindows(AddTopLevelOwner, reinterpret_cast<LPARAM>(this)); }

  uint32_t count() const { return m_count; }
  const uint32_t* threads() const { return m_threads; }

private:
  static BOOL CALLBACK AddTopLevelOwner(HWND window, LPARAM self) {
    reinterpret_cast<LendThreads*>(self)->AddProcessOwner(window);
    return TRUE;
  }

  uint32_t m_threads[kCapacity] = {};
  uint32_t m_count = 0;
};

}  // namespace

void GlideDeviceLock::Acquire(GlideDeviceLockState& state) {
  std::atomic<uint32_t>& owner = state.owner;
  const uint32_t self = GetCurrentThreadId();
  // Held by this thread already, as by the export a draw runs in: the outer
  // guard releases it. Only this thread stores its own id, so a plain load
  // tells, and a nested guard costs no locked instruction.
  if (owner.load(std::memory_order_relaxed) == self)
    return;
  uint32_t expected = 0;
  if (!owner.compare_exchange_strong(expected, self, std::memory_order_acquire)) {
    // Asked once: the answers hold for as long as this call waits. Messages
    // run while it waits are answered in frames of their own. A lend that
    // opened after this wait began is not the one whose message this
    // thread answers.
    int answering = -1;
    const uint32_t lastSerial = state.m_lastSerial.load(std::memory_order_acquire);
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
      if (answering != 1)
        return false;
      const uint32_t depth = state.m_depth.load(std::memory_order_acquire);
      if (depth == 0)
        return false;
      if (depth > GlideDeviceLockState::kDepth)
        return true;
      const GlideDeviceLockState::Lend& lend = state.m_lends[depth - 1];
      const uint32_t sequence = lend.sequence.load(std::memory_order_acquire);
      if (sequence & 1)
        return false;
      const uint32_t serial = lend.serial.load(std::memory_order_relaxed);
      const uint32_t count = lend.count.load(std::memory_order_relaxed);
      bool named = count == GlideDeviceLockState::kAnyThread;
      for (uint32_t i = 0; !named && i < std::min(count, GlideDeviceLockState::kThreads); i++)
        named = lend.threads[i].load(std::memory_order_relaxed) == self;
      std::atomic_thread_fence(std::memory_order_acquire);
      if (lend.sequence.load(std::memory_order_relaxed) != sequence)
        return false;
      return named && int32_t(serial - lastSerial) <= 0;
    });
  }
  m_owner = &owner;
}

template <typename Accept>
uint32_t GlideDeviceLock::TakeWhenFree(std::atomic<uint32_t>& owner, uint32_t threadId, Accept&& accept) {
  // Rounds of spinning with a pause; between the first rounds the processor
  // goes to another thread for a moment, later ones wait in the kernel for
  // a millisecond, and the messages sent to this thread's windows meanwhile
  // run: the holder may be waiting on one. Most holds end within the spin;
  // a lend around a display-mode switch lasts hundreds of milliseconds.
  constexpr int kSpinsPerRound = 1999;
  constexpr int kYieldingRounds = 4;
  for (int round = 0;; round++) {
    for (int i = 0; i < kSpinsPerRound; i++) {
      _mm_pause();
      uint32_t seen = owner.load(std::memory_order_relaxed);
      if (accept(seen) && owner.compare_exchange_strong(seen, threadId, std::memory_order_acquire))
        return seen;
    }
    if (round < kYieldingRounds) {
      SwitchToThread();
      takeSentMessages();
    } else {
      waitTakingSentMessages(nullptr, 1);
    }
  }
}

void GlideDeviceLend::Open(GlideDeviceLockState& state, HWND window, GlideLendReach reach) {
  const uint32_t self = GetCurrentThreadId();
  if (state.owner.load(std::memory_order_relaxed) != self)
    return;
  LendThreads threads;
  threads.AddOwner(window);
  if (reach == GlideLendReach::Focus) {
    threads.AddOwner(GetFocus());
    threads.AddOwner(GetActiveWindow());
    threads.AddProcessOwner(GetForegroundWindow());
  } else if (reach == GlideLendReach::DisplayModes) {
    threads.AddTopLevelOwners();
  }
  // Only the holder writes the lends; a waiting thread reads them after it
  // saw the lending value, which is stored last.
  const uint32_t depth = state.m_depth.load(std::memory_order_relaxed);
  const uint32_t serial = state.m_lastSerial.load(std::memory_order_relaxed) + 1;
  if (depth < GlideDeviceLockState::kDepth) {
    GlideDeviceLockState::Lend& lend = state.m_lends[depth];
    const uint32_t sequence = lend.sequence.load(std::memory_order_relaxed);
    lend.sequence.store(sequence + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    lend.serial.store(serial, std::memory_order_relaxed);
    lend.count.store(threads.count(), std::memory_order_relaxed);
    for (uint32_t i = 0; i < threads.count() && i < LendThreads::kCapacity; i++)
      lend.threads[i].store(threads.threads()[i], std::memory_order_relaxed);
    lend.sequence.store(sequence + 2, std::memory_order_release);
  }
  state.m_depth.store(depth + 1, std::memory_order_relaxed);
  state.m_lastSerial.store(serial, std::memory_order_release);
  state.owner.store(self | GlideDeviceLock::kLending, std::memory_order_release);
  m_state = &state;
  m_self = self;
}

void GlideDeviceLend::Close() {
  // An entry lent the device gives back the lending value when it leaves;
  // one that lends it on in turn gives back its own value first.
  std::atomic<uint32_t>& owner = m_state->owner;
  const uint32_t lending = m_self | GlideDeviceLock::kLending;
  uint32_t expected = lending;
  if (!owner.compare_exchange_strong(expected, m_self, std::memory_order_acquire))
    GlideDeviceLock::TakeWhenFree(owner, m_self, [&](uint32_t seen) { return seen == lending; });
  m_state->m_depth.store(m_state->m_depth.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
}

}  // namespace vexa
