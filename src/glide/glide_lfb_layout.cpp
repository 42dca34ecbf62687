/*
 * Sizes a buffer's CPU copy, clips a rectangle to the buffer and moves rows between a tight pitch
 * and the 1024-pixel one. The spread works in place and writes the full 1024 x 1024 square, so its
 * memory must have at least the size GlideLfbCopySize gives. The gather reads that layout into a
 * separate image. Both drop rows and columns past 1024.
 */
#include "glide/glide_lfb_layout.h"

#include <algorithm>
#include <cstring>

namespace vexa {

namespace {

// 1024 x 1024 pixels of 4 bytes, the whole wide layout; a 640 x 480 buffer needs 1,228,800 bytes
// tight and still gets 4,194,304.
constexpr size_t kMinCopySize = size_t(4) << 20;

}  // namespace

size_t GlideLfbCopySize(uint32_t width, uint32_t height) {
  return std::max(size_t(width) * height * 4, kMinCopySize);
}

GlideLfbClip GlideClipLfbRegion(const GlideLfbRegion& region, uint32_t bufferWidth, uint32_t bufferHeight) {
  GlideLfbClip clip;
  const int64_t x0 = std::max<int64_t>(region.x, 0);
  const int64_t y0 = std::max<int64_t>(region.y, 0);
  // A negative width counts as zero. With x = -10, width = 50 and a 640-pixel buffer, x1 is 40,
  // inside starts at 0 with width 40, and skipX is 10.
  const int64_t x1 = std::min<int64_t>(region.x + std::max<int64_t>(region.width, 0), bufferWidth);
  const int64_t y1 = std::min<int64_t>(region.y + std::max<int64_t>(region.height, 0), bufferHeight);
  if (x1 <= x0 || y1 <= y0)
    return clip;
  clip.inside = {x0, y0, x1 - x0, y1 - y0};
  clip.skipX = x0 - region.x;
  clip.skipY = y0 - region.y;
  return clip;
}

void GlideSpreadToWidePitch(uint8_t* pixels, uint32_t width, uint32_t height, uint32_t bytesPerPixel) {
  const size_t tightPitch = size_t(width) * bytesPerPixel;
  const size_t widePitch = size_t(kGlideWideLfbPitch) * bytesPerPixel;
  const size_t rowBytes = size_t(std::min(width, kGlideWideLfbPitch)) * bytesPerPixel;
  const uint32_t rows = std::min(height, kGlideWideLfbPitch);
  // Rows spread out from the last one up and close in from the first one
  // down, so no row lands on one still to be moved.
  if (tightPitch >= widePitch) {
    // From width 1024 up, rowBytes equals widePitch, so there is no gap after a row to zero.
    for (uint32_t y = 0; y < rows; y++)
      std::memmove(pixels + y * widePitch, pixels + y * tightPitch, rowBytes);
  } else {
    for (uint32_t y = rows; y-- > 0;) {
      std::memmove(pixels + y * widePitch, pixels + y * tightPitch, rowBytes);
      // Rows before y end at or below y * tightPitch, so clearing this gap cannot touch one still
      // to be moved.
      std::memset(pixels + y * widePitch + rowBytes, 0, widePitch - rowBytes);
    }
  }
  std::memset(pixels + rows * widePitch, 0, (kGlideWideLfbPitch - rows) * widePitch);
}

void GlideGatherFromWidePitch(const uint8_t* wide, uint8_t* tight, uint32_t width, uint32_t height,
                              uint32_t bytesPerPixel) {
  const size_t tightPitch = size_t(width) * bytesPerPixel;
  const size_t widePitch = size_t(kGlideWideLfbPitch) * bytesPerPixel;
  const size_t rowBytes = size_t(std::min(width, kGlideWideLfbPitch)) * bytesPerPixel;
  const uint32_t rows = std::min(height, kGlideWideLfbPitch);
  // For widths above 1024 the rest of each tight row keeps what it held.
  for (uint32_t y = 0; y < rows; y++)
    std::memcpy(tight + y * tightPitch, wide + y * widePitch, rowBytes);
}

}  // namespace vexa
