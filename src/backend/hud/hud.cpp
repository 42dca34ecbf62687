/*
 * Ties the configured items to the renderer: update advances the items with the current time, and
 * render draws them between the renderer's beginFrame and endFrame.
 */
#include "backend/hud/hud.h"

#include "backend/device/device.h"
#include "util/sleep.h"

namespace vexa::hud {

Rc<Hud> Hud::createHud(const Rc<VexaDevice>& device) {
  return new Hud(device);
}

Hud::Hud(const Rc<VexaDevice>& device) : m_device(device), m_renderer(device) {
  m_items.parseConfig(device->options());
  // Needs the parsed configuration, so it follows parseConfig.
  const HudOptions options = readHudOptions(m_items);
  m_scale = options.scale;
  m_opacity.store(options.opacity, std::memory_order_relaxed);
  createItems();
}

void Hud::update() {
  m_items.update(perf_clock::now().time_since_epoch().count());
}

void Hud::render(VexaCommandList& cmdList, const VexaImageView& view) {
  if (m_items.empty())
    return;
  // One snapshot serves the whole frame, so an opacity change midway cannot split it.
  const HudOptions options = this->options();
  m_renderer.beginFrame(cmdList, view, options);
  m_items.render(cmdList, HudRenderer::getPipelineKey(view), options, m_renderer);
  m_renderer.flushDraws(cmdList, view);
  m_renderer.endFrame(cmdList);
}

}  // namespace vexa::hud
