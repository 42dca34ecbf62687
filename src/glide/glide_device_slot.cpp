#include "glide/glide_device_slot.h"

#include <cstdlib>

#include "glide/glide_device.h"
#include "glide/glide_export_guard.h"
#include "glide/glide_log.h"
#include "util/error.h"
#include "util/process_exit.h"

namespace vexa {

GlideDevice* GlideDeviceSlot::Create() {
  if (GlideDevice* device = Get())
    return device;

  std::lock_guard lock(m_mutex);
  if (GlideDevice* device = Get())
    return device;

  try {
    // GlideDevice is aligned to 64 bytes, which new honours.
    GlideDevice* device = new GlideDevice(m_api);
    m_device.store(device, std::memory_order_release);
    callBeforeProcessExit([](void* slot) { static_cast<GlideDeviceSlot*>(slot)->QuietBeforeExit(); }, this);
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
  m_idleAt = kNotIdle;
  delete m_device.exchange(nullptr, std::memory_order_acq_rel);
}

void GlideDeviceSlot::KeptIdle() {
  if (GlideDevice* device = Get())
    m_idleAt = device->RecordedCommands();
}

void GlideDeviceSlot::QuietBeforeExit() {
  GlideDevice* device = Get();
  if (!device || m_idleAt == device->RecordedCommands())
    return;
  device->WindowClose();
  device->StopHostWork();
  KeptIdle();
}

void GlideDeviceSlot::ReleaseKeptAtExit() {
  // A creation cut off midway holds the lock for good.
  std::unique_lock lock(m_mutex, std::try_to_lock);
  GlideDevice* device = Get();
  if (!lock.owns_lock() || !device || m_idleAt != device->RecordedCommands())
    return;
  m_idleAt = kNotIdle;
  delete m_device.exchange(nullptr, std::memory_order_acq_rel);
}

}  // namespace vexa
