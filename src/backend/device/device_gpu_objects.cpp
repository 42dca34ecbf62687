// The device's factories of client events and queries, and of pooled
// queries for the statistics display.

#include "backend/device/device.h"

namespace vexa {

Rc<VexaEvent> VexaDevice::createGpuEvent() {
  return new VexaEvent(this);
}

Rc<VexaQuery> VexaDevice::createGpuQuery(VkQueryType type, VkQueryControlFlags flags, uint32_t index) {
  return new VexaQuery(this, type, flags, index);
}

Rc<VexaGpuQuery> VexaDevice::allocGpuQuery(VkQueryType type) {
  return m_objects.queryPool.allocQuery(type);
}

}  // namespace vexa
