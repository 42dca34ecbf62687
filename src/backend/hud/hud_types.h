#pragma once

#include <cstddef>
#include <cstdint>

#include "util/fnv_hash.h"

// Vocabulary shared by the HUD, its renderer and its items.
namespace vexa::hud {

// Copied once per frame from the HUD's atomic values, so every item of a
// frame draws with the same pair.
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

  size_t hash() const { return fnvFold(fnvFold(FnvBasis, format), colorSpace); }
};

// Packs two signed 16-bit HUD values, x or width low, y or height high.
constexpr uint32_t packHudXy(int32_t x, int32_t y) {
  return uint32_t(uint16_t(int16_t(x))) | uint32_t(uint16_t(int16_t(y))) << 16;
}

}  // namespace vexa::hud
