// Linear frame buffer access. The gu region functions work on the current
// render buffer in 565.
#include "glide/api2x/glide2x_device.h"
#include "glide/api2x/glide2x_types.h"
#include "glide/glide_lfb.h"

using namespace vexa;

GLIDE2X_ENTRY FxBool grLfbLock(GrLock_t type, GrBuffer_t buffer, GrLfbWriteMode_t writeMode,
                               GrOriginLocation_t origin, FxBool pixelPipeline, GrLfbInfo_t* info) {
  return Glide2xWithDevice("grLfbLock", FxBool(0), [&](GlideDevice& device) {
    return FxBool(device.LfbLock(FxU32(type), FxU32(buffer), FxU32(writeMode), FxU32(origin), FxU32(pixelPipeline),
                                 info));
  });
}

GLIDE2X_ENTRY FxBool grLfbUnlock(GrLock_t type, GrBuffer_t buffer) {
  return Glide2xWithDevice("grLfbUnlock", FxBool(0),
                           [&](GlideDevice& device) { return FxBool(device.LfbUnlock(FxU32(type), FxU32(buffer))); });
}

GLIDE2X_ENTRY FxBool grLfbReadRegion(GrBuffer_t buffer, FxU32 x, FxU32 y, FxU32 width, FxU32 height,
                                     FxU32 dstStride, void* dst) {
  return Glide2xWithDevice("grLfbReadRegion", FxBool(0), [&](GlideDevice& device) {
    return FxBool(device.LfbReadRegion(FxU32(buffer), FxI32(x), FxI32(y), width, height, dstStride, dst));
  });
}

GLIDE2X_ENTRY FxBool grLfbWriteRegion(GrBuffer_t buffer, FxU32 x, FxU32 y, GrLfbSrcFmt_t srcFormat, FxU32 width,
                                      FxU32 height, FxI32 srcStride, const void* src) {
  return Glide2xWithDevice("grLfbWriteRegion", FxBool(0), [&](GlideDevice& device) {
    return FxBool(device.LfbWriteRegion(FxU32(buffer), FxI32(x), FxI32(y), FxU32(srcFormat), width, height,
                                        srcStride, src));
  });
}

// The region copies clamp to the buffer, so a negative size taken as a
// huge unsigned one would copy whole rows into or out of game memory sized
// for the rectangle asked for; so would a negative read stride step outside
// it. Both are refused.
GLIDE2X_ENTRY FxBool guFbReadRegion(FxI32 x, FxI32 y, FxI32 width, FxI32 height, void* dst, FxI32 stride) {
  if (width < 0 || height < 0 || stride < 0)
    return FxBool(0);
  return Glide2xWithDevice("guFbReadRegion", FxBool(0), [&](GlideDevice& device) {
    return FxBool(device.LfbReadRegion(FxU32(device.GetRenderBuffer()), x, y, FxU32(width), FxU32(height),
                                       FxU32(stride), dst));
  });
}

GLIDE2X_ENTRY FxBool guFbWriteRegion(FxI32 x, FxI32 y, FxI32 width, FxI32 height, const void* src, FxI32 stride) {
  if (width < 0 || height < 0)
    return FxBool(0);
  return Glide2xWithDevice("guFbWriteRegion", FxBool(0), [&](GlideDevice& device) {
    return FxBool(device.LfbWriteRegion(FxU32(device.GetRenderBuffer()), x, y, 0, FxU32(width), FxU32(height),
                                        stride, src));
  });
}
