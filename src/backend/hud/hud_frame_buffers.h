#pragma once

#include <vector>

#include "util/rc.h"

namespace vexa {
class VexaBuffer;
class VexaDevice;
struct VexaBufferCreateInfo;
}  // namespace vexa

namespace vexa::hud {

// Host-written buffers of per-frame HUD data. A buffer that a submission
// may still read is never written again before it completes, so the text
// or bars of a frame in flight stay intact; idle buffers are reused.
class HudFrameBuffers {
public:
  // A buffer of at least info.size bytes that no submission reads, made
  // device-local, host-visible and coherent when none is free; idle
  // buffers too small for the request are dropped.
  VexaBuffer& take(VexaDevice& device, const VexaBufferCreateInfo& info);

  size_t count() const { return m_buffers.size(); }

private:
  std::vector<Rc<VexaBuffer>> m_buffers;
};

}  // namespace vexa::hud
