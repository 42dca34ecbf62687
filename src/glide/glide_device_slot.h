#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>

#include "glide/glide_types.h"

namespace vexa {

class GlideDevice;

// The one device of a library. Exports reach it through an Entry; the
// exports that create one share Create, which builds a single device even
// when two game threads race into it. Every export writes the slot's entry
// count: the slot has cache lines of its own, so that no variable another
// thread writes shares one with it.
class alignas(64) GlideDeviceSlot {
public:
  // How long the exit callback waits for the slot and for a game thread to
  // leave the device: long enough for a buffer swap paced by a frame of
  // states new to a software driver, but a game's end must not wait on a
  // thread that may never come out.
  static constexpr std::chrono::milliseconds kExitWait{400};

  // One export's stay in the device, counted from before the device is read
  // until the export returns: the exit callback takes the device away, then
  // waits for the count to fall to zero, so either it sees this stay or
  // this stay sees no device. Both sides order their write before their
  // read with a full barrier (a locked read-modify-write on the count, a
  // sequentially consistent exchange of the device), on every system and
  // whatever glide.multithread says: a process-wide store flush is a stub
  // under Wine, and two game threads counting with plain stores lose
  // counts. Only a thread's outermost stay counts: an export that another
  // export calls on the same thread runs on the device the outer one read,
  // so an end between the two neither waits for it nor parks it inside.
  class Entry {
  public:
    // Creating builds the device first when there is none (see Create).
    enum class Mode { Existing, Creating };

    explicit Entry(GlideDeviceSlot& slot, Mode mode = Mode::Existing) noexcept : m_slot(slot) {
      Stay& stay = t_stay;
      if (stay.depth && stay.slot == &slot) {
        stay.depth++;
        m_device = stay.device;
        m_nested = true;
        return;
      }
      Enter();
      if (!m_device && mode == Mode::Creating && slot.Create())
        Enter();
      if (!m_device) {
        slot.ParkWhileEnding();
        return;
      }
      // A thread inside another slot's stay counts this one on its own.
      if (!stay.depth) {
        stay = {&slot, m_device, 1};
        m_outermost = true;
      }
    }
    ~Entry() {
      if (m_nested) {
        t_stay.depth--;
        return;
      }
      if (m_outermost)
        t_stay.depth = 0;
      if (m_device)
        m_slot.m_entries.fetch_sub(1, std::memory_order_release);
    }

    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;

    // Null without a device: the export answers at once.
    GlideDevice* Device() const { return m_device; }

  private:
    // Counts the stay and reads the device; no stay without one.
    void Enter() noexcept {
      std::atomic<uint32_t>& entries = m_slot.m_entries;
      entries.fetch_add(1, std::memory_order_seq_cst);
      m_device = m_slot.m_device.load(std::memory_order_seq_cst);
      if (!m_device)
        entries.fetch_sub(1, std::memory_order_release);
    }

    GlideDeviceSlot& m_slot;
    GlideDevice* m_device = nullptr;
    bool m_nested = false;
    bool m_outermost = false;
  };

  explicit GlideDeviceSlot(GLIDEAPI api) : m_api(api) {}

  GlideDeviceSlot(const GlideDeviceSlot&) = delete;
  GlideDeviceSlot& operator=(const GlideDeviceSlot&) = delete;

  // The device without a counted stay, for a caller that no exit can race:
  // a test looking at what the exports built.
  GlideDevice* Get() const { return m_device.load(std::memory_order_acquire); }


  // Destroys the device, if any; the next Create builds a new one.
  void Destroy();

  // As the process begins to end, on its ending thread while the others
  // still run: the device is taken away from the exports, and once no game
  // thread is inside it, released (its output closed, its work finished),
  // so that neither a thread cut off inside the driver nor the driver's own
  // clean-up at the host's exit finds it alive. The ending thread's own
  // stay, when it ends the process from inside an export, is not waited
  // for: that export never returns. Memory whose address the game holds
  // stays (see GlideGameMemory). A thread that reaches an export from then
  // on waits there for the end. When the slot or the device stays busy for
  // `wait`, the device is left to the process's end, as if the library had
  // not heard of it. Either way the log says so, at debug level for a
  // release.
  void ReleaseBeforeExit(std::chrono::milliseconds wait = kExitWait);

private:
  // The device, built first when there is none; exports reach it through
  // an Entry that creates. A device that cannot be built ends the process
  // with exit code 1 after logging why: the game cannot run without one and
  // would only crash further on. Null only when construction failed in a
  // way that is not a backend failure, which is logged too, or when the
  // process is ending.
  GlideDevice* Create();

  // A thread other than the ending one, reaching the device after the exit
  // callback took it away, waits to be ended with the process; it still
  // answers messages sent to its windows, which the release may need.
  void ParkWhileEnding() const;

  // The calling thread's outermost stay in a slot, if any; zero before its
  // first, as thread storage begins.
  struct Stay {
    const GlideDeviceSlot* slot;
    GlideDevice* device;
    uint32_t depth;
  };
  static inline thread_local Stay t_stay;

  // What every export reads and writes first.
  std::atomic<GlideDevice*> m_device = nullptr;
  // Threads inside the device now (see Entry).
  std::atomic<uint32_t> m_entries = 0;
  // The thread that ends the process, once the exit callback ran.
  std::atomic<uint32_t> m_endingThread = 0;
  const GLIDEAPI m_api;
  std::mutex m_mutex;
};

}  // namespace vexa
