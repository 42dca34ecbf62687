#pragma once

#include <windows.h>

#include <array>
#include <atomic>
#include <cstdint>

namespace vexa {

// What a lend's call may send messages to, and so which threads it may be
// waiting on (see GlideDeviceLend).
enum class GlideLendReach {
  // The thread of the window the call works on: its style, place or
  // procedure.
  Window,
  // Also the threads of the windows that lose the focus and the
  // activation: a focus change with the threads' input joined.
  Focus,
  // Also the threads of this process's top-level windows, to which a
  // display-mode change sends WM_DISPLAYCHANGE.
  DisplayModes,
};

// The Glide device lock's word and, for each lend open on it, the threads
// that lend admits; one per device. Only the holder writes the lends.
class GlideDeviceLockState {
public:
  // The id of the thread that works on the device, 0 when none does, or a
  // lender's id with GlideDeviceLock::kLending set while the holder is
  // inside a call that may wait for other threads' windows.
  std::atomic<uint32_t> owner = 0;

  // Enough for a game's threads with windows; a lend that would name more
  // admits any thread that answers a sent message.
  static constexpr uint32_t kThreads = 8;
  static constexpr uint32_t kAnyThread = ~0u;

private:
  friend class GlideDeviceLock;
  friend class GlideDeviceLend;

  // Lends nest when a lent entry lends in turn; deeper ones than this admit
  // any thread that answers a sent message.
  static constexpr uint32_t kDepth = 4;

  // Written by its lender before the lend is published, read by waiting
  // threads; the sequence is odd while it is written.
  struct Lend {
    std::atomic<uint32_t> sequence = 0;
    // Of this lock's lends, in the order they opened.
    std::atomic<uint32_t> serial = 0;
    std::atomic<uint32_t> count = 0;
    std::array<std::atomic<uint32_t>, kThreads> threads = {};
  };

  std::atomic<uint32_t> m_depth = 0;
  std::atomic<uint32_t> m_lastSerial = 0;
  std::array<Lend, kDepth> m_lends;
};

// The Glide device lock: a spin lock owned by a thread id, re-entrant for
// its owner, used only when glide.multithread is on. Only the outermost
// guard of a thread releases it; an uncontended acquisition is one
// compare-exchange and no kernel object is ever involved. A thread that
// waits for it takes the messages sent to its windows meanwhile: the holder
// may be sending it one (a render thread opening the output on the window
// of the game's main thread), and neither could go on otherwise. A wait
// that outlasts a short spin goes on in the kernel, still woken by those
// messages: a lend may last a display-mode switch. Windows and Wine both
// hand out thread ids in steps of four, so no id has the kLending bit.
class GlideDeviceLock {
public:
  static constexpr uint32_t kLending = 1;

  // Inline, so a game that leaves the lock off pays one branch per call.
  GlideDeviceLock(GlideDeviceLockState& state, bool enabled) {
    if (enabled)
      Acquire(state);
  }
  ~GlideDeviceLock() {
    if (m_owner)
      m_owner->store(m_released, std::memory_order_release);
  }

  GlideDeviceLock(const GlideDeviceLock&) = delete;
  GlideDeviceLock& operator=(const GlideDeviceLock&) = delete;

  // Whether this guard works on the device as part of a call that lent it
  // the lock, on another thread or on this one (see GlideDeviceLend): that
  // call is stopped half-way, and what it works on must stay whole.
  bool Lent() const { return m_released != 0; }

private:
  friend class GlideDeviceLend;

  void Acquire(GlideDeviceLockState& state);
  // Waits until the owner word holds a value that `accept` allows this
  // thread to take, takes it and returns it, taking the messages sent to
  // the thread's windows meanwhile.
  template <typename Accept>
  static uint32_t TakeWhenFree(std::atomic<uint32_t>& owner, uint32_t threadId, Accept&& accept);

  std::atomic<uint32_t>* m_owner = nullptr;
  // What the owner word goes back to: 0, or the lending value taken.
  uint32_t m_released = 0;
};

// Marks a call of the lock's holder that may send messages to other
// threads' windows and wait for their answer: window placement and style,
// display modes, the window procedure's replacement, keyboard focus. A
// thread that the call may be waiting on (see GlideLendReach), while it
// runs a message sent to it (a window procedure calling Glide on WM_SIZE
// or WM_DISPLAYCHANGE), enters the device as part of the holder's call, as
// the window's own thread would if the holder owned the window. Any other
// thread waits, and so does one whose wait for the lock began before the
// lend: the message it answers is not the call's. At the end the holder
// waits, taking its sent messages, until every such entry has left: one
// thread at a time works on the device. The holder touches nothing of the
// device between the two. Without the lock held by this thread it does
// nothing.
class GlideDeviceLend {
public:
  GlideDeviceLend(GlideDeviceLockState& state, bool enabled, HWND window, GlideLendReach reach) {
    if (enabled)
      Open(state, window, reach);
  }
  ~GlideDeviceLend() {
    if (m_state)
      Close();
  }

  GlideDeviceLend(const GlideDeviceLend&) = delete;
  GlideDeviceLend& operator=(const GlideDeviceLend&) = delete;

private:
  void Open(GlideDeviceLockState& state, HWND window, GlideLendReach reach);
  void Close();

  GlideDeviceLockState* m_state = nullptr;
  uint32_t m_self = 0;
};

}  // namespace vexa
