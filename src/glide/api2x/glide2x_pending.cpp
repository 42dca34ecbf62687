// Entry points whose device operations (linear frame buffer access,
// texture downloads) are not built yet. Until
// they are, each answers exactly as it does before grGlideInit: nothing
// happens and value-returning calls give 0.
#include "glide/api2x/glide2x_types.h"

GLIDE2X_ENTRY void grTexDownloadMipMap(GrChipID_t, FxU32, FxU32, GrTexInfo*) {}
GLIDE2X_ENTRY void grTexDownloadMipMapLevel(GrChipID_t, FxU32, GrLOD_t, GrLOD_t, GrAspectRatio_t, GrTextureFormat_t,
                                            FxU32, void*) {}
GLIDE2X_ENTRY void grTexDownloadMipMapLevelPartial(GrChipID_t, FxU32, GrLOD_t, GrLOD_t, GrAspectRatio_t,
                                                   GrTextureFormat_t, FxU32, void*, FxI32, FxI32) {}
GLIDE2X_ENTRY void grTexDownloadTable(GrChipID_t, FxU32, void*) {}
GLIDE2X_ENTRY void grTexDownloadTablePartial(GrChipID_t, FxU32, void*, FxI32, FxI32) {}
GLIDE2X_ENTRY void grTexNCCTable(GrChipID_t, FxU32) {}
