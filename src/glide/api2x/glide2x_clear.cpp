// The buffer clear: Glide 2.x passes alpha and depth in the low bits of
// 32-bit arguments.
#include "glide/api2x/glide2x_device.h"
#include "glide/api2x/glide2x_types.h"

using namespace vexa;

GLIDE2X_ENTRY void grBufferClear(GrColor_t color, FxU32 alpha, FxU32 depth) {
  Glide2xWithDevice("grBufferClear",
                    [&](GlideDevice& device) { device.BufferClear(color, FxU8(alpha), depth & 0xFFFF); });
}
