/*
 * Hands out per-frame buffers by first fit among the idle ones, creating another only when none is
 * free and large enough.
 */
#include "backend/hud/hud_frame_buffers.h"

#include "backend/device/device.h"
#include "backend/memory/buffer.h"

namespace vexa::hud {

VexaBuffer& HudFrameBuffers::take(VexaDevice& device, const VexaBufferCreateInfo& info) {
  for (const Rc<VexaBuffer>& buffer : m_buffers) {
    if (buffer->info().size >= info.size && !buffer->isInUse(VexaAccess::Read))
      return *buffer;
  }
  // Busy buffers stay listed for later reuse; an idle one at this point normally failed the size
  // test above.
  std::erase_if(m_buffers, [](const Rc<VexaBuffer>& buffer) { return !buffer->isInUse(VexaAccess::Read); });
  return *m_buffers.emplace_back(device.createBuffer(
      info, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT | VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT |
                VK_MEMORY_PROPERTY_HOST_COHERENT_BIT));
}

}  // namespace vexa::hud
