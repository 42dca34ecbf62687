#include "backend/hud/hud.h"

#include "backend/device/device.h"
#include "util/sleep.h"

namespace vexa::hud {

Rc<Hud> Hud::createHud(const Rc<VexaDevice>& device) {
  return new Hud(device);
}

Hud::Hud(const Rc<VexaDevice>& device) : m_device(device), m_renderer(device) {
  m_items.parseConfig(device->options());
  m_options = readHudOptions(m_items);
}

void Hud::update() {
  m_items.update(perf_clock::now().time_since_epoch().count());
}

void Hud::render(VexaCommandList& cmdList, const VexaImageView& view) {
  if (m_items.empty())
    return;
  // Skeleton: the renderer's frame (beginFrame, flushDraws, endFrame) comes
  // with the text drawing.
  m_items.render(cmdList, HudRenderer::getPipelineKey(view), m_options, m_renderer);
}

}  // namespace vexa::hud
