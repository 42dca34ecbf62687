#pragma once

#include <atomic>
#include <mutex>

#include "glide/glide_types.h"

namespace vexa {

class GlideDevice;

// The one device of a library. Exports that need a device read it here; the
// exports that create one share Create, which builds a single device even
// when two game threads race into it.
class GlideDeviceSlot {
public:
  explicit GlideDeviceSlot(GLIDEAPI api) : m_api(api) {}

  GlideDeviceSlot(const GlideDeviceSlot&) = delete;
  GlideDeviceSlot& operator=(const GlideDeviceSlot&) = delete;

  GlideDevice* Get() const { return m_device.load(std::memory_order_acquire); }

  // The device, built first when there is none. A device that cannot be
  // built ends the process with exit code 1 after logging why: the game
  // cannot run without one and would only crash further on. Null only when
  // construction failed in a way that is not a backend failure, which is
  // logged too.
  GlideDevice* Create();

  // Destroys the device, if any; the next Create builds a new one.
  void Destroy();

private:
  const GLIDEAPI m_api;
  std::mutex m_mutex;
  std::atomic<GlideDevice*> m_device = nullptr;
};

}  // namespace vexa
