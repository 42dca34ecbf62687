#pragma once

#include "backend/hud/hud_types.h"
#include "util/rc.h"

namespace vexa {
class VexaDevice;
class VexaImageView;
class VexaPipelineLayout;
}  // namespace vexa

namespace vexa::hud {

// Skeleton: draws all HUD text with a distance-field font in one indirect
// draw per frame. Only the pipeline layout of the text pipelines exists
// yet; the font, the text buffer, the pipelines and the frame functions
// come with the text drawing.
class HudRenderer {
public:
  // Throws VexaError when the layout cannot be made.
  explicit HudRenderer(const Rc<VexaDevice>& device);
  ~HudRenderer();

  HudRenderer(const HudRenderer&) = delete;
  HudRenderer& operator=(const HudRenderer&) = delete;

  // Owned by the device's pipeline manager.
  const VexaPipelineLayout* pipelineLayout() const { return m_pipelineLayout; }

  // The view's format and the colour space of its image.
  static HudPipelineKey getPipelineKey(const VexaImageView& view);

private:
  Rc<VexaDevice> m_device;
  const VexaPipelineLayout* m_pipelineLayout;
};

}  // namespace vexa::hud
