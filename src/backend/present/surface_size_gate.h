#pragma once

#include <cstdint>
#include <mutex>

namespace vexa {

// Keeps a window's size from changing between the surface read a swap
// chain's extent comes from and the swap chain's creation. Win32 surfaces
// allow exactly the window's size, checked again at the creation, and any
// thread of a game may resize the window at any moment; the window's own
// thread carries every resize out, between WM_WINDOWPOSCHANGING and
// WM_WINDOWPOSCHANGED, so a hook there and the creation take turns here.
//
// The window's thread waits for a creation, which is short and waits for
// nobody. A creation waits for a resize only briefly, then gives way: the
// window's thread may, in the middle of its resize, wait for the very
// thread that makes the swap chain (an answer to a message it sent, a
// Glide call of its window procedure), and that frame is better skipped
// than stalled. A resize long under way (a loaded machine's window thread
// waiting for the display server, or one whose WM_WINDOWPOSCHANGED another
// hook kept) holds creations back no longer.
class SurfaceSizeGate {
public:
  struct Bounds {
    // How long a resize waits for a creation.
    uint32_t resizeWaitMs = 2000;
    // How long a creation waits for a resize before it gives way.
    uint32_t creationWaitMs = 20;
    // How long a resize may hold creations back.
    uint32_t resizeHoldMs = 2000;
  };

  SurfaceSizeGate() : SurfaceSizeGate(Bounds{}) {}
  explicit SurfaceSizeGate(Bounds bounds);
  ~SurfaceSizeGate();

  SurfaceSizeGate(const SurfaceSizeGate&) = delete;
  SurfaceSizeGate& operator=(const SurfaceSizeGate&) = delete;

  // On the window's thread, once the size is about to change: waits for a
  // creation on another thread to end, taking the messages sent to this
  // thread meanwhile (the creating thread may wait on one).
  void beginResize();
  // On the window's thread, once the size has changed; nothing when this
  // thread began no resize.
  void endResize();
  // On any thread, once the hook is gone: the end of a resize under way
  // would reach the window's procedure without it.
  void forgetResize();

  // Taken by a thread around its surface read and its swap chain's
  // creation. Its wait takes no sent messages: the creating thread holds
  // the presenter's locks, which a message's window procedure calling into
  // the library would take again.
  class Creation {
  public:
    explicit Creation(SurfaceSizeGate& gate);
    ~Creation();
    Creation(const Creation&) = delete;
    Creation& operator=(const Creation&) = delete;

    // The window is in the middle of a resize on another thread (or another
    // swap chain of the library is being made): no swap chain is to be
    // made now, the next frame tries again.
    bool windowResizing() const { return !m_held; }

  private:
    SurfaceSizeGate& m_gate;
    bool m_held = false;
  };

private:
  // Waits until `free` answers true under the lock, or the bound passes;
  // the lock is held on return either way.
  template <typename Free>
  bool waitUntil(std::unique_lock<std::mutex>& lock, uint32_t boundMs, bool takeSentMessages, Free free);
  void opened();

  const Bounds m_bounds;
  std::mutex m_mutex;
  // Set whenever the state may let a waiter in; manual reset.
  void* m_changed = nullptr;
  uint32_t m_resizeThread = 0;
  uint64_t m_resizeBegan = 0;
  uint32_t m_creationThread = 0;
};

}  // namespace vexa
