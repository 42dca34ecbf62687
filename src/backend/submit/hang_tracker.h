#pragma once

#include <cstdint>

#include <vulkan/vulkan.h>

namespace vexa {

class VexaDevice;
struct VexaDeviceQueue;

// Skeleton: hang diagnosis (the region ring, GPU markers and the hang
// report) is not built yet. Without the "hang" debug word nothing calls it;
// with it, command lists build their marker texts and hand them here, and
// the tracker records nothing.
class VexaHangTracker {
public:
  // Says once per process that VEXA_DEBUG=hang cannot be honoured yet.
  explicit VexaHangTracker(VexaDevice* device);

  VexaHangTracker(const VexaHangTracker&) = delete;
  VexaHangTracker& operator=(const VexaHangTracker&) = delete;

  // Returns the region index the command buffer continues from: with no
  // ring, that stays the previous one.
  int32_t beginRegion(const VexaDeviceQueue& queue, VkCommandBuffer buffer, int32_t previous, const char* name);
  void endRegion(const VexaDeviceQueue& queue, VkCommandBuffer buffer, int32_t last);
  void reportHang();
};

}  // namespace vexa
