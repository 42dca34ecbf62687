#pragma once

#include <atomic>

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

  // Reads the configuration, scale and opacity and makes the enabled items
  // in table order.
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
  HudRenderer& renderer() { return m_renderer; }

  // Scale and opacity as this frame reads them.
  HudOptions options() const {
    return {.scale = m_scale, .opacity = m_opacity.load(std::memory_order_relaxed)};
  }

  // Before the first frame only.
  void setScale(float scale) { m_scale = scale; }

  // The window thread's hotkeys write the opacity while frames read it.
  float opacity() const { return m_opacity.load(std::memory_order_relaxed); }
  void setOpacity(float opacity) { m_opacity.store(opacity, std::memory_order_relaxed); }

private:
  void createItems();

  // Destroyed in reverse: the items, then the renderer, then the device.
  Rc<VexaDevice> m_device;
  HudRenderer m_renderer;
  HudItemSet m_items;
  float m_scale = 1.0f;
  std::atomic<float> m_opacity = 1.0f;
};

}  // namespace vexa::hud
