#pragma once

#include <vulkan/vulkan.h>

#include "backend/submit/gpu_event_pool.h"
#include "util/rc.h"
#include "util/spinlock.h"

namespace vexa {

class VexaDevice;

enum class VexaEventStatus : uint32_t {
  Invalid = 0,
  Pending = 1,
  Signaled = 2,
};

// A client's event: the GPU point the command context last attached to
// it. A client thread may poll it while the context attaches the next one.
class VexaEvent : public RcObject {
public:
  explicit VexaEvent(Rc<VexaDevice> device);
  ~VexaEvent();

  VexaEvent(const VexaEvent&) = delete;
  VexaEvent& operator=(const VexaEvent&) = delete;

  // Replaces the attached event; the client event is pending again.
  void assignGpuEvent(Rc<VexaGpuEvent> event);

  // Once the GPU set the attached event this answers Signaled without
  // asking the driver again, and the event goes back to its pool as soon
  // as the command list that recorded it lets go.
  VexaEventStatus test();

private:
  sync::Spinlock m_lock;
  VkResult m_status = VK_NOT_READY;
  Rc<VexaDevice> m_device;
  Rc<VexaGpuEvent> m_gpuEvent;
};

}  // namespace vexa
