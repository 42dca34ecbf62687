#pragma once

#include <cstdint>

#include "backend/hud/hud_types.h"
#include "util/rc.h"

namespace vexa {
class VexaCommandList;
}

namespace vexa::hud {

class HudRenderer;

// One entry of the HUD column. Items are reached through this base, so the
// last Rc destroys them through the virtual destructor.
class HudItem : public RcObject {
public:
  virtual ~HudItem() = default;

  // Refreshes the item's figures; time is this frame's perf_clock reading in
  // nanoseconds.
  virtual void update(int64_t /*time*/) {}

  // Draws the item at position and returns where the next item starts.
  virtual HudPos render(VexaCommandList& cmdList, const HudPipelineKey& key, const HudOptions& options,
                        HudRenderer& renderer, HudPos position) = 0;
};

}  // namespace vexa::hud
