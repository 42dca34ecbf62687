// The 1.x region copies between game memory and the current render buffer,
// in 565 pixels. A 1.x device lays the CPU copy of a buffer out 1024 pixels
// a row whatever the screen width, and its region copies step by that pitch
// and keep to the buffer.
#include <algorithm>

#include "glide/api1x/glide1x_types.h"
#include "glide/api2x/glide2x_device.h"

using namespace vexa;

namespace {

constexpr GrLfbSrcFmt_t kSourceFormat565 = 0;

// A negative size is an empty rectangle, never a huge unsigned one.
FxU32 RegionSize(FxI32 size) { return FxU32(std::max<FxI32>(size, 0)); }

}  // namespace

GLIDE2X_ENTRY void glide1x_guFbReadRegion(FxI32 x, FxI32 y, FxI32 width, FxI32 height, void* destination,
                                          FxI32 stride) {
  if (!destination || stride <= 0)
    return;
  Glide2xWithDevice("guFbReadRegion", [&](GlideDevice& device) {
    device.LfbReadRegion(FxU32(device.GetRenderBuffer()), x, y, RegionSize(width), RegionSize(height), FxU32(stride),
                         destination);
  });
}

GLIDE2X_ENTRY void glide1x_guFbWriteRegion(FxI32 x, FxI32 y, FxI32 width, FxI32 height, const void* source,
                                           FxI32 stride) {
  if (!source || stride <= 0)
    return;
  Glide2xWithDevice("guFbWriteRegion", [&](GlideDevice& device) {
    device.LfbWriteRegion(FxU32(device.GetRenderBuffer()), x, y, kSourceFormat565, RegionSize(width),
                          RegionSize(height), stride, source);
  });
}
