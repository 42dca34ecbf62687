#include "glide/glide_device_slot.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "glide/glide_device.h"
#include "glide/glide_export_guard.h"
#include "glide/glide_game_memory.h"
#include "glide/glide_log.h"
#include "util/error.h"
#include "util/process_exit.h"
#include "util/sent_messages.h"

namespace vexa {

class GlideDeviceSlot::Hold {
public:
  explicit Hold(GlideDeviceSlot& slot) : m_slot(slot), m_lock(slot.m_mutex) {
    slot.m_holder.store(GetCurrentThreadId(), std::memory_order_relaxed);
  }
  ~Hold() { m_slot.m_holder.store(0, std::memory_order_relaxed); }

  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;

private:
  GlideDeviceSlot& m_slot;
  std::lock_guard<std::mutex> m_lock;
};

GlideDevice* GlideDeviceSlot::Create() {
  if (GlideDevice* device = m_device.load(std::memory_order_acquire))
    return device;
  // An export the device's construction led back into on this thread has
  // no device yet, and must not take the slot a second time.
  if (m_holder.load(std::memory_order_relaxed) == GetCurrentThreadId())
    return nullptr;
  {
    const Hold hold(*this);
    if (GlideDevice* device = m_device.load(std::memory_order_acquire))
      return device;
    // No device after the exit callback took it: the process is ending.
    if (m_endingThread.load(std::memory_order_acquire))
      return nullptr;

    try {
      // GlideDevice is aligned to 64 bytes, which new honours.
      GlideDevice* device = new GlideDevice(m_api);
      m_sharedEntries.store(device->Options().multithread, std::memory_order_relaxed);
      m_device.store(device, std::memory_order_seq_cst);
      // Once for the library: a device made again after a shutdown is this
      // slot's too.
      static std::once_flag hooked;
      // A second thread ending the process waits for the release: its own
      // waits, then the output's close and the work's end, which took over
      // 4 s beside other Wine programs on a loaded machine.
      std::call_once(hooked, [this] {
        if (!callBeforeProcessExit([](void* slot) { static_cast<GlideDeviceSlot*>(slot)->ReleaseBeforeExit(); },
                                   this, 5 * kExitWait))
          GlideLogDebug("The Glide library could take no ExitProcess entry: its device is left to the process's end");
      });
      return device;
    } catch (const VexaError& e) {
      GlideLogErr(e.message());
    } catch (...) {
      GlideLogExportException("Glide device creation");
      return nullptr;
    }
  }
  // With the slot let go: the end looks into it.
  std::exit(1);
}

namespace {

// Polls done until it holds or the deadline passes, a millisecond apart or
// as soon as a message is sent to this thread, which is then answered.
// done may move the deadline.
template <typename Done>
bool WaitUntil(const std::chrono::steady_clock::time_point& deadline, bool takeSentMessages, Done&& done) {
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline)
      return false;
    if (takeSentMessages)
      waitTakingSentMessages(nullptr, 1);
    else
      Sleep(1);
  }
  return true;
}

}  // namespace

bool GlideDeviceSlot::Destroy() {
  const Hold hold(*this);
  GlideDevice* device = m_device.load(std::memory_order_acquire);
  if (!device)
    return true;
  const uint32_t stays = m_stays.load(std::memory_order_relaxed);
  {
    // The check and the close are one hold of the lock: between the two,
    // another thread's open could set out to change the output and lend the
    // lock around a window call, and the close would free the output under
    // that call.
    const GlideDeviceLock lock = device->Lock();
    if (device->OutputChanging())
      return false;
    m_device.store(nullptr, std::memory_order_seq_cst);
    CountStaysAnew();
    m_destroying = device;
    m_destroyingStays = stays;
    device->CloseOutput();
  }
  const bool left = WaitForOtherStays(stays, std::chrono::steady_clock::now() + kExitWait, true);
  m_destroying = nullptr;
  if (!left) {
    GlideLogWarn("A game thread is still inside the Glide device at grGlideShutdown: the device is left to the "
                 "process's end");
    return true;
  }
  delete device;
  // Nor the instance kept for the next device: an end the library does not
  // hear of would leave it to the host's own clean-up at the process's
  // end, which Wine cuts off after a second. The next device makes another.
  GlideReleaseKeptInstance();
  return true;
}

void GlideDeviceSlot::CountStaysAnew() {
  const uint32_t current = m_stays.load(std::memory_order_relaxed);
  for (uint32_t step = 1; step < kStayCounts; step++) {
    const uint32_t next = (current + step) % kStayCounts;
    if (m_stayCounts[next].load(std::memory_order_seq_cst) == 0) {
      m_stays.store(next, std::memory_order_seq_cst);
      return;
    }
  }
}

bool GlideDeviceSlot::WaitForOtherStays(uint32_t stays, std::chrono::steady_clock::time_point deadline,
                                        bool takeSentMessages, GlideDevice* working,
                                        std::chrono::milliseconds bound) {
  const uint32_t own = m_threadInside.get() == stays + 1 ? 1 : 0;
  std::atomic<uint32_t>& count = m_stayCounts[stays];
  // An entry counted with a plain store may still sit in its processor's
  // store buffer, and has read the device before the slot was cleared. The
  // flush makes it seen on Windows; under Wine it is a stub, so the count
  // must also read the same after a yield, far longer than a processor
  // holds a store back (a thread switched out meanwhile has its stores
  // seen).
  FlushProcessWriteBuffers();
  const auto latest = deadline + kExitWorkWait;
  return WaitUntil(deadline, takeSentMessages, [&] {
    if (working && working->WorkInFlight())
      deadline = std::max(deadline, std::min(latest, std::chrono::steady_clock::now() + bound));
    if (count.load(std::memory_order_seq_cst) != own)
      return false;
    Sleep(1);
    return count.load(std::memory_order_seq_cst) == own;
  });
}

void GlideDeviceSlot::ReleaseBeforeExit(std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  // The slot is busy while a device is made or destroyed. Once the device
  // is taken, neither can start again. This thread may hold it itself: a
  // window procedure that ends the process from a message the destruction
  // sent, or the failed construction's end. That never comes back to let it
  // go, and the device is whole there (see Destroy).
  std::unique_lock lock(m_mutex, std::defer_lock);
  if (m_holder.load(std::memory_order_relaxed) == GetCurrentThreadId()) {
    GlideLogDebug("The process ends on the thread that makes or destroys the Glide device: the end does not wait "
                  "for that");
  } else if (!WaitUntil(deadline, false, [&] { return lock.try_lock(); })) {
    GlideLogInfo("The Glide device is being made or destroyed at exit: it is left to the process's end");
    return;
  }
  m_endingThread.store(GetCurrentThreadId(), std::memory_order_release);
  GlideGameMemory::KeepToProcessEnd();
  GlideDevice* device = m_device.exchange(nullptr, std::memory_order_seq_cst);
  uint32_t stays = m_stays.load(std::memory_order_relaxed);
  // An end from inside Destroy on this thread: it never comes back to
  // delete the device it took.
  if (!device) {
    device = std::exchange(m_destroying, nullptr);
    stays = m_destroyingStays;
  }
  if (lock.owns_lock())
    lock.unlock();
  // The instance kept for a next device goes with the device, or alone
  // after a shutdown: the library's detach may not call the driver.
  if (!device) {
    GlideReleaseKeptInstance();
    return;
  }
  const bool own = m_threadInside.get() != 0;
  if (!WaitForOtherStays(stays, deadline, false, device, wait)) {
    GlideLogInfo("A game thread is inside the Glide device at exit: the device is left to the process's end");
    return;
  }
  // From inside an open, say, which never goes on with the output.
  device->CloseOutput();
  device->StopHostWork();
  delete device;
  GlideReleaseKeptInstance();
  GlideLogDebug(own ? "The Glide device was released at the process's end, which came from inside a Glide call"
                    : "The Glide device was released at the process's end");
}

void GlideDeviceSlot::ParkWhileEnding() const {
  const uint32_t ending = m_endingThread.load(std::memory_order_acquire);
  if (!ending || ending == GetCurrentThreadId())
    return;
  while (true)
    waitTakingSentMessages(nullptr, INFINITE);
}

}  // namespace vexa
