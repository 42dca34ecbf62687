#pragma once

#include <windows.h>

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
  // leave the device: long enough for a buffer swap or an output closed
  // behind frames of states new to a software driver on two loaded cores
  // (over 400 ms there, and a device left then ended the process by force),
  // but a game's end must not wait on a thread that may never come out.
  // The wait runs before the process's threads are cut, so Wine's time
  // limit for the end does not count it.
  static constexpr std::chrono::milliseconds kExitWait{2000};

  // One export's stay in the device, counted from before the device is read
  // until the export returns: the exit callback takes the device away, then
  // waits for the count to fall to zero, so either it sees this stay or
  // this stay sees no device. With glide.multithread off only one thread
  // may be inside at a time and the count is kept with plain stores, which
  // cost a draw nothing; the exit callback waits for them to be seen (see
  // ReleaseBeforeExit). With it on, the count is atomic and ordered before
  // the device is read. Only a thread's outermost stay counts: an export
  // that another export calls on the same thread runs on the device the
  // outer one read, so an end between the two neither waits for it nor
  // parks it inside.
  class Entry {
  public:
    // Creating builds the device first when there is none (see Create).
    enum class Mode { Existing, Creating };

    explicit Entry(GlideDeviceSlot& slot, Mode mode = Mode::Existing) noexcept
    : m_slot(slot), m_shared(slot.m_sharedEntries.load(std::memory_order_relaxed)) {
      const Entry* outer = OuterEntry();
      if (outer && &outer->m_slot == &slot) {
        m_device = outer->m_device;
        m_nested = true;
        return;
      }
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
      // A thread inside another slot's stay counts this one on its own.
      if (!outer) {
        SetOuterEntry(this);
        m_outermost = true;
      }
    }
    ~Entry() {
      if (m_nested)
        return;
      if (m_outermost)
        SetOuterEntry(nullptr);
      if (m_device)
        Count(-1);
    }

    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;

    // Null without a device: the export answers at once.
    GlideDevice* Device() const { return m_device; }

  private:
    // The exit callback asks whether its own thread is inside.
    friend class GlideDeviceSlot;

    // Counts the stay and reads the device; no stay without one.
    void Enter() noexcept {
      Count(1);
      std::atomic_signal_fence(std::memory_order_seq_cst);
      m_device = m_slot.m_device.load(std::memory_order_seq_cst);
      if (!m_device)
        Count(-1);
    }

    void Count(int32_t step) noexcept {
      std::atomic<uint32_t>& entries = m_slot.m_entries;
      if (m_shared)
        entries.fetch_add(uint32_t(step), std::memory_order_seq_cst);
      else
        entries.store(entries.load(std::memory_order_relaxed) + uint32_t(step), std::memory_order_release);
    }

    GlideDeviceSlot& m_slot;
    bool m_shared;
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

  // The calling thread's outermost Entry, if any, in a Win32 TLS slot that
  // is read and written straight in the thread's environment block, where
  // TlsGetValue finds it too: the compiler's thread_local goes through
  // TlsGetValue with this toolchain, some 10 ns a call under Wine, twice an
  // export.
  static const Entry* OuterEntry() noexcept;
  static void SetOuterEntry(const Entry* entry) noexcept;
  // Where TlsSlots lies in the thread environment block.
  static constexpr size_t kTlsSlotsOffset = sizeof(void*) == 8 ? 0x1480 : 0xE10;
  static constexpr DWORD kTlsSlotsInBlock = 64;
  // The slot, given back when the library is freed.
  struct StayIndex {
    const DWORD index = TlsAlloc();
    ~StayIndex() {
      if (index != TLS_OUT_OF_INDEXES)
        TlsFree(index);
    }
  };
  static const StayIndex s_stayIndex;

  // What every export reads and writes first.
  std::atomic<GlideDevice*> m_device = nullptr;
  // Threads inside the device now (see Entry).
  std::atomic<uint32_t> m_entries = 0;
  // glide.multithread of the device.
  std::atomic<bool> m_sharedEntries = false;
  // The thread that ends the process, once the exit callback ran.
  std::atomic<uint32_t> m_endingThread = 0;
  const GLIDEAPI m_api;
  std::mutex m_mutex;
};

inline const GlideDeviceSlot::StayIndex GlideDeviceSlot::s_stayIndex;

inline const GlideDeviceSlot::Entry* GlideDeviceSlot::OuterEntry() noexcept {
  const DWORD index = s_stayIndex.index;
  if (index < kTlsSlotsInBlock)
    return *(reinterpret_cast<const Entry* const*>(reinterpret_cast<const uint8_t*>(NtCurrentTeb()) + kTlsSlotsOffset) +
             index);
  // Slots past the block's own, and none at all.
  return index == TLS_OUT_OF_INDEXES ? nullptr : static_cast<const Entry*>(TlsGetValue(index));
}

inline void GlideDeviceSlot::SetOuterEntry(const Entry* entry) noexcept {
  const DWORD index = s_stayIndex.index;
  if (index < kTlsSlotsInBlock)
    *(reinterpret_cast<const Entry**>(reinterpret_cast<uint8_t*>(NtCurrentTeb()) + kTlsSlotsOffset) + index) = entry;
  else if (index != TLS_OUT_OF_INDEXES)
    TlsSetValue(index, const_cast<Entry*>(entry));
}

}  // namespace vexa
