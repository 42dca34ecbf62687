// A source of its own: the library's declarations of the Glide types clash
// with the public header the soak benchmark draws through.
#include "glide_soak_device_memory.h"

#include "glide/api2x/glide2x_device.h"

namespace vexa::test {

uint64_t GlideDeviceMemoryUsed() {
  GlideDevice* device = Glide2xSlot().Get();
  uint64_t used = 0;
  for (uint32_t heap = 0; device && heap < VK_MAX_MEMORY_HEAPS; heap++)
    used += device->Device()->getMemoryHeapStats(heap).memoryUsed;
  return used;
}

}  // namespace vexa::test
