#pragma once

#include "backend/hud/hud_item.h"
#include "backend/hud/hud_renderer.h"

namespace vexa::hud {

// An item made of text only: what it draws depends on the queue alone, so
// its layout runs without a GPU.
class HudTextItem : public HudItem {
public:
  HudPos render(VexaCommandList&, const HudPipelineKey&, const HudOptions&, HudRenderer& renderer,
                HudPos position) final {
    return drawTexts(renderer, position);
  }

  virtual HudPos drawTexts(HudTextQueue& text, HudPos position) = 0;
};

// Colours are RGBA words with red in the lowest byte.
inline constexpr uint32_t HudWhite = 0xFFFFFFFFu;

// Every row text of the column items is drawn at this size.
inline constexpr uint32_t HudRowTextSize = 16;

}  // namespace vexa::hud
