#pragma once

#include <cstddef>
#include <cstdint>

// Where the pixels of an LFB copy lie: its size, the row pitch games see and
// the parts of a game's region that fall inside the buffer.
namespace vexa {

// Glide 1.x boards kept LFB rows 1024 pixels apart whatever the resolution.
constexpr uint32_t kGlideWideLfbPitch = 1024;

// Bytes of a buffer's CPU copy, made once at the first lock: room for the
// widest write mode at the buffer size and for the 1024-pitch layout, so a
// later lock never moves a pointer a game still holds.
size_t GlideLfbCopySize(uint32_t width, uint32_t height);

// A region of a buffer in pixels; negative origins are allowed.
struct GlideLfbRegion {
  int64_t x = 0;
  int64_t y = 0;
  int64_t width = 0;
  int64_t height = 0;
};

// The part of the region inside [0, bufferWidth) x [0, bufferHeight), with
// the offset of its first pixel from the region's own first pixel; an empty
// region when nothing is inside.
struct GlideLfbClip {
  GlideLfbRegion inside;
  int64_t skipX = 0;
  int64_t skipY = 0;
  bool Empty() const { return inside.width <= 0 || inside.height <= 0; }
};
GlideLfbClip GlideClipLfbRegion(const GlideLfbRegion& region, uint32_t bufferWidth, uint32_t bufferHeight);

// The rows of a tightly packed width x height copy moved in place to the
// 1024-pitch layout, every byte between and after them in the first
// bytesPerPixel x 1024 x 1024 bytes zeroed.
void GlideSpreadToWidePitch(uint8_t* pixels, uint32_t width, uint32_t height, uint32_t bytesPerPixel);
// The rows of a 1024-pitch copy gathered into a tightly packed image.
void GlideGatherFromWidePitch(const uint8_t* wide, uint8_t* tight, uint32_t width, uint32_t height,
                              uint32_t bytesPerPixel);

}  // namespace vexa
