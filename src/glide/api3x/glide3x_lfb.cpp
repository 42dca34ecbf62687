// grLfbWriteRegion in its 3.x argument form, over the 2.x entry point that
// does the work.
#include "glide/api2x/glide2x_device.h"
#include "glide/api2x/glide2x_entries.h"
#include "glide/api3x/glide3x_types.h"
#include "glide/glide_formats.h"

using namespace vexa;

// The pixel pipeline is not emulated for region writes. A format of less
// than a byte per pixel is refused before anything is locked, so no buffer
// stays locked behind the game's back.
GLIDE3X_ENTRY FxBool glide3x_grLfbWriteRegion(GrBuffer_t buffer, FxU32 x, FxU32 y, GrLfbSrcFmt_t format, FxU32 width,
                                              FxU32 height, FxBool, FxI32 stride, const void* data) {
  if (!data || stride == 0)
    return 0;
  return Glide2xWithDevice("grLfbWriteRegion", FxBool(0), [&](GlideDevice&) {
    uint32_t bits = 0;
    GlideFormatInfo(GlideLfbSrcFormatToInternal(uint32_t(format)), &bits, nullptr, nullptr);
    if (bits / 8 == 0)
      return FxBool(0);
    return grLfbWriteRegion(buffer, x, y, format, width, height, stride, data);
  });
}
