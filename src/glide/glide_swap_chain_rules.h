#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "glide/glide_types.h"

namespace vexa {

// Corners of a rectangle in pixels, x1 and y1 exclusive.
struct GlideRect {
  int32_t x0 = 0;
  int32_t y0 = 0;
  int32_t x1 = 0;
  int32_t y1 = 0;

  bool operator==(const GlideRect&) const = default;
};

// Where a buffer lands on the surface: scaled uniformly and centred, with
// black bars on the sides it does not fill. A zero size counts as 1.
GlideRect GlideLetterbox(uint32_t width, uint32_t height, uint32_t surfaceWidth, uint32_t surfaceHeight);

// The frame-rate limit a swap hands the presenter, or nothing when the
// configured rate (-1) leaves the limiter alone. A configured 0 follows the
// swap interval: no limit without vertical sync, the refresh rate divided
// by the interval otherwise, negative so the limiter engages only when the
// game outruns the display. With interval 1 that needs a known display or
// latency sleep; else there is no limit.
std::optional<double> GlideFrameRateLimit(int32_t maxFrameRate, uint32_t interval, double refreshRate,
                                          bool limitAtRefresh);

// The HUD's "api" line: the Glide generation and the emulated board.
std::string GlideClientApiText(GLIDEAPI api, std::string_view board);

// Presents that may be outstanding: one per colour buffer, at most 3.
constexpr uint32_t GlideFrameLatency(uint32_t colorBuffers) { return colorBuffers < 3 ? colorBuffers : 3; }

}  // namespace vexa
