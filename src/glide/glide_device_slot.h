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

  // The device is kept past grGlideShutdown with no host work left (see
  // GlideDevice::StopHostWork).
  void KeptIdle();

  // As the process begins to end, on its ending thread while the others
  // still run: a device still at work is left as grGlideShutdown leaves a
  // kept one, without output and idle, for ReleaseKeptAtExit. A game may
  // end without shutting Glide down, even from its window procedure with
  // frames in flight.
  void QuietBeforeExit();

  // As the process ends: destroys a device kept idle and unused since, so
  // that the driver's and its layers' own clean-up at the host's exit, which
  // Wine gives about a second, does not find it alive. Any other device is
  // left alone: threads cut off in its work may hold what destroying it
  // would wait for, under the loader lock.
  void ReleaseKeptAtExit();

private:
  static constexpr uint64_t kNotIdle = ~uint64_t(0);

  const GLIDEAPI m_api;
  std::mutex m_mutex;
  std::atomic<GlideDevice*> m_device = nullptr;
  // The device's recorded commands when it was left idle.
  std::atomic<uint64_t> m_idleAt = kNotIdle;
};

}  // namespace vexa
