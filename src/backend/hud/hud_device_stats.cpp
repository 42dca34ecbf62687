/*
 * Answers the HUD's statistics queries from the device, which it holds by counted reference; heap
 * figures are copied into the HUD's own struct, while the memory properties are handed on by
 * reference, not copied.
 */
#include "backend/hud/hud_device_stats.h"

#include "backend/device/device.h"

namespace vexa::hud {

HudDeviceStats::HudDeviceStats(const Rc<VexaDevice>& device) : m_device(device) {}

VexaStatCounterSet HudDeviceStats::getStatCounters() {
  return m_device->getStatCounters();
}

HudHeapStats HudDeviceStats::getMemoryHeapStats(uint32_t heap) {
  const VexaMemoryStats stats = m_device->getMemoryHeapStats(heap);
  return {.allocated = stats.memoryAllocated, .used = stats.memoryUsed, .budget = stats.memoryBudget};
}

const VkPhysicalDeviceMemoryProperties& HudDeviceStats::memoryProperties() const {
  return m_device->adapter()->capabilities().memoryProperties().memoryProperties;
}

}  // namespace vexa::hud
