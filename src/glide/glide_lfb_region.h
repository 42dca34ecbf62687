#pragma once

#include <cstdint>

namespace vexa {

// The part of a game's rectangle that lies inside a locked buffer. Games
// pass rectangles that reach past the screen edge or start left of it;
// only the inside is copied, and skipX/skipY say where that part starts in
// the game's own rectangle. Offsets are 64-bit so no product wraps.
struct GlideLfbRegion {
  int64_t x = 0;
  int64_t y = 0;
  int64_t width = 0;
  int64_t height = 0;
  int64_t skipX = 0;
  int64_t skipY = 0;

  bool Empty() const { return width <= 0 || height <= 0; }
};

GlideLfbRegion GlideClipLfbRegion(int64_t x, int64_t y, int64_t width, int64_t height, int64_t bufferWidth,
                                  int64_t bufferHeight);

}  // namespace vexa
