#pragma once

#include <cstdint>

// Vocabulary shared by the HUD, its renderer and its items.
namespace vexa::hud {

// Written by the window thread (hotkeys) while frames read them; a frame
// that sees a half-updated pair only draws one frame differently.
struct HudOptions {
  float scale = 1.0f;
  float opacity = 1.0f;
};

// HUD units; a negative coordinate counts back from the right or bottom edge.
struct HudPos {
  int32_t x = 0;
  int32_t y = 0;

  bool operator==(const HudPos&) const = default;
};

// Selects a cached HUD pipeline: render-target format and colour space.
struct HudPipelineKey {
  uint32_t format = 0;
  uint32_t colorSpace = 0;

  bool operator==(const HudPipelineKey&) const = default;
};

}  // namespace vexa::hud
