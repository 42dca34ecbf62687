#include "glide/glide_device_slot.h"

#include <windows.h>

#include <cstdlib>

#include "glide/glide_device.h"
#include "glide/glide_export_guard.h"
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
    m_sharedEntries.store(device->Options().multithread, std::memory_order_relaxed);
    m_device.store(device, std::memory_order_release);
    callBeforeProcessExit([](void* slot) { static_cast<GlideDeviceSlot*>(slot)->ReleaseBeforeExit(); }, this);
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
  GlideDevice* device = m_device.exchange(nullptr, std::memory_order_seq_cst);
  lock.unlock();
  if (!device)
    return;
  // An entry counted with a plain store may still sit in its processor's
  // store buffer; after the flush it is seen, or that entry sees no device.
  FlushProcessWriteBuffers();
  if (!waitFor([&] { return m_entries.load(std::memory_order_acquire) == 0; })) {
    GlideLogInfo("A game thread is inside the Glide device at exit: the device is left to the process's end");
    return;
  }
  device->WindowClose();
  device->StopHostWork();
  delete device;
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
