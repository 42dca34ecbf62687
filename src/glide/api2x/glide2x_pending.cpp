// Entry points whose device operations (linear frame buffer access,
// texture downloads) are not built yet. Until
// they are, each answers exactly as it does before grGlideInit: nothing
// happens and value-returning calls give 0.
#include "glide/api2x/glide2x_types.h"

GLIDE2X_ENTRY FxBool grLfbLock(GrLock_t, GrBuffer_t, GrLfbWriteMode_t, GrOriginLocation_t, FxBool, GrLfbInfo_t*) {
  return 0;
}
GLIDE2X_ENTRY FxBool grLfbUnlock(GrLock_t, GrBuffer_t) { return 0; }
GLIDE2X_ENTRY FxBool grLfbReadRegion(GrBuffer_t, FxU32, FxU32, FxU32, FxU32, FxU32, void*) { return 0; }
GLIDE2X_ENTRY FxBool grLfbWriteRegion(GrBuffer_t, FxU32, FxU32, GrLfbSrcFmt_t, FxU32, FxU32, FxI32, const void*) {
  return 0;
}
GLIDE2X_ENTRY FxBool guFbReadRegion(FxI32, FxI32, FxI32, FxI32, void*, FxI32) { return 0; }
GLIDE2X_ENTRY FxBool guFbWriteRegion(FxI32, FxI32, FxI32, FxI32, const void*, FxI32) { return 0; }
