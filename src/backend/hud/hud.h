#pragma once

#include "backend/hud/hud_item_set.h"
#include "backend/hud/hud_renderer.h"
#include "backend/hud/hud_types.h"
#include "util/rc.h"

namespace vexa {
class VexaCommandList;
class VexaDevice;
class VexaImageView;
}  // namespace vexa

namespace vexa::hud {

// The overlay of one swap chain: what VEXA_HUD or vexa.hud asked for, drawn
// by the swap-chain blitter on the command-stream thread.
class Hud : public RcObject {
public:
  // Throws VexaError when the renderer cannot be made.
  static Rc<Hud> createHud(const Rc<VexaDevice>& device);

  // Skeleton: reads the configuration, scale and opacity; none of the item
  // classes exists yet, so the configured keys make no items and the list
  // holds only what insertItem adds.
  explicit Hud(const Rc<VexaDevice>& device);

  Hud(const Hud&) = delete;
  Hud& operator=(const Hud&) = delete;

  // Once per presented frame, before render.
  void update();

  // Into a rendering pass the caller has begun on view. With no items
  // nothing is recorded.
  void render(VexaCommandList& cmdList, const VexaImageView& view);

  bool hasItems() const { return !m_items.empty(); }
  HudItemSet& items() { return m_items; }
  HudOptions& options() { return m_options; }

private:
  // Destroyed in reverse: the items, then the renderer, then the device.
  Rc<VexaDevice> m_device;
  HudRenderer m_renderer;
  HudItemSet m_items;
  HudOptions m_options;
};

}  // namespace vexa::hud
