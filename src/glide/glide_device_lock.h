#pragma once

#include <atomic>
#include <cstdint>

namespace vexa {

// The Glide device lock: a spin lock owned by a thread id, re-entrant for
// its owner, used only when glide.multithread is on. Only the outermost
// guard of a thread releases it; an uncontended acquisition is one
// compare-exchange and no kernel object is ever involved. A thread that
// waits for it takes the messages sent to its windows meanwhile: the holder
// may be sending it one (a render thread opening the output on the window
// of the game's main thread), and neither could go on otherwise.
//
// The owner word holds the id of the thread that works on the device, 0
// when none does, or a lender's id with kLending set while the holder is
// inside a call that may wait for other threads' windows (see
// GlideDeviceLend). Windows and Wine both hand out thread ids in steps of
// four, so no id has that bit.
class GlideDeviceLock {
public:
  static constexpr uint32_t kLending = 1;

  // Inline, so a game that leaves the lock off pays one branch per call.
  GlideDeviceLock(std::atomic<uint32_t>& owner, bool enabled) {
    if (enabled)
      Acquire(owner);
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

  void Acquire(std::atomic<uint32_t>& owner);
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
// thread that runs such a message (a window procedure calling Glide on
// WM_SIZE or WM_DISPLAYCHANGE) enters the device as part of the holder's
// call, as the window's own thread would if the holder owned the window;
// any other thread still waits. At the end the holder waits, taking its
// sent messages, until every such entry has left: one thread at a time
// works on the device. The holder touches nothing of the device between
// the two. Without the lock held by this thread it does nothing.
class GlideDeviceLend {
public:
  GlideDeviceLend(std::atomic<uint32_t>& owner, bool enabled) {
    if (enabled)
      Open(owner);
  }
  ~GlideDeviceLend() {
    if (m_owner)
      Close();
  }

  GlideDeviceLend(const GlideDeviceLend&) = delete;
  GlideDeviceLend& operator=(const GlideDeviceLend&) = delete;

private:
  void Open(std::atomic<uint32_t>& owner);
  void Close();

  std::atomic<uint32_t>* m_owner = nullptr;
  uint32_t m_self = 0;
};

}  // namespace vexa
