/*
 * Pure helpers for presenting: they fit a picture to a surface, choose a rate limit and build the
 * API text. They share no state, so the order of calls does not matter.
 */
#include "glide/glide_swap_chain_rules.h"

#include <algorithm>

namespace vexa {

GlideRect GlideLetterbox(uint32_t width, uint32_t height, uint32_t surfaceWidth, uint32_t surfaceHeight) {
  const float w = float(std::max(width, 1u));
  const float h = float(std::max(height, 1u));
  const float sw = float(std::max(surfaceWidth, 1u));
  const float sh = float(std::max(surfaceHeight, 1u));
  // The smaller ratio lets both sides fit: 640x480 on 1920x1080 gives min(3, 2.25) = 2.25, a
  // 1440x1080 picture from x 240 to 1680.
  const float scale = std::min(sw / w, sh / h);
  GlideRect rect;
  rect.x0 = int32_t((sw - w * scale) * 0.5f);
  rect.y0 = int32_t((sh - h * scale) * 0.5f);
  rect.x1 = int32_t(float(rect.x0) + w * scale);
  rect.y1 = int32_t(float(rect.y0) + h * scale);
  return rect;
}

std::optional<double> GlideFrameRateLimit(int32_t maxFrameRate, uint32_t interval, double refreshRate,
                                          bool limitAtRefresh) {
  if (maxFrameRate == -1)
    return std::nullopt;
  // Any other nonzero rate wins over the interval, sign included.
  if (maxFrameRate != 0)
    return double(maxFrameRate);
  if (interval == 0)
    return 0.0;
  if (interval == 1)
    return limitAtRefresh ? -refreshRate : 0.0;
  // Interval 2 at 60 Hz gives -30.
  return -refreshRate / double(interval);
}

std::string GlideClientApiText(GLIDEAPI api, std::string_view board) {
  const char* name = "UNKNOWN";
  switch (api) {
    case GLIDEAPI::Glide1x: name = "Glide1X"; break;
    case GLIDEAPI::Glide2x: name = "Glide2X"; break;
    case GLIDEAPI::Glide3x: name = "Glide3X"; break;
  }
  return std::string(name) + " (" + std::string(board) + ")";
}

}  // namespace vexa
