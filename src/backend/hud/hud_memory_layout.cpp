/*
 * Supplies the bar colours and text lines that layoutMemoryDetails places on screen.
 */
#include "backend/hud/hud_memory_layout.h"

namespace vexa::hud::memory_layout {

// The cached flag is tested first, so it wins over device-local and ignores mapping.
uint32_t barColor(VkMemoryPropertyFlags flags, bool mapped) {
  if (flags & VK_MEMORY_PROPERTY_HOST_CACHED_BIT)
    return 0xFF208020u;
  if (flags & VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT)
    return mapped ? 0xFF208080u : 0xFF804020u;
  return mapped ? 0xFF202080u : 0xFF201C18u;
}

std::string typeLine(uint32_t type, uint32_t heap, uint32_t chunks, uint64_t size, uint64_t used) {
  std::string line = "Mem type " + std::to_string(type) + " [" + std::to_string(heap) + "]: " +
                     std::to_string(chunks) + (chunks == 1 ? " chunk" : " chunks") + " (" +
                     std::to_string(size >> 20) + " MB, ";
  // Below 1 MiB the figure switches to kB, so 1,048,575 bytes read 1023 kB instead of 0 MB.
  line += used >= (1u << 20) ? std::to_string(used >> 20) + " MB" : std::to_string(used >> 10) + " kB";
  return line + " used)";
}

std::string cacheLine(const HudAllocationCache& cache) {
  // The substitute divisor avoids dividing by zero; 200 requests with 30 misses give 85.
  const uint32_t hitRate = (cache.requests - cache.misses) * 100 / (cache.requests ? cache.requests : 1);
  return "Cache: " + std::to_string(cache.bytes / 1024) + " kB (" + std::to_string(hitRate) + "% hit)";
}

}  // namespace vexa::hud::memory_layout
