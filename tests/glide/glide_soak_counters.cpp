// A source of its own: the library's declarations of the Glide types clash
// with the public header the soak benchmark draws through.
#include "glide_soak_counters.h"

#include "glide/api2x/glide2x_device.h"
#include "glide/glide_texture_cache_gpu.h"

namespace vexa::test {

uint64_t GlideDeviceMemoryUsed() {
  GlideDevice* device = Glide2xSlot().Get();
  uint64_t used = 0;
  for (uint32_t heap = 0; device && heap < VK_MAX_MEMORY_HEAPS; heap++)
    used += device->Device()->getMemoryHeapStats(heap).memoryUsed;
  return used;
}

uint64_t GlideCacheEntries() {
  GlideDevice* device = Glide2xSlot().Get();
  uint64_t entries = 0;
  for (int32_t tmu = 0; device && tmu < int32_t(device->GetNumTMUs()); tmu++)
    entries += device->GetTMU(tmu)->CachedTextures();
  return entries;
}

int64_t GlideLiveCacheTextures() { return GlideGpuCacheTexture::Live(); }

uint64_t GlideKeptStates() {
  GlideDevice* device = Glide2xSlot().Get();
  return device ? device->StateMachine().KeptStates() : 0;
}

}  // namespace vexa::test
