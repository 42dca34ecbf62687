#include "glide/glide_device_slot.h"

#include <windows.h>

#include <cstdlib>

#include "glide/glide_device.h"
#include "glide/glide_export_guard.h"
#include "glide/glide_game_memory.h"
#include "glide/glide_log.h"
#include "util/error.h"
#include "util/process_exit.h"

namespace vexa {

GlideDevice* GlideDeviceSlot::Create() {
  if (GlideDevice* device = m_device.load(std::memory_order_acquire))
    return device;

  std::lock_guard lock(m_mutex);
  if (GlideDevice* device = m_device.load(std::memory_order_acquire))
    return device;
  // No device after the exit callback took it: the process is ending.
  if (m_endingThread.load(std::memory_order_acquire))
    return nullptr;

  try {
    // GlideDevice is aligned to 64 bytes, which new honours.
    GlideDevice* device = new GlideDevice(m_api);
    m_device.store(device, std::memory_order_seq_cst);
    // Once for the library: a device made again after a shutdown is this
    // slot's too.
    static std::once_flag hooked;
    std::call_once(hooked, [this] {
      if (!callBeforeProcessExit([](void* slot) { static_cast<GlideDeviceSlot*>(slot)->ReleaseBeforeExit(); }, this))
        GlideLogDebug("The Glide library could take no ExitProcess entry: its device is left to the process's end");
    });
    return device;
  } catch (const VexaError& e) {
    GlideLogErr(e.message());
    std::exit(1);
  } catch (...) {
    GlideLogExportException("Glide device creation");
    return nullptr;
  }
}

void GlideDeviceSlot::Destroy() {
  std::lock_guard lock(m_mutex);
  delete m_device.exchange(nullptr, std::memory_order_acq_rel);
}

void GlideDeviceSlot::ReleaseBeforeExit(std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  const auto waitFor = [&](auto&& done) {
    while (!done()) {
      if (std::chrono::steady_clock::now() >= deadline)
        return false;
      Sleep(1);
    }
    return true;
  };
  // The slot is busy while a device is made or destroyed. Once the device
  // is taken, neither can start again.
  std::unique_lock lock(m_mutex, std::defer_lock);
  if (!waitFor([&] { return lock.try_lock(); }))
    return;
  m_endingThread.store(GetCurrentThreadId(), std::memory_order_release);
  GlideGameMemory::KeepToProcessEnd();
  GlideDevice* device = m_device.exchange(nullptr, std::memory_order_seq_cst);
  lock.unlock();
  if (!device)
    return;
  const uint32_t own = t_stay.depth && t_stay.slot == this ? 1 : 0;
  if (!waitFor([&] { return m_entries.load(std::memory_order_seq_cst) == own; })) {
    GlideLogInfo("A game thread is inside the Glide device at exit: the device is left to the process's end");
    return;
  }
  device->WindowClose();
  device->StopHostWork();
  delete device;
  GlideLogDebug(own ? "The Glide device was released at the process's end, which came from inside a Glide call"
                    : "The Glide device was released at the process's end");
}

void GlideDeviceSlot::ParkWhileEnding() const {
  const uint32_t ending = m_endingThread.load(std::memory_order_acquire);
  if (!ending || ending == GetCurrentThreadId())
    return;
  while (true) {
    MsgWaitForMultipleObjectsEx(0, nullptr, INFINITE, QS_SENDMESSAGE, 0);
    MSG message;
    PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
  }
}

}  // namespace vexa
