#include "backend/submit/hang_tracker.h"

#include <atomic>

#include "backend/device/debug_flags.h"
#include "backend/device/device.h"
#include "util/log.h"

namespace vexa {

VexaHangTracker::VexaHangTracker(VexaDevice* device) {
  static std::atomic<bool> told = false;
  if (hasDebugFlag(device->debugFlags(), VexaDebugFlag::Hang) && !told.exchange(true))
    Logger::warn("VexaHangTracker: Hang diagnosis is not built yet; VEXA_DEBUG=hang only names command regions");
}

int32_t VexaHangTracker::beginRegion(const VexaDeviceQueue&, VkCommandBuffer, int32_t previous, const char*) {
  return previous;
}

void VexaHangTracker::endRegion(const VexaDeviceQueue&, VkCommandBuffer, int32_t) {}

void VexaHangTracker::reportHang() {}

}  // namespace vexa
