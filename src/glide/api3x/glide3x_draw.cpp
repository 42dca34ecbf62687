// The 3.x draws and clears: vertex arrays in the layout the game entered
// with grVertexLayout, and the clear with its 32-bit depth.
#include "glide/api2x/glide2x_device.h"
#include "glide/api3x/glide3x_types.h"

using namespace vexa;

// A count too large for the device's signed count is no real draw: it
// becomes negative there and draws nothing.
GLIDE3X_ENTRY void grDrawVertexArray(FxU32 mode, FxU32 count, void* pointers) {
  Glide2xWithDevice("grDrawVertexArray", [&](GlideDevice& device) {
    device.DrawVertexArray(glide3x::GrDrawVertexArrayMode_t(mode), int32_t(count),
                           static_cast<GrVertexPointerArray>(pointers));
  });
}

GLIDE3X_ENTRY void grDrawVertexArrayContiguous(FxU32 mode, FxU32 count, void* vertices, FxU32 stride) {
  Glide2xWithDevice("grDrawVertexArrayContiguous", [&](GlideDevice& device) {
    device.DrawVertexArrayContiguous(glide3x::GrDrawVertexArrayMode_t(mode), int32_t(count), vertices, stride);
  });
}

// Straight to the device: the 2.x export keeps only 16 bits of depth, and a
// 3.x depth is measured against the game's own depth range.
GLIDE3X_ENTRY void glide3x_grBufferClear(GrColor_t color, FxU32 alpha, FxU32 depth) {
  Glide2xWithDevice("grBufferClear", [&](GlideDevice& device) { device.BufferClear(color, FxU8(alpha), depth); });
}
