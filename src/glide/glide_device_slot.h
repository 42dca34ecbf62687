#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>

#include "glide/glide_types.h"
#include "util/thread_word.h"

namespace vexa {

class GlideDevice;

// The one device of a library. Exports reach it through an Entry; the
// exports that create one share Create, which builds a single device even
// when two game threads race into it. Every export writes the slot's entry
// count: the slot has cache lines of its own, so that no variable another
// thread writes shares one with it.
class alignas(64) GlideDeviceSlot {
public:
  // How long the exit callback waits for the slot, and it and Destroy for a
  // game thread to leave the device: long enough for a buffer swap or an
  // output closed behind frames of states new to a software driver on two
  // loaded cores (over 400 ms there, and a device left then ended the
  // process by force), but a game's end must not wait on a thread that may
  // never come out.
  // The wait runs before the process's threads are cut, so Wine's time
  // limit for the end does not count it.
  static constexpr std::chrono::milliseconds kExitWait{2000};
  // How long past kExitWait the end waits at most for a game thread while
  // the device still has work in flight (see WaitForOtherStays): as long
  // as the submission queue gives a software driver's submission before it
  // calls the GPU hung. A driver call that never returns keeps the work in
  // flight for good; the end must not wait for it.
  static constexpr std::chrono::seconds kExitWorkWait{60};

  // One export's stay in the device, counted from before the device is read
  // until the export returns: the exit callback and Destroy take the device
  // away, then wait for the count to fall to zero, so either they see this
  // stay or this stay sees no device. With glide.multithread off only one thread
  // may be inside at a time and the count is kept with plain stores, which
  // cost a draw nothing; the exit callback waits for them to be seen (see
  // ReleaseBeforeExit). With it on, the count is atomic and ordered before
  // the device is read. Each device has a count of its own: a stay that
  // never ends (a thread unwound past its export) costs the destruction of
  // the device it stayed in one wait, and no later device any. Only a
  // thread's outermost stay counts: an export
  // that another export calls on the same thread (from the game's window
  // procedure, say) is covered by the outer stay, so an end between the two
  // neither waits for it nor parks it inside. It reads the device as the
  // slot holds it then, which the end may have taken.
  class Entry {
  public:
    // Creating builds the device first when there is none (see Create).
    enum class Mode { Existing, Creating };

    explicit Entry(GlideDeviceSlot& slot, Mode mode = Mode::Existing) noexcept
    : m_slot(slot), m_nested(slot.m_threadInside.get() != 0) {
      if (m_nested) {
        m_device = slot.m_device.load(std::memory_order_acquire);
        return;
      }
      m_shared = slot.m_sharedEntries.load(std::memory_order_relaxed);
      Enter();
      if (!m_device && mode == Mode::Creating && slot.Create()) {
        // A new device may count entries the other way.
        m_shared = slot.m_sharedEntries.load(std::memory_order_relaxed);
        Enter();
      }
      if (!m_device) {
        slot.ParkWhileEnding();
        return;
      }
      slot.m_threadInside.set(m_stays + 1);
    }
    ~Entry() {
      if (m_nested || !m_device)
        return;
      m_slot.m_threadInside.set(0);
      Count(-1);
    }

    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;

    // Null without a device: the export answers at once.
    GlideDevice* Device() const { return m_device; }

    // Whether another export of this thread is inside the device around
    // this one, and works on it.
    bool Nested() const { return m_nested; }

  private:
    // Counts the stay and reads the device; no stay without one. A stay
    // counted where the device read is no longer counted (its destruction
    // began meanwhile, and a new device may be there) counts again.
    void Enter() noexcept {
      while (true) {
        m_stays = m_slot.m_stays.load(std::memory_order_relaxed);
        Count(1);
        std::atomic_signal_fence(std::memory_order_seq_cst);
        m_device = m_slot.m_device.load(std::memory_order_seq_cst);
        if (m_device && m_slot.m_stays.load(std::memory_order_seq_cst) == m_stays)
          return;
        Count(-1);
        if (!m_device)
          return;
      }
    }

    void Count(int32_t step) noexcept {
      std::atomic<uint32_t>& entries = m_slot.m_stayCounts[m_stays];
      if (m_shared)
        entries.fetch_add(uint32_t(step), std::memory_order_seq_cst);
      else
        entries.store(entries.load(std::memory_order_relaxed) + uint32_t(step), std::memory_order_release);
    }

    GlideDeviceSlot& m_slot;
    const bool m_nested;
    bool m_shared = false;
    // Which of the slot's counts holds this stay.
    uint32_t m_stays = 0;
    GlideDevice* m_device = nullptr;
  };

  explicit GlideDeviceSlot(GLIDEAPI api) : m_api(api) {}

  GlideDeviceSlot(const GlideDeviceSlot&) = delete;
  GlideDeviceSlot& operator=(const GlideDeviceSlot&) = delete;

  // The device without a counted stay, for a caller that no exit can race:
  // a test looking at what the exports built.
  GlideDevice* Get() const { return m_device.load(std::memory_order_acquire); }

  // Destroys the device, if any; the next Create builds a new one. Not for
  // an export nested in another (see Entry::Nested), which still works on
  // the device. Under the device lock, taken without entering a lend that
  // opened after this call began, a call that opens or closes the output
  // (this one is inside a window procedure that call ran) refuses it:
  // false, and nothing changes. In the same hold the slot is cleared, so
  // that no stay begun from then on reads the device, and the output is
  // closed with the device whole; then, taking the messages sent to this
  // thread meanwhile (a thread
  // inside may be sending its windows one), the destruction waits up to
  // kExitWait for the stays other threads counted before, which may still
  // draw on it. Closing the output and the messages the wait takes run the
  // game's window procedures, and an end from there releases the device on
  // this thread (see ReleaseBeforeExit). A thread still inside after the
  // wait leaves the device to the process's end, logged: deleting it would
  // pull it from under that thread; the stays left inside it count for no
  // later device.
  bool Destroy();

  // As the process begins to end, on its ending thread while the others
  // still run: the device is taken away from the exports, and once no game
  // thread is inside it, released (its output closed, its work finished),
  // so that neither a thread cut off inside the driver nor the driver's own
  // clean-up at the host's exit finds it alive. The ending thread's own
  // stay, when it ends the process from inside an export, is not waited
  // for: that export never returns. Memory whose address the game holds
  // stays (see GlideGameMemory). A thread that reaches an export from then
  // on waits there for the end. When the slot or the device stays busy for
  // `wait` (counted, for a thread inside, from when the device has no work
  // in flight left: see WaitForOtherStays), the device is left to the
  // process's end, as if the library had not heard of it. An end on the thread that holds the slot (from inside
  // Create or Destroy) does not wait for itself and releases what the slot
  // holds, the device Destroy took among it. Each of these is logged, at
  // debug level for a release.
  void ReleaseBeforeExit(std::chrono::milliseconds wait = kExitWait);

private:
  // Holds m_mutex and notes the thread that does.
  class Hold;

  // The device, built first when there is none; exports reach it through
  // an Entry that creates. A device that cannot be built ends the process
  // with exit code 1 after logging why, with the slot let go: the game
  // cannot run without one and would only crash further on. Null only when
  // construction failed in a way that is not a backend failure, which is
  // logged too, when the process is ending, or on the thread that is
  // building the device already.
  GlideDevice* Create();

  // A thread other than the ending one, reaching the device after the exit
  // callback took it away, waits to be ended with the process; it still
  // answers messages sent to its windows, which the release may need.
  void ParkWhileEnding() const;

  // Whether no thread but this one is inside the device whose stays count
  // `stays` holds (see Entry) by the deadline; with takeSentMessages, the
  // messages sent to this thread's windows meanwhile are answered. With a
  // working device the deadline stays at least `bound` ahead while that
  // device has work in flight: a thread inside may be waiting for it (a
  // swap paced on frames that a software driver still compiles shaders for,
  // which on loaded cores has taken seconds), and such a thread comes out
  // once the work is done; kExitWorkWait at most.
  bool WaitForOtherStays(uint32_t stays, std::chrono::steady_clock::time_point deadline, bool takeSentMessages,
                         GlideDevice* working = nullptr, std::chrono::milliseconds bound = kExitWait);
  // Counts the stays of the next device in a count that holds none.
  void CountStaysAnew();

  // What every export reads and writes first.
  std::atomic<GlideDevice*> m_device = nullptr;
  // The device Destroy took from the slot and has not deleted yet, and the
  // count of its stays; read only by the thread that holds m_mutex.
  GlideDevice* m_destroying = nullptr;
  uint32_t m_destroyingStays = 0;
  // Threads inside a device (see Entry), one count per device: a count a
  // destruction gave up on is not used again while it holds a stay. When
  // all hold one, the devices share the last.
  static constexpr uint32_t kStayCounts = 8;
  std::array<std::atomic<uint32_t>, kStayCounts> m_stayCounts = {};
  // The count of the device in the slot.
  std::atomic<uint32_t> m_stays = 0;
  // glide.multithread of the device.
  std::atomic<bool> m_sharedEntries = false;
  // The thread that ends the process, once the exit callback ran.
  std::atomic<uint32_t> m_endingThread = 0;
  // The thread that holds m_mutex, or 0.
  std::atomic<uint32_t> m_holder = 0;
  // While the thread's outermost stay is inside the device (see Entry), one
  // more than the index of the count that holds it, else 0. A thread
  // unwound past its export (a structured exception, a longjmp) leaves it
  // set as it leaves that stay counted, and nothing that points into its
  // stack.
  ThreadWord m_threadInside;
  const GLIDEAPI m_api;
  std::mutex m_mutex;
};

}  // namespace vexa
