#pragma once

#include <vulkan/vulkan.h>

#include <cstdint>

namespace vexa {

// How long the submission queue waits for one submission before it calls
// the GPU hung. A real GPU that makes no progress for five seconds is
// hung. A CPU device runs its submissions, and compiles their shader
// variants, on threads that share the processor with everything else: on a
// busy machine one submission can take longer than that while it still
// progresses, and losing the device then drops every later frame. It gets
// a minute. A requested time (tests) holds for every device.
inline uint64_t vexaGpuTimeoutNs(uint64_t requestedNs, VkPhysicalDeviceType type) {
  if (requestedNs)
    return requestedNs;
  return type == VK_PHYSICAL_DEVICE_TYPE_CPU ? 60'000'000'000ull : 5'000'000'000ull;
}

}  // namespace vexa
