// The 1.x region copies between game memory and the current render buffer,
// in 565 pixels. The 1.x CPU copy of a buffer is laid out 1024 pixels a
// row whatever the screen width, so rows step by that pitch, not by the
// lock's stride.
#include <algorithm>
#include <cstring>

#include "glide/api1x/glide1x_lfb.h"
#include "glide/api2x/glide2x_device.h"
#include "glide/api2x/glide2x_entries.h"
#include "glide/glide_lfb_region.h"

using namespace vexa;

namespace {

constexpr int64_t kPitchPixels = 1024;
constexpr int64_t kPitchBytes = kPitchPixels * 2;
constexpr GrLfbWriteMode_t kWriteMode565 = 0;

// Locks the render buffer, hands fn the locked copy and the part of the
// rectangle inside the buffer, and unlocks again.
template <typename Fn>
void CopyRegion(const char* exportName, GrLock_t type, FxI32 x, FxI32 y, FxI32 width, FxI32 height, Fn&& fn) {
  Glide2xWithDevice(exportName, [&](GlideDevice& device) {
    const GrBuffer_t buffer = device.GetRenderBuffer();
    GrLfbInfo_t info = {};
    info.size = sizeof(info);
    if (!grLfbLock(type, buffer, kWriteMode565, 0, 0, &info))
      return;
    FxI32 screenWidth = 0;
    FxI32 screenHeight = 0;
    device.GetScreenSize(&screenWidth, &screenHeight);
    const GlideLfbRegion region =
        GlideClipLfbRegion(x, y, width, height, std::min<int64_t>(screenWidth, kPitchPixels), screenHeight);
    if (!region.Empty() && info.lfbPtr)
      fn(static_cast<uint8_t*>(info.lfbPtr), region);
    grLfbUnlock(type, buffer);
  });
}

}  // namespace

GLIDE2X_ENTRY void glide1x_guFbReadRegion(FxI32 x, FxI32 y, FxI32 width, FxI32 height, void* destination,
                                          FxI32 stride) {
  if (!destination || stride <= 0)
    return;
  CopyRegion("guFbReadRegion", kGlideLfbReadOnly, x, y, width, height,
             [&](const uint8_t* pixels, const GlideLfbRegion& region) {
               uint8_t* out = static_cast<uint8_t*>(destination) + region.skipY * stride + region.skipX * 2;
               const uint8_t* in = pixels + region.y * kPitchBytes + region.x * 2;
               for (int64_t row = 0; row < region.height; row++)
                 std::memcpy(out + row * stride, in + row * kPitchBytes, size_t(region.width * 2));
             });
}

GLIDE2X_ENTRY void glide1x_guFbWriteRegion(FxI32 x, FxI32 y, FxI32 width, FxI32 height, const void* source,
                                           FxI32 stride) {
  if (!source || stride <= 0)
    return;
  CopyRegion("guFbWriteRegion", kGlideLfbWriteOnly, x, y, width, height,
             [&](uint8_t* pixels, const GlideLfbRegion& region) {
               const uint8_t* in = static_cast<const uint8_t*>(source) + region.skipY * stride + region.skipX * 2;
               uint8_t* out = pixels + region.y * kPitchBytes + region.x * 2;
               for (int64_t row = 0; row < region.height; row++)
                 std::memcpy(out + row * kPitchBytes, in + row * stride, size_t(region.width * 2));
             });
}
